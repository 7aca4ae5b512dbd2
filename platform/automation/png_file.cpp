// PNG files with libpng.
//
// libpng reports errors by longjmp, so the code between setjmp and the last
// call that may jump keeps nothing with a destructor: the row buffer is made
// by the caller of the writing function, and the file is closed (and removed
// when anything failed) by the caller too. Alpha is written straight (not
// premultiplied), as PNG stores it.
#include "platform/automation/png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host {
namespace {

bool WriteRows(std::FILE* file, int width, int height, const std::uint32_t* pixels, PngChannels channels,
               png_byte* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const bool alpha = channels == PngChannels::kRgba;
  const int bytesPerPixel = alpha ? 4 : 3;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* in = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    png_byte* out = row;
    for (int x = 0; x < width; ++x, out += bytesPerPixel) {
      out[0] = static_cast<png_byte>(in[x] >> 16);
      out[1] = static_cast<png_byte>(in[x] >> 8);
      out[2] = static_cast<png_byte>(in[x]);
      if (alpha) out[3] = static_cast<png_byte>(in[x] >> 24);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePngFile(const std::string& path, int width, int height, std::span<const std::uint32_t> pixels,
                  PngChannels channels, std::string* error) {
  // Two positive ints multiply without overflow in 64 bits.
  if (width <= 0 || height <= 0 ||
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) != pixels.size()) {
    *error = "the image is empty or its pixels do not match its size";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    *error = "cannot write \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 4);
  bool written = WriteRows(file, width, height, pixels.data(), channels, row.data());
  bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    *error = "cannot write \"" + path + "\"";
    std::remove(path.c_str());
    return false;
  }
  return true;
}

}  // namespace host
