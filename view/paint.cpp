// The view's font, the widths measured from it, and the painting of the
// main window's client area.
//
// Every byte is one character, so the 256 widths are measured once per
// measurement, one system call per byte value, and kept in a table that
// layout and painting both read: the positions the word wrap computes are
// exactly the positions painted, and neither asks the system to measure text
// again. Painting draws one character at a time at a position taken from the
// table, zero-width bytes (tabs, CRs inside a line, glyphs the font lacks)
// as a jump to the next tab stop, and fills every pixel it does not draw
// with white, so the window is never erased first and never flickers.
//
// A row is painted only as far as it can show: the pen stops once it passes
// the right text edge, and only the bytes it can reach are mapped. Since
// every byte moves the pen by at least one pixel while tab stops exist, a
// row never needs more bytes than its text area is wide, whatever the length
// of the text line behind it; a line of gigabytes without a line break (word
// wrap off) therefore paints as cheaply as a short one and never has to be
// mapped, or narrowed to 32 bits, whole.
//
// Rows are lineHeight pixels high. A font that reports no height gives rows
// of no height: then no row is shown and the text area stays white.
#include "view/view.h"

#include <algorithm>
#include <cstdint>

#include "app/main_window.h"
#include "core/fatal.h"
#include "core/text_conversion.h"

namespace {

constexpr WCHAR kNoFileText[] = u"(No file loaded)";
constexpr UINT kNoFileTextLength = 16;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kSpace = 0x20;
constexpr int kTabStopSpaces = 4;
constexpr std::size_t kMaxFaceLength = LF_FACESIZE - 1;

// The laid-out text is mapped as one window when it spans at most this
// many bytes (every ordinary page); a longer span, which only unwrapped
// lines of enormous length give, is mapped row by row instead.
constexpr FileOffset kPaintWindowLimit = FileOffset{1} << 30;

// Bytes of one row visited at most when the font has no tab stops (a space
// of no width): zero-width bytes then do not move the pen, so the text
// area's width bounds nothing.
constexpr FileOffset kRowScanLimitWithoutTabStops = FileOffset{1} << 20;

// Fills a rectangle with the white stock brush; an empty or inverted
// rectangle fills nothing.
void FillWhite(HDC dc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  if (left >= right || top >= bottom) return;
  RECT rect{left, top, right, bottom};
  FillRect(dc, &rect, GetStockObject(WHITE_BRUSH));
}

std::int32_t RowTop(const MainWindow& view, std::int32_t row) {
  return view.panelHeight + view.bufferTop + row * view.lineHeight;
}

// How many bytes of a row painting can visit before the pen passes the right
// text edge, plus one so that a trailing CR beyond that point is never
// mistaken for the row's last byte. With tab stops every byte advances the
// pen by a pixel or more, so the text area's width (at least 0) bounds it.
FileOffset RowScanLimit(const MainWindow& view) {
  if (view.font.tabWidth <= 0) return kRowScanLimitWithoutTabStops;
  const FileOffset textWidth = std::max(0, view.clientWidth - view.bufferLeft - view.bufferRight);
  return textWidth + 2;
}

// The bytes of a display line that painting reads: all of them, or the part
// the row can show.
FileOffset ShownLength(const LineRange& line, FileOffset limit) { return std::min(line.end - line.start, limit); }

}  // namespace

// ---- FontState -----------------------------------------------------------

void FontState::Create() {
  if (fontHandle != nullptr) DeleteObject(fontHandle);

  LOGFONTW logFont{};
  logFont.lfHeight = fontSize;  // positive: the character cell height in pixels
  logFont.lfWidth = 0;
  logFont.lfEscapement = 0;
  logFont.lfOrientation = 0;
  logFont.lfWeight = fontWeight;
  logFont.lfItalic = 0;
  logFont.lfUnderline = 0;
  logFont.lfStrikeOut = 0;
  logFont.lfCharSet = 0;        // ANSI_CHARSET
  logFont.lfOutPrecision = 0;   // OUT_DEFAULT_PRECIS
  logFont.lfClipPrecision = 0;  // CLIP_DEFAULT_PRECIS
  logFont.lfQuality = static_cast<BYTE>(fontQuality & 0xFF);
  logFont.lfPitchAndFamily = 0;
  auto face = NarrowToWide(fontFace);
  std::size_t n = 0;
  for (; n < kMaxFaceLength && face[n] != 0; ++n) logFont.lfFaceName[n] = face[n];
  logFont.lfFaceName[n] = 0;

  // A font that cannot be created is not reported: its measurement then
  // gives no widths and no height.
  fontHandle = CreateFontIndirectW(&logFont);
}

void FontState::Measure(HDC dc) {
  HGDIOBJ previous = SelectObject(dc, fontHandle);

  metrics = TEXTMETRICW{};
  GetTextMetricsW(dc, &metrics);

  for (int v = 0; v < 256; ++v) {
    const WCHAR character = static_cast<WCHAR>(v);
    SIZE size{};
    charWidths[v] = GetTextExtentExPointW(dc, &character, 1, 0, nullptr, nullptr, &size) ? size.cx : 0;
  }
  // CR and LF take no room; a tab goes to the next tab stop instead.
  charWidths[kCarriageReturn] = 0;
  charWidths[kTab] = 0;
  charWidths[kLineFeed] = 0;
  tabWidth = kTabStopSpaces * charWidths[kSpace];

  SelectObject(dc, previous);
}

// ---- Measuring and painting the view -------------------------------------

// Everything the view derives from the font, the window and the top, redone
// in the order each needs the one before; the paint then covers every pixel.
void MainWindow::Refresh() {
  font.Create();
  Measure();
  Layout(true);
  UpdateScrollBar();
  InvalidateRect(hwnd, nullptr, FALSE);
}

void MainWindow::Measure() {
  // What was worked out from the old measure (or the old document, since
  // every opening measures again) no longer holds.
  wrapStarts.Clear();

  paintDC = GetDC(hwnd);
  font.Measure(paintDC);
  ReleaseDC(hwnd, paintDC);
  paintDC = nullptr;

  RECT client{};
  GetClientRect(hwnd, &client);
  clientWidth = client.right;
  clientHeight = client.bottom;

  lineHeight = font.metrics.tmHeight;
  if (lineHeight > 0) {
    // The smallest number of rows that covers the text height: a row that is
    // only partly visible counts.
    pageLines = (clientHeight + lineHeight - bufferTop - bufferBottom - panelHeight - 1) / lineHeight;
  } else {
    pageLines = 0;  // rows of no height: none is shown
  }
}

void MainWindow::Paint() {
  HGDIOBJ previousFont = SelectObject(paintDC, font.fontHandle);

  if (!documentLoaded) {
    RECT client{};
    GetClientRect(hwnd, &client);
    FillWhite(paintDC, client.left, client.top, client.right, client.bottom);
    ExtTextOutW(paintDC, 0, 0, ETO_OPAQUE, nullptr, kNoFileText, kNoFileTextLength, nullptr);
    SelectObject(paintDC, previousFont);
    return;
  }

  if (lineHeight <= 0) {
    FillWhite(paintDC, 0, panelHeight, clientWidth, clientHeight);
    SelectObject(paintDC, previousFont);
    return;
  }

  // Make the shown text addressable: from the first display line to the last
  // byte painting can reach in the last one (the whole of it, for every line
  // that fits the row).
  const FileOffset scanLimit = RowScanLimit(*this);
  bool mappedAsOne = true;
  if (!lines.empty()) {
    const LineRange& last = lines.back();
    const FileOffset spanLast = std::max(firstLineStart, last.start + ShownLength(last, scanLimit) - 1);
    mappedAsOne = spanLast - firstLineStart < kPaintWindowLimit;
    if (mappedAsOne) file.EnsureMapped(firstLineStart, spanLast);
  }

  FillWhite(paintDC, 0, panelHeight, clientWidth, panelHeight + bufferTop);
  FillWhite(paintDC, 0, clientHeight - bufferBottom, clientWidth, clientHeight);
  FillWhite(paintDC, clientWidth - bufferRight, 0, clientWidth, clientHeight);

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineRange& line = lines[i];
    const FileOffset shown = ShownLength(line, scanLimit);
    if (!mappedAsOne && shown > 0) file.EnsureMapped(line.start, line.start + shown - 1);
    const std::uint8_t* text = file.PointerAt(line.start);
    if (text == nullptr) ReportFatalError("Error getting pointer to file memory during paint loop");
    const std::int32_t length = NarrowToInt32(shown);
    const auto row = static_cast<std::int32_t>(i);
    FillLeftMargin(row);
    PaintLine(row, text, length);
  }

  // The rows below the last display line, down to the bottom of the client
  // area, starting exactly at the bottom of the last row drawn.
  const std::size_t count = lines.size();
  if (count < static_cast<std::uint32_t>(pageLines)) {
    FillWhite(paintDC, 0, RowTop(*this, static_cast<std::int32_t>(count)), clientWidth, clientHeight);
  }

  SelectObject(paintDC, previousFont);
}

void MainWindow::PaintLine(std::int32_t row, const std::uint8_t* text, std::int32_t length) {
  // One trailing CR (of a CR LF line end) is never drawn.
  if (length > 0 && text[length - 1] == kCarriageReturn) --length;
  const std::int32_t y = RowTop(*this, row);
  if (length == 0) {
    FillRowGap(row, bufferLeft, -1);
    return;
  }

  const std::int32_t rightEdge = clientWidth - bufferRight;
  std::int32_t x = 0;  // from the left text edge
  for (std::int32_t i = 0;; ++i) {
    const std::uint8_t b = text[i];
    const std::int32_t w = font.charWidths[b];
    if (w == 0) {
      // A tab, a CR inside the line, or a byte the font gives no width.
      const std::int32_t x0 = x;
      x = NextTabStop(x);
      FillRowGap(row, bufferLeft + x0, bufferLeft + x);
    } else {
      const WCHAR character = b;
      ExtTextOutW(paintDC, bufferLeft + x, y, ETO_OPAQUE, nullptr, &character, 1, nullptr);
      x += w;
    }
    if (bufferLeft + x > rightEdge || i + 1 == length) break;
  }
  FillRowGap(row, bufferLeft + x, -1);
}

void MainWindow::FillRowGap(std::int32_t row, std::int32_t xFrom, std::int32_t xTo) {
  if (xTo == -1) xTo = clientWidth - bufferRight;
  const std::int32_t top = RowTop(*this, row);
  FillWhite(paintDC, xFrom, top, xTo, top + lineHeight);
}

void MainWindow::FillLeftMargin(std::int32_t row) {
  const std::int32_t top = RowTop(*this, row);
  FillWhite(paintDC, 0, top, bufferLeft, top + lineHeight);
}
