// Screenshots of the composed screen as PNG files (libpng).
//
// The screen is composed first, so a screenshot shows what the next
// present would show. Rows are written as 8-bit RGB straight from the
// 0x00RRGGBB pixels. libpng reports errors by longjmp; nothing with a
// destructor lives between setjmp and the calls that may jump, and the file
// and the row buffer are released on every path.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/internal/winsys.h"
#include "platform/window/script.h"

namespace host {
namespace {

bool WritePng(std::FILE* file, const Surface& screen, std::vector<png_byte>* row) {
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
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(screen.width), static_cast<png_uint_32>(screen.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_byte* out = row->data();
  for (int y = 0; y < screen.height; ++y) {
    const std::uint32_t* in = screen.Row(y);
    for (int x = 0; x < screen.width; ++x) {
      out[3 * x] = static_cast<png_byte>(in[x] >> 16);
      out[3 * x + 1] = static_cast<png_byte>(in[x] >> 8);
      out[3 * x + 2] = static_cast<png_byte>(in[x]);
    }
    png_write_row(png, out);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WriteScreenshot(const std::string& path, std::string* error) {
  const Surface& screen = ScreenSurface();
  if (screen.width <= 0 || screen.height <= 0) {
    *error = "the screen is empty";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    *error = "cannot write \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  std::vector<png_byte> row(static_cast<std::size_t>(screen.width) * 3);
  bool written = WritePng(file, screen, &row);
  bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    *error = "cannot write \"" + path + "\"";
    std::remove(path.c_str());
    return false;
  }
  return true;
}

}  // namespace host
