// The allocator of the block index's array: pages that the system fills with
// zeros when they are first touched, so that an entry is never written until
// its block is scanned.
//
// A file of 100 GiB has 1.6 million blocks. Constructing an entry for each
// at Open, and destroying each at the next Open, would make the cost of
// opening and closing follow the size of the file. Zero bytes are already an
// empty entry (valid false, no breaks: the tests check that a value-
// initialised BlockIndex is zero bytes with this library), so the array is
// fresh anonymous memory and the value-initialising construct and the
// destroy do nothing: entries that are never used cost neither time nor
// resident memory. The heap cannot promise this (calloc hands back reused
// memory, which it clears byte by byte), so the pages are committed from the
// system directly (VirtualAlloc), one allocation per array. Destroying an entry is the owner's
// business: the MappedFile frees the lists of the entries that hold one (it
// keeps their numbers) before it releases the array.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <utility>

// Fresh zero-filled memory of bytes bytes (at least one page), not touched
// here; the out-of-memory box when the system refuses it.
void* AllocateZeroFilledPages(std::size_t bytes);
// Gives back memory from AllocateZeroFilledPages, with the same size.
void FreeZeroFilledPages(void* memory, std::size_t bytes);

template <typename T>
struct ZeroFilledAllocator {
  using value_type = T;

  ZeroFilledAllocator() = default;
  template <typename U>
  ZeroFilledAllocator(const ZeroFilledAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n > std::numeric_limits<std::size_t>::max() / sizeof(T)
                                  ? std::numeric_limits<std::size_t>::max()
                                  : n * sizeof(T);
    return static_cast<T*>(AllocateZeroFilledPages(bytes));
  }
  void deallocate(T* memory, std::size_t n) noexcept { FreeZeroFilledPages(memory, n * sizeof(T)); }

  // Value-initialisation: the zero bytes are the value already.
  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
  // The owner frees what an entry holds before the array goes.
  template <typename U>
  void destroy(U*) noexcept {}

  friend bool operator==(const ZeroFilledAllocator&, const ZeroFilledAllocator&) noexcept { return true; }
};
