// The process's allocation functions: the program never checks an
// allocation. Every global operator new and new[], in all their forms (plain,
// aligned, nothrow), is replaced here by one that ends in ReportOutOfMemory
// when the heap refuses, so a failed allocation of a container, a string or a
// conversion buffer anywhere shows the out-of-memory box and exits with code
// 1 instead of throwing into code that does not expect it. The deletes are
// replaced with them so that each pair uses the same heap.
//
// This is a policy of the executable, not of the libraries: it is its own
// object library (nimbrel_allocation), linked into the program and into the
// tests that check the out-of-memory end, never into every binary that uses
// the file layer.
#include <cstdlib>
#include <new>

#include "core/fatal.h"

namespace {

void* AllocateOrReport(std::size_t size) {
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (!memory) ReportOutOfMemory(size);
  return memory;
}

void* AllocateAlignedOrReport(std::size_t size, std::align_val_t alignment) {
  auto align = static_cast<std::size_t>(alignment);
  if (align < sizeof(void*)) align = sizeof(void*);
  void* memory = nullptr;
  if (posix_memalign(&memory, align, size == 0 ? 1 : size) != 0) ReportOutOfMemory(size);
  return memory;
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrReport(size); }
void* operator new[](std::size_t size) { return AllocateOrReport(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrReport(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrReport(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateAlignedOrReport(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateAlignedOrReport(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAlignedOrReport(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAlignedOrReport(size, alignment);
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}
