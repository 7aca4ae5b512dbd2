// PNG files with libpng.
//
// libpng reports errors by longjmp, so the code between setjmp and the last
// call that may jump keeps nothing with a destructor: the row buffer is made
// by the caller of the writing function, and the file is closed by the
// caller too. The picture is written to a temporary file beside the target
// and renamed over it when whole, so a failed write never costs what was
// there. Alpha is written straight (not premultiplied), as PNG stores it.
#include "platform/automation/png_file.h"

#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // Only a regular file is replaced: a device, a FIFO, a folder or a link
  // at the path is left as it is, and never opened.
  struct stat target {};
  const bool exists = lstat(path.c_str(), &target) == 0;
  if (!exists && errno != ENOENT) {
    *error = "cannot write \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  if (exists && !S_ISREG(target.st_mode)) {
    *error = "cannot write \"" + path + "\": it is not a regular file";
    return false;
  }
  // The picture goes to a new file beside the target, which replaces the
  // target only once it is whole: a write that fails removes that file and
  // nothing else. It gets the mode the target has, or a new file's.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot write \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  mode_t mode = target.st_mode & 07777;
  if (!exists) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  std::FILE* file = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
  if (!file) {
    *error = "cannot write \"" + path + "\": " + std::strerror(errno);
    close(fd);
    unlink(temporary.c_str());
    return false;
  }
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 4);
  const bool written = WriteRows(file, width, height, pixels.data(), channels, row.data());
  const bool flushed = std::fflush(file) == 0;
  const int flushError = errno;
  const bool closed = std::fclose(file) == 0;
  const int closeError = errno;
  if (!written || !flushed || !closed) {
    const int why = !flushed ? flushError : !closed ? closeError : 0;
    *error = "cannot write \"" + path + "\"" + (why != 0 ? std::string(": ") + std::strerror(why) : std::string());
    unlink(temporary.c_str());
    return false;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot write \"" + path + "\": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace host
