// How the SDL display fits itself to the desktop it opens on: the scale
// from the display's resolution, and the size of a first window.
#include <gtest/gtest.h>

#include "platform/window/display_sdl.h"

namespace {

TEST(DisplayFit, TheScaleIsTheNearestMultipleOf96Dpi) {
  const struct {
    float dpi;
    int scale;
  } cases[] = {
      {0, 1},   {-1, 1},  {72, 1},  {96, 1},  {120, 1}, {143, 1},
      {144, 2}, {192, 2}, {239, 2}, {240, 3}, {288, 3}, {100000, 16},
  };
  for (const auto& c : cases) EXPECT_EQ(host::ScaleForDpi(c.dpi, 16), c.scale) << c.dpi << " dpi";
  EXPECT_EQ(host::ScaleForDpi(1000, 4), 4) << "never past the largest scale";
}

TEST(DisplayFit, TheFirstWindowIsAPageOfTheDesktop) {
  const struct {
    int usableWidth, usableHeight, least;
    int width, height;
  } cases[] = {
      {1280, 1024, 240, 491, 614},    // 60% of the height, four fifths of that wide
      {3840, 2160, 240, 1036, 1296},  // a HiDPI desktop: in its own pixels
      {1000, 300, 240, 240, 240},     // a short desktop: no smaller than least
      {200, 150, 240, 200, 150},      // least does not pass the desktop
  };
  for (const auto& c : cases) {
    int width = 0;
    int height = 0;
    host::FirstWindowSize(c.usableWidth, c.usableHeight, c.least, &width, &height);
    EXPECT_EQ(width, c.width) << c.usableWidth << "x" << c.usableHeight;
    EXPECT_EQ(height, c.height) << c.usableWidth << "x" << c.usableHeight;
  }
}

}  // namespace
