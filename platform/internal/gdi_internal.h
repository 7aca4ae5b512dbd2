// What the gdi service offers the rest of the layer. Not part of the
// platform's interface.
//
// The gdi service draws into surfaces it does not own and knows nothing of
// windows. The window system makes the device contexts of windows and of
// the screen from the surface contexts below (platform/window/window_dc.cpp)
// and keeps what each window's last paint drew; a context tells its maker
// which part of the surface it changed through a notifier, so the same
// drawing code serves a window, the screen and a test's own surface.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/internal/surface.h"
#include "platform/win_types.h"

namespace host {

struct PaintedRow {
  int y = 0;          // top of the characters' cells, client coordinates
  int x = 0;          // left of the first character
  std::string text;   // the characters in x order, UTF-8
  // Runs of characters drawn light on dark (text colour brighter than the
  // background colour): [first, end) character positions in text.
  std::vector<std::pair<int, int>> inverted;
};

struct FontReport {
  bool valid = false;              // a font was selected during the last paint
  std::string face;                // face name asked for (lfFaceName)
  int height = 0;                  // tmHeight
  std::array<int, 256> widths{};   // advance of each character 0..255
};

// What a recording context drew: rows grouped by y in y order, characters in
// x order (a later character at the same position replaces an earlier one),
// and the font of its text (or the last font it selected when it drew none;
// not valid when it did neither).
struct PaintRecord {
  std::vector<PaintedRow> rows;
  FontReport font;
};

// Told about the surface rectangle that drawing through a context changed.
using SurfaceChangeNotifier = void (*)(HWND window, const RECT& surfaceRect);

// A device context drawing into surface (not owned), with its (0, 0) at
// origin and limited to clip (surface coordinates). window is what the
// context stands for (null for the screen or a bare surface) and is handed
// to notify; a recording context keeps the characters it draws. Never
// fails for a non-null surface.
HDC CreateSurfaceDC(Surface* surface, POINT origin, RECT clip, HWND window, SurfaceChangeNotifier notify,
                    bool recording);
// What a live context was made with; false for any other handle.
bool SurfaceDCFacts(HDC dc, HWND* window, bool* recording);
// What a recording context has drawn so far; it keeps nothing of it.
PaintRecord TakePaintRecord(HDC dc);
// Tells the context's notifier what is left to tell and frees the context.
void DestroySurfaceDC(HDC dc);

// A plain UI font for the layer's controls.
HGDIOBJ ControlFont();

// Tells the notifiers what every live device context has drawn since it
// last told (drawing is reported per context, not per call). Called before
// the screen is composed.
void FlushDrawing();

}  // namespace host
