// Drawing the flat look.
//
// The marks (check, arrows, error icon) are drawn as runs of pixels, so they
// do not depend on which glyphs the control font happens to have.
#include "platform/controls/control_drawing.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/controls/control_text.h"
#include "platform/gdi.h"
#include "platform/internal/gdi_internal.h"

namespace host {
namespace {

// Turns the controls' frames, marks and buttons into solid rectangle fills on the caller's device
// context, using just the stock black and white brushes. Frames, pixel marks and the error disc
// all go through FillSpan, which takes a position and size and builds the RECT. Text takes a
// separate path through ExtTextOutW and leaves its background unpainted, so a caller fills the
// area before drawing text on it. DrawButton shows that order: fill, frame, focus mark, label.
HBRUSH InkBrush() { return static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)); }
HBRUSH PaperBrush() { return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)); }

void FillSpan(HDC dc, int x, int y, int width, int height, bool ink) {
  RECT r{x, y, x + width, y + height};
  FillRect(dc, &r, ink ? InkBrush() : PaperBrush());
}

// Draws a mark given as rows of '#' (set) and '.' (clear), centred in r.
void DrawPixelMark(HDC dc, const RECT& r, const char* const* rows, int rowCount, bool inverted) {
  // The widest row sets the width, so shorter rows stay aligned at the left. A 7-pixel mark in a
  // 16-pixel box starts at offset (16 - 7) / 2 = 4. Nothing clips the mark to r.
  int width = 0;
  for (int i = 0; i < rowCount; ++i) width = std::max(width, static_cast<int>(std::char_traits<char>::length(rows[i])));
  int left = r.left + (r.right - r.left - width) / 2;
  int top = r.top + (r.bottom - r.top - rowCount) / 2;
  for (int y = 0; y < rowCount; ++y) {
    const char* row = rows[y];
    // The header has no increment because both paths advance x themselves. The row "#...##."
    // yields two spans, 1 pixel at 0 and 2 pixels at 4; the terminator also ends a run.
    for (int x = 0; row[x] != '\0';) {
      if (row[x] != '#') {
        ++x;
        continue;
      }
      int start = x;
      while (row[x] == '#') ++x;
      FillSpan(dc, left + start, top + y, x - start, 1, !inverted);
    }
  }
}

}  // namespace

void FillBox(HDC dc, const RECT& r, bool ink) { FillRect(dc, &r, ink ? InkBrush() : PaperBrush()); }

void FrameBox(HDC dc, const RECT& r) {
  int w = r.right - r.left;
  int h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  FillSpan(dc, r.left, r.top, w, 1, true);
  // RECT's right and bottom edges are exclusive, so the last row inside r is bottom - 1.
  FillSpan(dc, r.left, r.bottom - 1, w, 1, true);
  FillSpan(dc, r.left, r.top, 1, h, true);
  FillSpan(dc, r.right - 1, r.top, 1, h, true);
}

// Inverted wins over grey: the text is then white whatever grey says. The previous font is
// selected back at the end, but the colours and background mode stay changed on dc.
void DrawUiText(HDC dc, int x, int y, std::u16string_view text, const RECT& clip, bool inverted, bool grey) {
  if (text.empty()) return;
  HGDIOBJ previous = SelectObject(dc, ControlFont());
  SetTextColor(dc, inverted ? kPaper : (grey ? kGreyInk : kInk));
  SetBkColor(dc, inverted ? kInk : kPaper);
  SetBkMode(dc, TRANSPARENT);
  ExtTextOutW(dc, x, y, ETO_CLIPPED, &clip, text.data(), static_cast<UINT>(text.size()), nullptr);
  SelectObject(dc, previous);
}

void DrawUiTextCentred(HDC dc, const RECT& r, std::u16string_view text, bool inverted) {
  int x = r.left + (r.right - r.left - UiTextWidth(text)) / 2;
  int y = r.top + (r.bottom - r.top - UiTextHeight()) / 2;
  // A label wider than r would start left of it; clamping keeps its beginning visible and lets the
  // clip cut the end.
  DrawUiText(dc, std::max<int>(x, r.left), y, text, r, inverted);
}

void DrawCheckMark(HDC dc, const RECT& r, bool inverted) {
  static const char* const kRows[] = {
      "......#", ".....##", "#...##.", "##.##..", ".###...", "..#....",
  };
  DrawPixelMark(dc, r, kRows, 6, inverted);
}

// The row counts passed must match the arrays, since DrawPixelMark reads exactly that many rows.
void DrawArrow(HDC dc, const RECT& r, ArrowDirection direction, bool inverted) {
  static const char* const kUp[] = {"...#...", "..###..", ".#####.", "#######"};
  static const char* const kDown[] = {"#######", ".#####.", "..###..", "...#..."};
  static const char* const kLeft[] = {"...#", "..##", ".###", "####", ".###", "..##", "...#"};
  static const char* const kRight[] = {"#...", "##..", "###.", "####", "###.", "##..", "#..."};
  switch (direction) {
    case ArrowDirection::Up: DrawPixelMark(dc, r, kUp, 4, inverted); break;
    case ArrowDirection::Down: DrawPixelMark(dc, r, kDown, 4, inverted); break;
    case ArrowDirection::Left: DrawPixelMark(dc, r, kLeft, 7, inverted); break;
    case ArrowDirection::Right: DrawPixelMark(dc, r, kRight, 7, inverted); break;
  }
}

void DrawFolderMark(HDC dc, const RECT& r, bool inverted) {
  static const char* const kRows[] = {
      "####.....", "#########", "#.......#", "#.......#", "#.......#", "#.......#", "#########",
  };
  DrawPixelMark(dc, r, kRows, 7, inverted);
}

void DrawErrorMark(HDC dc, const RECT& r) {
  int size = std::min(r.right - r.left, r.bottom - r.top);
  if (size < 6) return;
  double radius = size / 2.0;
  double cx = r.left + (r.right - r.left) / 2.0;
  double cy = r.top + (r.bottom - r.top) / 2.0;
  int top = static_cast<int>(cy - radius);
  for (int y = 0; y < size; ++y) {
    // Samples the circle at the middle of each pixel row. For size 32 the first row has dy = -15.5
    // and half about 3.97, giving a span 8 pixels wide.
    double dy = y + 0.5 - radius;
    double half = std::sqrt(std::max(0.0, radius * radius - dy * dy));
    int left = static_cast<int>(std::lround(cx - half));
    int right = static_cast<int>(std::lround(cx + half));
    if (right > left) FillSpan(dc, left, top + y, right - left, 1, true);
  }
  // The cross: two strokes of two pixels inside the inner half of the disc.
  int arm = size / 4;
  int centreX = static_cast<int>(cx);
  int centreY = static_cast<int>(cy);
  // The strokes mirror each other around centreX: at d = -8 they cover offsets -9 to -8 and 7 to
  // 8. They meet at d = 0.
  for (int d = -arm; d < arm; ++d) {
    FillSpan(dc, centreX + d - 1, centreY + d, 2, 1, false);
    FillSpan(dc, centreX - d - 1, centreY + d, 2, 1, false);
  }
}

void FrameFocus(HDC dc, const RECT& r) { FrameBox(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}); }

void DrawButton(HDC dc, const RECT& r, std::u16string_view label, bool pressed, bool focused) {
  FillBox(dc, r, pressed);
  FrameBox(dc, r);
  if (focused) FrameFocus(dc, r);
  DrawUiTextCentred(dc, r, label, pressed);
}

}  // namespace host
