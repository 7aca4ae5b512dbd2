// What the gdi service offers the rest of the layer. Not part of the
// platform's interface.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace host {

// The device context for one WM_PAINT of hwnd's client area. Text drawn
// through it is recorded; ReleasePaintDC keeps the record as the window's
// last paint.
HDC CreatePaintDC(HWND hwnd);
void ReleasePaintDC(HWND hwnd, HDC dc);

// A device context of the whole window (non-client parts included), for the
// layer's own drawing of the scroll bar.
HDC CreateWindowDC(HWND hwnd);

struct PaintedRow {
  int y = 0;          // top of the characters' cells, client coordinates
  int x = 0;          // left of the first character
  std::string text;   // the characters in x order, UTF-8
};

// Text of the last completed paint of hwnd, one entry per distinct y, in y order.
std::vector<PaintedRow> LastPaintRows(HWND hwnd);

struct FontReport {
  bool valid = false;              // a font was selected during the last paint
  std::string face;                // face name asked for (lfFaceName)
  int height = 0;                  // tmHeight
  std::array<int, 256> widths{};   // advance of each character 0..255
};

// The font selected into hwnd's last paint context when it drew text (or, if
// it drew none, the last one selected).
FontReport LastPaintFont(HWND hwnd);

// A plain UI font for the layer's controls.
HGDIOBJ ControlFont();

// Tells the window system what every live device context has drawn since
// it last told (drawing is reported per context, not per call). Called
// before the screen is composed.
void FlushDrawing();

// The window is gone: forget its records.
void ForgetWindowPaint(HWND hwnd);

}  // namespace host
