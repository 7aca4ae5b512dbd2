// The font families the tests see: those of the files in
// tests/fonts/font-files.txt, in sorted order (a font added there adds its
// families here).
#pragma once

#include <array>
#include <string_view>

namespace test_fonts {

inline constexpr std::array<std::string_view, 5> kFamilies = {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif",
                                                             "WenQuanYi Micro Hei", "WenQuanYi Micro Hei Mono"};

}  // namespace test_fonts
