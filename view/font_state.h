// The display font, its metrics and the 256 character widths measured once
// per measurement, so that layout and painting never ask the system to
// measure text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/gdi.h"

struct FontState {
  std::array<std::int32_t, 256> charWidths{};  // width of each byte value; tab, LF and CR are 0
  TEXTMETRICW metrics{};                       // metrics of fontHandle
  HFONT fontHandle = nullptr;                  // created from the four values below
  std::int32_t tabWidth = 0;                   // 4 x the width of a space
  std::int32_t fontSize = 12;                  // "FontSize": cell height in pixels
  std::int32_t fontWeight = 500;               // "FontWeight": 0 to 900
  std::int32_t fontQuality = 0;                // "FontQuality": its low byte is the LOGFONT quality
  std::string fontFace = "Tahoma";             // "FontFace"

  // Deletes the previous font and creates one from the four values.
  void Create();
  // Fills metrics, charWidths and tabWidth for fontHandle.
  void Measure(HDC dc);
};
