// The view's font, the widths measured from it, and the painting of the
// main window's client area.
//
// In a Western document every byte is one character (its Windows-1252 one,
// WesternCharacter), so the 256 widths are measured once per measurement, one system call per byte value, and kept
// in a table that layout and painting both read: the positions the word
// wrap computes are exactly the positions painted, and neither asks the
// system to measure text again. A UTF-8 document uses the table for its
// ASCII bytes and measures every other character once, the first time it
// is laid out or painted (FontState::WidthOf, a table of pages of 256
// characters); a byte that is not UTF-8 is one cell of its own, drawn and
// measured as U+FFFD, and a combining mark takes no room and is drawn where
// the pen stands, on the character before it. Painting draws one character at a time at a position taken from the
// table and moves the pen by the word wrap's own rule: a tab to the next tab
// stop, any other byte of no width (a CR inside a line, a glyph the font
// lacks) nowhere and drawn as nothing; so a wrapped row ends where the wrap
// said it does, never past the right edge. Every pixel it does not draw is
// filled with white, so the window is never erased first and never flickers.
//
// A row is painted only as far as it can show: the pen stops once it passes
// the right text edge, and only the bytes it can reach are mapped. A row in
// which every byte moves the pen needs no more bytes than its text area is
// wide; one that holds bytes of no width is read a run at a time until the
// pen passes the edge, at most a mebibyte. A line of gigabytes without a
// line break (word wrap off) therefore paints as cheaply as a short one and
// never has to be mapped, or narrowed to 32 bits, whole.
//
// Rows are lineHeight pixels high. A font that reports no height gives rows
// of no height: then no row is shown and the text area stays white.
#include "view/view.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/fatal.h"
#include "core/text_conversion.h"
#include "encoding/characters.h"
#include "platform/utf.h"

namespace {

constexpr WCHAR kNoFileText[] = u"(No file loaded)";
constexpr UINT kNoFileTextLength = 16;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kSpace = 0x20;
constexpr int kTabStopSpaces = 4;
constexpr std::size_t kMaxFaceLength = LF_FACESIZE - 1;
constexpr COLORREF kBlack = 0x00000000;
constexpr COLORREF kWhite = 0x00FFFFFF;

// The laid-out text is mapped as one window when it spans at most this
// many bytes (every ordinary page); a longer span, which only unwrapped
// lines of enormous length give, is mapped row by row instead.
constexpr FileOffset kPaintWindowLimit = FileOffset{1} << 30;

// Bytes of one row visited at most. Bytes of no width other than a tab take
// no room, so nothing else bounds a row that is made of them: a row whose
// first mebibyte never takes the pen past the right text edge shows what
// that mebibyte holds.
constexpr FileOffset kRowScanLimit = FileOffset{1} << 20;

// Fills a rectangle with the white stock brush; an empty or inverted
// rectangle fills nothing.
void FillWhite(HDC dc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  if (left >= right || top >= bottom) return;
  RECT rect{left, top, right, bottom};
  FillRect(dc, &rect, GetStockObject(WHITE_BRUSH));
}

std::int32_t RowTop(const TextView& view, std::int32_t row) {
  return ClampPixels(std::int64_t{view.panelHeight} + view.bufferTop + std::int64_t{row} * view.lineHeight);
}

// The width of the text area, from the left text edge to the right one.
std::int32_t TextWidth(const TextView& view) {
  return ClampPixels(std::int64_t{view.clientWidth} - view.bufferRight - view.TextLeft());
}

// Where the pen stands after byte b, from x: the byte's width, a tab to the
// next tab stop, any other byte of no width nowhere (the word wrap's rule).
std::int32_t PenAfter(const TextView& view, std::int32_t x, std::uint8_t b) {
  const std::int32_t w = view.font.charWidths[b];
  if (w != 0) return x + w;
  return b == kTab ? view.NextTabStop(x) : x;
}

// Where the pen stands after character c of a UTF-8 document, by the same
// rule.
std::int32_t PenAfter(TextView& view, std::int32_t x, const TextChar& c) {
  const std::int32_t w = view.font.Utf8Width(c);
  if (w != 0) return x + w;
  return c.valid && c.code == kTab ? view.NextTabStop(x) : x;
}

// The longest a UTF-8 character is, and so how many bytes a row may need per
// character it shows.
constexpr FileOffset kMostBytesPerCharacter = 4;

// Bytes of a row that are enough when every character moves the pen by a
// pixel or more: the pen then passes the right text edge within the text
// width, plus one character.
FileOffset QuickLength(const TextView& view) {
  const FileOffset characters = std::max(0, TextWidth(view)) + 2;
  return view.font.encoding == TextEncoding::kUtf8 ? characters * kMostBytesPerCharacter : characters;
}

// The bytes of line that painting visits: up to the one that takes the pen
// past the right text edge (where PaintLine stops), or the whole row, at
// most kRowScanLimit. A row of no more than quick bytes is taken whole
// without reading it; a longer one is read a run at a time, mapping only
// what the pen can reach, so a line of gigabytes costs what its row shows.
FileOffset VisitedLength(TextView& view, const LineRange& line, FileOffset quick) {
  const FileOffset length = std::min(line.end - line.start, kRowScanLimit);
  if (length <= quick) return length;
  const std::int32_t edge = TextWidth(view);
  std::int32_t x = 0;
  FileOffset done = 0;
  for (FileOffset run = quick; done < length; run *= 2) {
    const FileOffset n = std::min(run, length - done);
    view.file.EnsureMapped(line.start + done, line.start + done + n - 1);
    const std::uint8_t* text = view.file.PointerAt(line.start + done);
    if (text == nullptr) ReportFatalError("Error getting pointer to file memory during paint loop");
    if (view.font.encoding == TextEncoding::kUtf8) {
      // The character that begins last in the run is read whole: up to
      // three bytes past it are mapped as well.
      const FileOffset mapped = std::min(n + kMostBytesPerCharacter - 1, length - done);
      if (mapped > n) {
        view.file.EnsureMapped(line.start + done, line.start + done + mapped - 1);
        text = view.file.PointerAt(line.start + done);
        if (text == nullptr) ReportFatalError("Error getting pointer to file memory during paint loop");
      }
      FileOffset i = 0;
      while (i < n) {
        const TextChar c = CharAt(TextEncoding::kUtf8, text + i, static_cast<std::size_t>(mapped - i));
        i += c.length;
        x = PenAfter(view, x, c);
        if (x > edge) return done + i;
      }
      done += i;
      continue;
    }
    for (FileOffset i = 0; i < n; ++i) {
      x = PenAfter(view, x, text[i]);
      if (x > edge) return done + i + 1;
    }
    done += n;
  }
  return length;
}

// The marks of a row (sorted, not overlapping) walked in file order.
class MarkWalk {
 public:
  explicit MarkWalk(const std::vector<TextMark>& marks) : marks_(marks) {}
  // Whether the byte at `at` (the walk goes forward) lies in a mark differs
  // from *inverted: then *inverted takes it and true is returned.
  bool Changes(FileOffset at, bool* inverted) {
    if (marks_.empty()) return false;
    while (next_ < marks_.size() && marks_[next_].end <= at) ++next_;
    const bool inMark = next_ < marks_.size() && marks_[next_].start <= at;
    if (inMark == *inverted) return false;
    *inverted = inMark;
    return true;
  }

 private:
  const std::vector<TextMark>& marks_;
  std::size_t next_ = 0;
};

// Sets the colours for drawing inverted (a match or the selection) or not.
void SetInverted(HDC dc, bool inverted) {
  SetTextColor(dc, inverted ? kWhite : kBlack);
  SetBkColor(dc, inverted ? kBlack : kWhite);
}

// PaintLine for a UTF-8 document: one character at a time, each by the
// layout's rule (Utf8Width), a byte that is not UTF-8 as U+FFFD, a mark
// drawn on the character before it at no advance of its own. A character is
// inverted when its first byte lies in a mark: the search's matches start
// and end on character boundaries, the selection's ends are put there.
void PaintUtf8Line(TextView& view, std::int32_t row, const std::uint8_t* text, std::int32_t length,
                   FileOffset start, const std::vector<TextMark>& marks) {
  const std::int32_t y = RowTop(view, row);
  // The left text edge and the pen's reach from it, within the pixel range.
  const std::int32_t left = ClampPixels(view.TextLeft());
  const std::int32_t reach = ClampPixels(std::int64_t{view.clientWidth} - view.bufferRight - left);
  std::int32_t x = 0;
  MarkWalk walk(marks);
  bool inverted = false;
  for (std::int32_t i = 0; i < length;) {
    const TextChar c = CharAt(TextEncoding::kUtf8, text + i, static_cast<std::size_t>(length - i));
    if (walk.Changes(start + i, &inverted)) SetInverted(view.paintDC, inverted);
    const std::int32_t w = view.font.Utf8Width(c);
    const std::int32_t next = PenAfter(view, x, c);
    if (w != 0 || (c.valid && c.code >= 0x80 && IsZeroWidth(c.code))) {
      WCHAR units[2];
      const std::size_t count = host::utf::EncodeUtf16(c.valid ? c.code : kReplacementCell, units);
      // A mark is drawn where the pen stands, on the character before it,
      // and moves the pen nowhere.
      const INT noAdvance[2] = {0, 0};
      ExtTextOutW(view.paintDC, left + x, y, w != 0 ? ETO_OPAQUE : 0, nullptr, units,
                  static_cast<UINT>(count), w != 0 ? nullptr : noAdvance);
    } else if (c.valid && c.code == kTab) {
      RECT gap{left + x, y, left + next, y + view.lineHeight};
      if (gap.left < gap.right) FillRect(view.paintDC, &gap, GetStockObject(inverted ? BLACK_BRUSH : WHITE_BRUSH));
    }
    // A CR inside the line, or a control character the font gives no
    // width, takes no room and draws nothing, as the word wrap measured it.
    x = next;
    i += c.length;
    if (x > reach) break;
  }
  if (inverted) SetInverted(view.paintDC, false);
  view.FillRowGap(row, left + x, -1);
}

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
    const WCHAR character = WesternCharacter(static_cast<std::uint8_t>(v));
    SIZE size{};
    charWidths[v] = GetTextExtentExPointW(dc, &character, 1, 0, nullptr, nullptr, &size) ? size.cx : 0;
  }
  codeWidths.Clear();
  // CR and LF take no room; a tab goes to the next tab stop instead.
  charWidths[kCarriageReturn] = 0;
  charWidths[kTab] = 0;
  charWidths[kLineFeed] = 0;
  tabWidth = kTabStopSpaces * charWidths[kSpace];

  SelectObject(dc, previous);
}

std::int32_t FontState::MeasureCode(char32_t c) {
  std::int32_t width = 0;
  if (!IsZeroWidth(c)) {
    // Any context measures with the font selected into it: the screen's.
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, fontHandle);
    WCHAR units[2];
    const std::size_t count = host::utf::EncodeUtf16(c, units);
    SIZE size{};
    if (GetTextExtentExPointW(dc, units, static_cast<int>(count), 0, nullptr, nullptr, &size)) width = size.cx;
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
  }
  codeWidths.Set(c, width);
  return width;
}

void CodeWidths::Set(char32_t code, std::int32_t width) {
  const std::size_t page = code >> 8;
  if (page >= pages_.size()) pages_.resize(page + 1);
  if (!pages_[page]) {
    pages_[page] = std::make_unique<std::array<std::int16_t, 256>>();
    pages_[page]->fill(kUnknown);
  }
  (*pages_[page])[code & 0xFF] = static_cast<std::int16_t>(std::clamp(width, 0, 0x7FFF));
}

// ---- Measuring and painting the view -------------------------------------

TextView::TextView() {
  AddHighlightSource(&selection);
  selection.Publish();
}

TextView::~TextView() = default;

// Everything the view derives from the font, the window and the top, redone
// in the order each needs the one before; the paint then covers every pixel.
void TextView::Refresh() {
  font.Create();
  Measure();
  Layout(true);
  UpdateScrollBar();
  InvalidateRect(hwnd, nullptr, FALSE);
}

void TextView::Measure() {
  // What was worked out from the old measure (or the old document, since
  // every opening measures again) no longer holds.
  wrapStarts.Clear();
  scrollBarFit.known = false;

  paintDC = GetDC(hwnd);
  font.encoding = encoding.Current();
  font.Measure(paintDC);
  ReleaseDC(hwnd, paintDC);
  paintDC = nullptr;

  RECT client{};
  GetClientRect(hwnd, &client);
  clientWidth = client.right;
  // The text area ends above the notice line along the bottom.
  clientHeight = client.bottom - noticeHeight;

  lineHeight = font.metrics.tmHeight;
  if (lineHeight > 0) {
    // The smallest number of rows that covers the text height: a row that is
    // only partly visible counts.
    pageLines = ClampPixels((std::int64_t{clientHeight} + lineHeight - bufferTop - bufferBottom - panelHeight - 1) /
                            lineHeight);
  } else {
    pageLines = 0;  // rows of no height: none is shown
  }
}

void TextView::Paint() {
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

  // Make the shown text addressable: from the first display line to the
  // last, as much of the last as every row can need. A row that needs more
  // (zero-width bytes) maps the rest itself.
  const FileOffset quick = QuickLength(*this);
  if (!lines.empty()) {
    const LineRange& last = lines.back();
    const FileOffset spanLast = std::max(firstLineStart, last.start + std::min(last.end - last.start, quick) - 1);
    if (spanLast - firstLineStart < kPaintWindowLimit) file.EnsureMapped(firstLineStart, spanLast);
  }

  FillWhite(paintDC, 0, panelHeight, clientWidth, ClampPixels(std::int64_t{panelHeight} + bufferTop));
  FillWhite(paintDC, 0, ClampPixels(std::int64_t{clientHeight} - bufferBottom), clientWidth, clientHeight);
  FillWhite(paintDC, ClampPixels(std::int64_t{clientWidth} - bufferRight), 0, clientWidth, clientHeight);

  std::vector<TextMark> marks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineRange& line = lines[i];
    const FileOffset shown = VisitedLength(*this, line, quick);
    // Nothing to do when the row lies in the window already.
    if (shown > 0) file.EnsureMapped(line.start, line.start + shown - 1);
    const std::uint8_t* text = file.PointerAt(line.start);
    if (text == nullptr) ReportFatalError("Error getting pointer to file memory during paint loop");
    const std::int32_t length = NarrowToInt32(shown);
    const auto row = static_cast<std::int32_t>(i);
    RowMarks(line.start, shown, &marks);
    // A source may have moved the window: the row is made addressable again.
    if (!marks.empty()) {
      if (shown > 0) file.EnsureMapped(line.start, line.start + shown - 1);
      text = file.PointerAt(line.start);
      if (text == nullptr) ReportFatalError("Error getting pointer to file memory during paint loop");
    }
    FillLeftMargin(row);
    PaintLine(row, text, length, line.start, marks);
  }
  PaintLineNumbers();

  // The rows below the last display line, down to the bottom of the client
  // area, starting exactly at the bottom of the last row drawn.
  const std::size_t count = lines.size();
  if (count < static_cast<std::uint32_t>(pageLines)) {
    FillWhite(paintDC, 0, RowTop(*this, static_cast<std::int32_t>(count)), clientWidth, clientHeight);
  }

  SelectObject(paintDC, previousFont);
}

void TextView::PaintLine(std::int32_t row, const std::uint8_t* text, std::int32_t length, FileOffset start,
                         const std::vector<TextMark>& marks) {
  // One trailing CR (of a CR LF line end) is never drawn.
  if (length > 0 && text[length - 1] == kCarriageReturn) --length;
  const std::int32_t y = RowTop(*this, row);
  // The left text edge and how far the pen may go from it, each within the
  // pixel range, so that the pen and its place add up in 32 bits.
  const std::int32_t left = ClampPixels(TextLeft());
  if (length == 0) {
    FillRowGap(row, left, -1);
    return;
  }
  if (font.encoding == TextEncoding::kUtf8) {
    PaintUtf8Line(*this, row, text, length, start, marks);
    return;
  }

  const std::int32_t reach = ClampPixels(std::int64_t{clientWidth} - bufferRight - left);
  std::int32_t x = 0;  // from the left text edge
  // The marks of the row (by their starts) are drawn inverted.
  MarkWalk walk(marks);
  bool inverted = false;
  for (std::int32_t i = 0;; ++i) {
    const std::uint8_t b = text[i];
    if (walk.Changes(start + i, &inverted)) SetInverted(paintDC, inverted);
    if (font.charWidths[b] != 0) {
      const WCHAR character = WesternCharacter(b);
      ExtTextOutW(paintDC, left + x, y, ETO_OPAQUE, nullptr, &character, 1, nullptr);
    } else if (b == kTab) {
      if (inverted) {
        const std::int32_t top = RowTop(*this, row);
        RECT gap{left + x, top, left + PenAfter(*this, x, b), top + lineHeight};
        if (gap.left < gap.right) FillRect(paintDC, &gap, GetStockObject(BLACK_BRUSH));
      } else {
        FillRowGap(row, left + x, left + PenAfter(*this, x, b));
      }
    }
    // A CR inside the line, or a byte the font gives no width, takes no
    // room and draws nothing, as the word wrap measured it.
    x = PenAfter(*this, x, b);
    if (x > reach || i + 1 == length) break;
  }
  if (inverted) SetInverted(paintDC, false);
  FillRowGap(row, left + x, -1);
}

void TextView::AddHighlightSource(HighlightSource* source) { highlightSources.push_back(source); }

void TextView::ForgetMarks() {
  for (HighlightSource* source : highlightSources) source->ForgetDocument();
}

void TextView::RowMarks(FileOffset start, FileOffset length, std::vector<TextMark>* marks) {
  marks->clear();
  if (length <= 0) return;
  const FileOffset end = start + length;
  for (HighlightSource* source : highlightSources) source->AddMarks(start, end, marks);
  if (marks->empty()) return;
  // Overlapping (or touching) runs become one, so the painter walks them in
  // order.
  std::sort(marks->begin(), marks->end(), [](const TextMark& a, const TextMark& b) { return a.start < b.start; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < marks->size(); ++i) {
    TextMark& run = (*marks)[i];
    if (kept > 0 && run.start <= (*marks)[kept - 1].end) {
      (*marks)[kept - 1].end = std::max((*marks)[kept - 1].end, run.end);
    } else {
      (*marks)[kept++] = run;
    }
  }
  marks->resize(kept);
}

void TextView::FillRowGap(std::int32_t row, std::int32_t xFrom, std::int32_t xTo) {
  if (xTo == -1) xTo = ClampPixels(std::int64_t{clientWidth} - bufferRight);
  const std::int32_t top = RowTop(*this, row);
  FillWhite(paintDC, xFrom, top, xTo, top + lineHeight);
}

void TextView::FillLeftMargin(std::int32_t row) {
  const std::int32_t top = RowTop(*this, row);
  FillWhite(paintDC, 0, top, ClampPixels(TextLeft()), top + lineHeight);
}
