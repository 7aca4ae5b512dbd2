// Fatal errors, the checked 64-to-32-bit conversions, and the end of the
// program when memory runs out.
//
// A condition the program cannot continue from ends it at once: one box that
// names the condition and the last system error, then ExitThread, so no
// destructor, no message loop and no saving of the remembered position runs
// after it. The last error is read before anything else, because every
// later call (even the conversion of the message) may change it.
//
// Memory: the program never checks an allocation. Instead every global
// operator new and new[] of the process, in all their forms (plain, aligned,
// nothrow), is replaced here by one that ends in ReportOutOfMemory when the
// heap refuses, so a failed allocation of a container, a string or a
// conversion buffer anywhere shows the out-of-memory box and exits with code
// 1 instead of throwing into code that does not expect it. The deletes are
// replaced with them so that each pair uses the same heap.
#include "app/fatal.h"

#include <cstdlib>
#include <new>

#include "app/text_conversion.h"
#include "platform/errors.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace {

constexpr std::int64_t kLargestNarrowed = std::int64_t{1} << 31;

const char kLostDataMessage[] = "Lost data during int64 to int32 conversion";

std::int32_t LowBits(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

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

void ReportFatalError(const std::string& message) {
  DWORD code = GetLastError();

  WCHAR* systemText = nullptr;
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                     FORMAT_MESSAGE_ALLOCATE_BUFFER,
                 nullptr, code, 0, reinterpret_cast<LPWSTR>(&systemText), 0, nullptr);

  WCHAR text[1024];
  wsprintfW(text, u"Error:\n%s\n\nLast WinCE error \n%d - %s\n\nNimbrel will terminate.",
            NarrowToWide(message).get(), static_cast<int>(code), systemText ? systemText : u"");

  MessageBoxW(nullptr, text, u"Nimbrel - Scary Error", MB_ICONERROR | MB_OK);
  LocalFree(systemText);
  ExitThread(0);
}

void ReportOutOfMemory(std::size_t size) {
  (void)size;  // the box does not show it
  // The box itself may need memory (the window system's box); if that fails
  // too, end without a second box.
  static bool reporting = false;
  if (!reporting) {
    reporting = true;
    MessageBoxW(nullptr, u"out of memory", nullptr, MB_OK);
  }
  ExitThread(1);
}

std::int32_t NarrowToInt32(std::int64_t value) {
  if (value < 0 || value > kLargestNarrowed) ReportFatalError(kLostDataMessage);
  return LowBits(value);
}

std::int32_t NarrowToInt32Upper(std::int64_t value) {
  if (value > kLargestNarrowed) ReportFatalError(kLostDataMessage);
  return LowBits(value);
}

// ---- the process's allocation functions -----------------------------------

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
