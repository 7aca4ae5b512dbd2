// nimbrel-icon-export: writes the program's icon as the desktop's icon files.
//
//     nimbrel-icon-export DIR SIZE...
//
// writes DIR/NxN/apps/nimbrel.png for each size given (the build asks for
// the sizes a desktop's hicolor theme usually holds), from the icon group
// the program itself carries, so the desktop shows the picture the window
// does.
// A size the group holds is written as drawn. Any other one is made from the
// smallest drawn size above it (or the largest drawn when none is above) by
// averaging each pixel's area of the source, with the colours weighted by
// their alpha so the transparent surround leaves no dark fringe; scaling up
// by a whole factor thus repeats pixels, and scaling down by one averages
// blocks. The build runs it; it is not installed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/automation/png_file.h"
#include "resources/resource_ids.h"
#include "resources/resources.h"

namespace {

constexpr int kLargestSize = 1024;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB
};

// For each of the destination's pixels along one axis, the source pixels it
// covers and how much of each (the weights of one destination pixel add up
// to 1).
struct Tap {
  int index;
  double weight;
};

std::vector<std::vector<Tap>> AreaTaps(int from, int to) {
  std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(to));
  double scale = static_cast<double>(from) / to;
  for (int d = 0; d < to; ++d) {
    double begin = d * scale;
    double end = (d + 1) * scale;
    for (int s = static_cast<int>(std::floor(begin)); s < from && s < end; ++s) {
      double covered = std::min<double>(s + 1, end) - std::max<double>(s, begin);
      if (covered > 1e-9) taps[static_cast<std::size_t>(d)].push_back({s, covered / scale});
    }
  }
  return taps;
}

std::uint32_t Channel(std::uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

Image Scale(const host::IconResource& icon, int size) {
  if (icon.width == size && icon.height == size) return {size, size, {icon.pixels.begin(), icon.pixels.end()}};
  Image out{size, size, std::vector<std::uint32_t>(static_cast<std::size_t>(size) * size)};
  auto columns = AreaTaps(icon.width, size);
  auto rows = AreaTaps(icon.height, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double a = 0, r = 0, g = 0, b = 0;
      for (const Tap& ty : rows[static_cast<std::size_t>(y)]) {
        for (const Tap& tx : columns[static_cast<std::size_t>(x)]) {
          std::uint32_t p = icon.pixels[static_cast<std::size_t>(ty.index) * icon.width + tx.index];
          double w = ty.weight * tx.weight;
          double alpha = Channel(p, 24) * w;
          a += alpha;
          r += Channel(p, 16) * alpha;
          g += Channel(p, 8) * alpha;
          b += Channel(p, 0) * alpha;
        }
      }
      std::uint32_t pixel = 0;
      if (a > 0) {
        auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
        pixel = byte(a) << 24 | byte(r / a) << 16 | byte(g / a) << 8 | byte(b / a);
      }
      out.pixels[static_cast<std::size_t>(y) * size + x] = pixel;
    }
  }
  return out;
}

// The drawn size to make a theme size from.
const host::IconResource* SourceFor(const std::vector<const host::IconResource*>& drawn, int size) {
  const host::IconResource* above = nullptr;
  const host::IconResource* largest = nullptr;
  for (const host::IconResource* icon : drawn) {
    if (icon->width >= size && (!above || icon->width < above->width)) above = icon;
    if (!largest || icon->width > largest->width) largest = icon;
  }
  return above ? above : largest;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) {
    char* end = nullptr;
    long size = std::strtol(argv[i], &end, 10);
    if (*argv[i] == '\0' || *end != '\0' || size < 1 || size > kLargestSize) {
      std::fprintf(stderr, "nimbrel-icon-export: not a size from 1 to %d: %s\n", kLargestSize, argv[i]);
      return 2;
    }
    sizes.push_back(static_cast<int>(size));
  }
  if (sizes.empty()) {
    std::fputs("usage: nimbrel-icon-export DIR SIZE...\n", stderr);
    return 2;
  }
  std::vector<const host::IconResource*> drawn;
  for (const host::IconResource& icon : ProgramResourceTable().icons) {
    if (icon.id == IDI_NIMBREL && icon.width == icon.height && icon.width > 0) drawn.push_back(&icon);
  }
  if (drawn.empty()) {
    std::fputs("nimbrel-icon-export: the program has no icon\n", stderr);
    return 1;
  }
  for (int size : sizes) {
    std::string folder = std::string(argv[1]) + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      std::fprintf(stderr, "nimbrel-icon-export: cannot make %s: %s\n", folder.c_str(), error.message().c_str());
      return 1;
    }
    Image image = Scale(*SourceFor(drawn, size), size);
    std::string message;
    if (!host::WritePngFile(folder + "/nimbrel.png", image.width, image.height, image.pixels,
                             host::PngChannels::kRgba, &message)) {
      std::fprintf(stderr, "nimbrel-icon-export: %s\n", message.c_str());
      return 1;
    }
  }
  return 0;
}
