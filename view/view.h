// The text view of the main window: its public types, and what it needs of
// the window it draws into.
//
// Layout, painting and scrolling are operations of MainWindow (the hub's
// record, app/main_window.h): they read and write its members directly and
// nothing is notified. This header keeps in one place the types they share
// with the rest of the program and the part of the hub they use, so that the
// view can be read, built (nimbrel_view) and tested on its own.
//
// What the view reads of MainWindow: hwnd (GetDC, GetClientRect,
// InvalidateRect, the WS_VSCROLL style and the scroll bar), documentLoaded,
// file (the mapped window, its line-break index and fileSize), scrollScale,
// panelHeight, the four margins bufferLeft/Top/Right/Bottom, wordWrap,
// scrollMode, scrollLines and autoSavePos, and font's four option values.
// What it writes: topOffset, lines, firstLineStart, lastLineEnd,
// scrollBarNeeded, lineHeight, pageLines, clientWidth, clientHeight,
// paintDC (while measuring) and font's handle, metrics and widths.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <string>

#include "file/mapped_file.h"
#include "platform/gdi.h"

// One display line: the bytes from start up to, not including, end.
struct LineRange {
  FileOffset start = 0;  // first byte of the row
  FileOffset end = 0;    // one past the last byte of the row

  LineRange() = default;
  LineRange(FileOffset s, FileOffset e) : start(s), end(e) { assert(s <= e && "a display line cannot end before it starts"); }

  bool operator==(const LineRange&) const = default;
};

// The display font, its metrics and the 256 character widths measured once
// per measurement, so that layout and painting never ask the system to
// measure text.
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

// "ScrollMode": the value that makes Up, Down and Enter move by page; any
// other value moves by line.
constexpr std::int32_t kScrollByPage = 1;
