// Writing the host's pixels as PNG files: the screenshots of the headless
// display, and the tools that make files from the program's own pictures
// (the desktop icons an installed program carries).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace host {

// What a PNG file keeps of each 0xAARRGGBB pixel.
enum class PngChannels {
  kRgb,   // colour only (the screen, whose alpha byte means nothing)
  kRgba,  // colour and straight alpha (an icon over a transparent surround)
};

// Writes width x height pixels, 0xAARRGGBB row by row with no gaps (the form
// of the screen's surface and of the program's icon resources), as an 8-bit
// PNG file at path: written beside it under a temporary name and renamed
// over it when whole. Returns false with a message when the size does not
// match the pixels, when something other than a regular file is at path (it
// is left untouched), or when the file cannot be written (the temporary file
// is removed, whatever was at path is kept).
bool WritePngFile(const std::string& path, int width, int height, std::span<const std::uint32_t> pixels,
                  PngChannels channels, std::string* error);

}  // namespace host
