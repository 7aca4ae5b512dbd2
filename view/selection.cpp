// The text selection (view/selection.h).
//
// A point maps to the boundary between two bytes nearest to it in its row:
// the pen walks the row by the word wrap's own rule (the width table, a tab
// to the next tab stop), so the boundary found is the one painted there. A
// point left of a character's middle lies before it, one right of it after
// it; a point past the row's text lies before its line break, one above or
// below the rows in the first or last row.
//
// In a UTF-8 document a boundary lies between two characters: a point never
// falls inside one, and the marks drawn on a character go with it.
//
// The copy of a UTF-8 document holds its bytes unchanged. That of a Western
// one holds the bytes as the view shows them, each byte one character
// (WesternCharacter), written as UTF-8: at most three times the bytes
// selected. Over
// kMostCopyBytes the copy is refused with a message, before anything is
// read. When a drag (or a Shift+press) ends, the same text becomes the
// desktop's primary selection, quietly not when it is over 4 MB.
#include "view/selection.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/fatal.h"
#include "encoding/characters.h"
#include "platform/clipboard.h"
#include "platform/dump_field.h"
#include "platform/msgbox.h"
#include "platform/scrollbar.h"
#include "platform/utf.h"
#include "view/view.h"

namespace {

constexpr std::int32_t kDragSlop = 4;
// While a drag is held past the top or bottom edge of the text, the view
// scrolls a line each tick.
constexpr UINT_PTR kEdgeScrollTimerId = 1001;
constexpr UINT kEdgeScrollMs = 50;
constexpr FileOffset kMostCopyBytes = FileOffset{64} << 20;
constexpr FileOffset kCopyChunk = FileOffset{1} << 20;
// The primary selection is offered at the end of every drag, asked for or
// not: only this much of it, so that the end of a drag never reads more.
constexpr FileOffset kMostPrimaryBytes = FileOffset{4} << 20;
// A row is read at most this far to find the boundary under a point, as
// far as painting ever draws it.
constexpr FileOffset kRowScanLimit = FileOffset{1} << 20;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr WCHAR kCaption[] = u"Nimbrel";
constexpr WCHAR kTooLarge[] = u"The selection is too large to copy (more than 64 MB).";
constexpr WCHAR kCopyFailed[] = u"The selection could not be put on the clipboard.";

std::int32_t PointX(LPARAM point) { return static_cast<std::int16_t>(LOWORD(static_cast<DWORD_PTR>(point))); }
std::int32_t PointY(LPARAM point) { return static_cast<std::int16_t>(HIWORD(static_cast<DWORD_PTR>(point))); }

// The length of each Western byte's character in UTF-8.
constexpr std::array<std::uint8_t, 256> kWesternUtf8Length = [] {
  std::array<std::uint8_t, 256> lengths{};
  for (int b = 0; b < 256; ++b) {
    const char16_t c = WesternCharacter(static_cast<std::uint8_t>(b));
    lengths[b] = c < 0x80 ? 1 : (c < 0x800 ? 2 : 3);
  }
  return lengths;
}();

// The bytes of range as the view shows them, as UTF-8: a UTF-8 document's
// unchanged, a Western one's each byte its character. The range is read in
// pieces of kCopyChunk twice: once to count the bytes of the text (for
// Western each byte's character's UTF-8 length), once to fill a text of exactly
// that size, which the caller hands on whole (the clipboard takes it over).
// So a copy holds one text and one piece of the file, never a text that
// grows and moves. In a filtered view the text is that of the lines shown,
// the part of each in the range, each ended by an LF.
std::string TextOfRange(TextView& view, const TextMark& range, TextEncoding encoding) {
  MappedFile& file = view.file;
  static const std::uint8_t kLf = 0x0A;
  auto eachRun = [&file](FileOffset from, FileOffset to, auto&& use) {
    for (FileOffset at = from; at < to;) {
      const FileOffset run = std::min(to - at, kCopyChunk);
      file.EnsureMapped(at, at + run - 1);
      const std::uint8_t* text = file.PointerAt(at);
      if (text == nullptr) ReportFatalError("Error getting pointer to file memory for the copy");
      use(text, static_cast<std::size_t>(run));
      at += run;
    }
  };
  auto eachPiece = [&](auto&& use) {
    if (!view.Filtered()) {
      eachRun(range.start, range.end, use);
      return;
    }
    const LineBreakIterator before = range.start > 0 ? file.FindBreakBefore(range.start - 1) : LineBreakIterator{};
    PassingLine line;
    FileOffset from = before.valid ? before.offset + 1 : 0;
    while (from < range.end && from < file.fileSize && view.NextShownLine(from, &line) && line.start < range.end) {
      eachRun(std::max(line.start, range.start), std::min(line.end, range.end), use);
      use(&kLf, 1);
      from = line.end + 1;
    }
  };
  const bool utf8Document = encoding == TextEncoding::kUtf8;
  std::size_t length = 0;
  eachPiece([&length, utf8Document](const std::uint8_t* text, std::size_t run) {
    if (utf8Document) {
      length += run;
      return;
    }
    for (std::size_t i = 0; i < run; ++i) length += kWesternUtf8Length[text[i]];
  });
  std::string utf8(length, '\0');
  char* out = utf8.data();
  eachPiece([&out, utf8Document](const std::uint8_t* text, std::size_t run) {
    if (utf8Document) {
      out = std::copy(text, text + run, out);
      return;
    }
    for (std::size_t i = 0; i < run; ++i) out += host::utf::EncodeUtf8(WesternCharacter(text[i]), out);
  });
  return utf8;
}

// A selection made with the stylus is offered as the desktop's primary
// selection (what a middle click pastes elsewhere) when the gesture ends;
// one over kMostPrimaryBytes is not offered (Ctrl+C still copies it).
void OfferAsPrimary(TextView& view, const TextMark& range, TextEncoding encoding) {
  if (range.end <= range.start || range.end - range.start > kMostPrimaryBytes) return;
  host::SetPrimarySelectionText(TextOfRange(view, range, encoding));
}

// The byte at offset, mapped first.
std::uint8_t ByteAt(MappedFile& file, FileOffset offset) {
  file.EnsureMapped(offset, offset);
  const std::uint8_t* p = file.PointerAt(offset);
  if (p == nullptr) ReportFatalError("Error getting pointer to file memory for the selection");
  return *p;
}

}  // namespace

FileOffset TextView::OffsetAtPoint(std::int32_t x, std::int32_t y) {
  if (lines.empty() || lineHeight <= 0) return firstLineStart;
  const std::int64_t top = std::int64_t{panelHeight} + bufferTop;
  std::int64_t row = y < top ? 0 : (y - top) / lineHeight;
  row = std::min<std::int64_t>(row, static_cast<std::int64_t>(lines.size()) - 1);
  const LineRange line = lines[static_cast<std::size_t>(row)];
  // The row's text, without the line break that ends it.
  FileOffset end = line.end;
  if (end > line.start && ByteAt(file, end - 1) == kLineFeed) --end;
  if (end > line.start && ByteAt(file, end - 1) == kCarriageReturn) --end;
  end = std::min(end, line.start + kRowScanLimit);

  const std::int64_t target = std::int64_t{x} - TextLeft();
  const std::int32_t edge = ClampPixels(std::int64_t{clientWidth} - bufferRight - TextLeft());
  std::int32_t pen = 0;
  for (FileOffset at = line.start; at < end;) {
    const FileOffset run = std::min(end - at, FileOffset{64} << 10);
    file.EnsureMapped(at, at + run - 1);
    const std::uint8_t* text = file.PointerAt(at);
    if (text == nullptr) ReportFatalError("Error getting pointer to file memory for the selection");
    if (font.encoding == TextEncoding::kUtf8) {
      // Between characters: a character that begins in the run is read
      // whole (up to three bytes past the run are mapped with it).
      const FileOffset mapped = std::min(run + 3, end - at);
      if (mapped > run) {
        file.EnsureMapped(at, at + mapped - 1);
        text = file.PointerAt(at);
        if (text == nullptr) ReportFatalError("Error getting pointer to file memory for the selection");
      }
      FileOffset i = 0;
      while (i < run) {
        const TextChar c = CharAt(TextEncoding::kUtf8, text + i, static_cast<std::size_t>(mapped - i));
        const std::int32_t w = font.Utf8Width(c);
        const std::int32_t next = w != 0 ? pen + w : (c.valid && c.code == kTab ? NextTabStop(pen) : pen);
        if (next > pen && target < pen + (next - pen + 1) / 2) return at + i;
        pen = next;
        i += c.length;
        if (pen > edge) return at + i;
      }
      at += i;
      continue;
    }
    for (FileOffset i = 0; i < run; ++i) {
      const std::uint8_t b = text[i];
      const std::int32_t w = font.charWidths[b];
      const std::int32_t next = w != 0 ? pen + w : (b == kTab ? NextTabStop(pen) : pen);
      if (next > pen && target < pen + (next - pen + 1) / 2) return at + i;
      pen = next;
      if (pen > edge) return at + i + 1;
    }
    at += run;
  }
  return end;
}

Selection::Selection(TextView& view) : view_(view) {}

void Selection::Set(FileOffset anchor, FileOffset caret) {
  selectionAnchor = anchor;
  selectionCaret = caret;
  haveSelection = anchor != caret;
  Publish();
  InvalidateRect(view_.hwnd, nullptr, FALSE);
}

void Selection::Clear() {
  if (!haveSelection) return;
  haveSelection = false;
  selectionCaret = selectionAnchor;
  Publish();
  InvalidateRect(view_.hwnd, nullptr, FALSE);
}

TextMark Selection::Range() const {
  TextMark range;
  range.start = std::min(selectionAnchor, selectionCaret);
  range.end = std::max(selectionAnchor, selectionCaret);
  return range;
}

void Selection::Publish() {
  if (!haveSelection) {
    host::SetDumpField("selection", "null");
    return;
  }
  const TextMark range = Range();
  host::SetDumpField("selection", "[" + std::to_string(range.start) + "," + std::to_string(range.end) + "]");
}

void Selection::AddMarks(FileOffset start, FileOffset end, std::vector<TextMark>* marks) {
  // Drawn like a match, whether or not the find panel is open.
  if (!haveSelection) return;
  const TextMark selected = Range();
  if (selected.start < end && selected.end > start) marks->push_back(selected);
}

void Selection::ForgetDocument() {
  haveSelection = false;
  haveAnchor = false;
  selecting = false;
  dragging = false;
  Publish();
}

void Selection::Press(WPARAM keys, LPARAM point) {
  if (!view_.documentLoaded) return;
  pressX = PointX(point);
  pressY = PointY(point);
  selecting = true;
  const FileOffset at = view_.OffsetAtPoint(pressX, pressY);
  if ((keys & MK_SHIFT) != 0) {
    // Extends from the anchor kept, or from the top of the view when there
    // is none yet; the stylus then drags the caret on, with no hold.
    if (!haveAnchor) selectionAnchor = view_.firstLineStart;
    haveAnchor = true;
    dragging = true;
    StopHoldTimer();
    Set(selectionAnchor, at);
    return;
  }
  dragging = false;
  pressOffset = at;
}

void Selection::Drag(LPARAM point) {
  if (!selecting) return;
  const std::int32_t x = PointX(point);
  const std::int32_t y = PointY(point);
  if (!dragging) {
    // The hold ended (its menu was shown) or was cancelled: no selection.
    if (view_.holdTimer == 0) {
      selecting = false;
      return;
    }
    if (std::abs(x - pressX) <= kDragSlop && std::abs(y - pressY) <= kDragSlop) return;
    dragging = true;
    StopHoldTimer();
    haveAnchor = true;
    selectionAnchor = pressOffset;
  }
  dragX = x;
  dragY = y;
  const FileOffset at = view_.OffsetAtPoint(x, y);
  if (at != selectionCaret || !haveSelection) Set(selectionAnchor, at);
  // Past an edge of the text the view scrolls until the stylus comes back.
  const bool past =
      y < std::int64_t{view_.panelHeight} + view_.bufferTop || y >= std::int64_t{view_.clientHeight} - view_.bufferBottom;
  if (past && edgeScrollTimer == 0) {
    edgeScrollTimer = static_cast<std::uint32_t>(SetTimer(view_.hwnd, kEdgeScrollTimerId, kEdgeScrollMs, nullptr));
  } else if (!past) {
    StopEdgeScroll();
  }
}

bool Selection::EdgeScrollTick(UINT_PTR timer) {
  if (timer != kEdgeScrollTimerId) return false;
  if (!selecting || !dragging) {
    StopEdgeScroll();
    return true;
  }
  view_.Scroll(dragY < std::int64_t{view_.panelHeight} + view_.bufferTop ? SB_LINEUP : SB_LINEDOWN);
  const FileOffset at = view_.OffsetAtPoint(dragX, dragY);
  if (at != selectionCaret) Set(selectionAnchor, at);
  return true;
}

void Selection::StopEdgeScroll() {
  if (edgeScrollTimer == 0) return;
  KillTimer(view_.hwnd, edgeScrollTimer);
  edgeScrollTimer = 0;
}

void Selection::Release(LPARAM point) {
  if (!selecting) return;
  selecting = false;
  StopEdgeScroll();
  if (dragging) {
    dragging = false;
    ReleaseCapture();
    const FileOffset at = view_.OffsetAtPoint(PointX(point), PointY(point));
    if (at != selectionCaret || !haveSelection) Set(selectionAnchor, at);
    if (haveSelection) OfferAsPrimary(view_, Range(), view_.font.encoding);
    return;
  }
  // A tap: a hold still pending when the stylus is lifted.
  if (view_.holdTimer == 0) return;
  haveAnchor = true;
  selectionAnchor = pressOffset;
  Clear();
  selectionCaret = selectionAnchor;
}

void Selection::StopHoldTimer() {
  if (view_.holdTimer == 0) return;
  KillTimer(view_.hwnd, view_.holdTimer);
  view_.holdTimer = 0;
}

std::u16string Selection::FirstLine(std::size_t mostBytes) const {
  std::u16string line;
  if (!view_.documentLoaded || !haveSelection) return line;
  const TextMark range = Range();
  const FileOffset end = std::min<FileOffset>(range.end, range.start + mostBytes);
  if (end <= range.start) return line;
  MappedFile& file = view_.file;
  file.EnsureMapped(range.start, end - 1);
  const std::uint8_t* text = file.PointerAt(range.start);
  if (text == nullptr) ReportFatalError("Error getting pointer to file memory for the selection");
  const std::size_t size = static_cast<std::size_t>(end - range.start);
  const TextEncoding encoding = view_.font.encoding;
  // Characters as the view shows them, up to a line break; a UTF-8
  // character cut by the limit is left out whole.
  for (std::size_t i = 0; i < size;) {
    if (text[i] == kLineFeed || text[i] == kCarriageReturn) break;
    if (encoding == TextEncoding::kUtf8 && host::utf::IsCutShort(text + i, size - i) && end < range.end) break;
    const TextChar c = CharAt(encoding, text + i, size - i);
    host::utf::AppendUtf16(&line, c.valid ? c.code : kReplacementCell);
    i += c.length;
  }
  return line;
}

void Selection::Copy() {
  if (!view_.documentLoaded || !haveSelection) return;
  const TextMark range = Range();
  const HWND hwnd = view_.hwnd;
  if (range.end - range.start > kMostCopyBytes) {
    MessageBoxW(hwnd, kTooLarge, kCaption, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (!host::SetClipboardText(TextOfRange(view_, range, view_.font.encoding))) {
    MessageBoxW(hwnd, kCopyFailed, kCaption, MB_OK | MB_ICONEXCLAMATION);
  }
}
