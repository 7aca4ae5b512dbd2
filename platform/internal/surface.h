// A pixel buffer that a device context draws into.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win_types.h"

namespace host {

// Pixels are 0x00RRGGBB, row by row; stride is in pixels.
struct Surface {
  std::vector<std::uint32_t> pixels;  // width x height pixels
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
