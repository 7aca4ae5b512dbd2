// A pixel buffer that a device context draws into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/win_types.h"

namespace host {

// Memory for pixels. A screen-sized buffer is hundreds of 4 KB pages, and a
// start pays a page fault for each of them (most of the time a headless
// start spends outside the program's own code); so a large buffer is mapped
// on its own, aligned to 2 MB and marked for transparent huge pages, which
// the kernel then maps with a single fault where it can (elsewhere the
// buffer is plain pages, as before); the first huge page holds the screen
// and the main window together. Small buffers come from the heap.
struct PixelMemory {
  static constexpr std::size_t kLargeBytes = 256 * 1024;
  static void* Allocate(std::size_t bytes);
  static void Release(void* p, std::size_t bytes) noexcept;
};

template <typename T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(PixelMemory::Allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { PixelMemory::Release(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const PixelAllocator<U>&) const noexcept { return true; }
};

using PixelBuffer = std::vector<std::uint32_t, PixelAllocator<std::uint32_t>>;

// Pixels are 0x00RRGGBB, row by row; stride is in pixels.
struct Surface {
  PixelBuffer pixels;                 // width x height pixels
  int width = 0;                      // columns
  int height = 0;                     // rows

  void Resize(int w, int h, std::uint32_t fill = 0x00FFFFFF);
  std::uint32_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width; }
  const std::uint32_t* Row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * width; }
};

// COLORREF 0x00BBGGRR -> pixel 0x00RRGGBB.
inline std::uint32_t PixelFromColor(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

}  // namespace host
