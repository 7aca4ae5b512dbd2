// Scrolling and navigation: every way of moving the view (scroll bar, keys,
// wheel) ends in TextView::Scroll, which computes the new topOffset from
// the display lines laid out and from the line breaks around the top, and
// lays out, updates the scroll bar and repaints only when the top moved.
//
// Moves never count lines from the start of the file: a line or page move
// looks at the laid-out list or at the few text lines above the top, found
// through the line-break index, and the thumb needs two searches. With word
// wrap a move up goes up display lines, not text lines: the text lines above
// the top are wrapped again (from their first bytes, as the layout wraps
// them) and every display line counts, so a page up goes back one page
// whatever the text lines hold, and a page down and a page up come back to
// the same page. Inside a long text line the wrap resumes from a kept start
// near the top (WrapStarts, view/layout.cpp), so these moves cost what the
// lines near the top cost; WrapTail keeps only the entries a move uses.
//
// A top taken from the laid-out list (line and page down) is the start of
// an entry, except for an empty text line: its entry starts at its own line
// break, which as a top would denote the text line after it, so the break
// before it is taken instead.
//
// The thumb shows the text line above the one that holds its position, for
// some context; with word wrap, when that text line is longer than a page,
// the view starts at the display line that holds the position instead, or
// the middle of a long text line could never be reached. So it does at or
// past a stretch cut of a text line longer than the stretch, whatever its
// rows, found from the cut before the position without looking for either
// end of the line (view/layout.cpp).
//
// The scroll bar is shown exactly when a document is open and the whole of
// it does not fit at the width the window has without the bar. Judged at the
// width with the bar, a file that fits only without it would keep a bar
// once shown. With the bar shown and word wrap on, that takes a layout at
// the wider width, done once per size, page and document.
//
// The scroll bar counts 32-bit positions while offsets are 64-bit: one unit
// stands for scrollScale bytes (1 up to 2^31 bytes, so a file of exactly 2^31
// bytes has the range 0..2^31, whose top the checked conversion hands over as
// the bit pattern 0x80000000). The bar reports positions as unsigned 32-bit
// values, and the thumb's position is read back that way before it is scaled.
#include "view/view.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bookmarks/bookmarks.h"
#include "core/fatal.h"
#include "core/save_failure.h"
#include "platform/errors.h"
#include "platform/scrollbar.h"
#include "platform/window.h"

namespace {

// SCROLLINFO's size on the handheld, where the record is 28 bytes (seven
// 32-bit fields); the layer's record is larger on this 64-bit host but takes
// the device's size, as the program has always set it.
constexpr UINT kScrollInfoSize = 28;

// How far past the top a move up looks for the end of the top's text line
// before it leaves the rest to RowsBefore.
constexpr FileOffset kEndSearchBytes = FileReadBlockSize;

}  // namespace

void TextView::Scroll(WORD request) {
  if (!documentLoaded || file.fileSize == 0) return;
  const FileOffset old = topOffset;
  bool fill = true;

  switch (request) {
    case SB_LINEUP:
      ScrollLineUp();
      fill = false;
      break;
    case SB_LINEDOWN:
      ScrollLineDown();
      break;
    case SB_PAGEUP:
      ScrollPageUp();
      fill = false;
      break;
    case SB_PAGEDOWN:
      ScrollPageDown();
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      ScrollToThumb();
      break;
    case SB_TOP:
      topOffset = 0;
      break;
    case SB_BOTTOM:
      SetTopForLastPage();
      break;
    default:
      break;
  }

  // The remembered position: every request that gets here asks for its
  // save, moved or not; the save is made from a timer, within a few hundred
  // milliseconds, with the position of that moment.
  if (autoSavePos != 0) rememberedPosition.Touch(hwnd);

  if (topOffset != old) {
    Layout(fill);
    UpdateScrollBar();
    InvalidateRect(hwnd, nullptr, FALSE);
  }
}

void TextView::ScrollLineUp() {
  if (topOffset == 0) return;
  if (Filtered()) {
    MoveUpFiltered(1);
    return;
  }
  if (wordWrap != 0) {
    MoveUpDisplayLines(1);
    return;
  }
  LineBreakIterator it = file.FindBreakBefore(topOffset);
  // The break that opens the top line: step to the one that opens the line above.
  if (it.valid && (it.offset == topOffset || it.offset == topOffset - 1)) it.Previous();
  topOffset = it.valid ? it.offset : 0;
}

FileOffset TextView::TopForEntry(std::size_t index) {
  const LineRange& entry = lines[index];
  // An empty display line whose start is a line break is an empty text
  // line: its start is its own break. (An empty display line inside a text
  // line, where nothing fits, starts at a byte of the text.)
  if (entry.start == entry.end && entry.start > 0 && entry.start < file.fileSize &&
      file.FindBreakAfter(entry.start, entry.start + 1).valid) {
    return entry.start - 1;
  }
  return entry.start;
}

void TextView::ScrollLineDown() {
  if (lines.size() >= 2) {
    topOffset = TopForEntry(1);
    return;
  }
  if (Filtered()) {
    LineDownFiltered();
    return;
  }
  LineBreakIterator it = file.FindBreakAfter(topOffset);
  if (it.valid && it.offset == topOffset) it.Next();
  if (it.valid) {
    topOffset = it.offset;
  } else {
    SetTopForLastPage();
  }
}

void TextView::ScrollPageDown() {
  const std::int64_t n = static_cast<std::int64_t>(lines.size());
  if (n <= 1) {
    // Nothing to keep from the page: a whole line move, with its own
    // layout and repaint; the caller then finishes this request as usual.
    Scroll(SB_LINEDOWN);
    return;
  }
  std::int64_t k = n - scrollLines;
  if (k < 0 || k >= n) k = n - 1;
  topOffset = TopForEntry(static_cast<std::size_t>(k));
}

void TextView::ScrollPageUp() {
  // Between one line and a page, as a page down moves at most a page
  // whatever scrollLines holds.
  std::int64_t target = std::int64_t{pageLines} - scrollLines;
  if (target > pageLines) target = pageLines;
  if (target < 1) target = 1;
  if (Filtered()) {
    MoveUpFiltered(static_cast<std::uint64_t>(target));
    return;
  }
  if (wordWrap != 0) {
    MoveUpDisplayLines(static_cast<std::uint64_t>(target));
    return;
  }
  // Without word wrap a text line is a display line: up target text lines.
  for (std::int64_t moved = 0; moved < target; ++moved) {
    if (topOffset == 0) return;
    LineBreakIterator it = file.FindBreakBefore(topOffset);
    if (it.valid && (it.offset == topOffset || it.offset == topOffset - 1)) it.Previous();
    if (!it.valid) {
      topOffset = 0;
      return;
    }
    topOffset = it.offset;
  }
}

void TextView::MoveUpDisplayLines(std::uint64_t count) {
  if (topOffset == 0) return;
  std::uint64_t need = count;
  FileOffset top = 0;
  // Where the view starts: a top on a break shows the text line after it
  // from its first byte. Inside a text line longer than the stretch the
  // display lines above the top follow from the cuts before it, found
  // without the line's start (which may be gigabytes back).
  const bool onBreak = file.FindBreakAfter(topOffset, topOffset + 1).valid;
  FileOffset shownFrom = onBreak ? topOffset + 1 : topOffset;
  if (!onBreak && RowsAboveByCuts(&shownFrom, &need, &top)) {
    topOffset = top;
    return;
  }
  // The text line the top shows; from here on, it stands on the break
  // before it (when line.start > 0).
  LineBreakIterator it = file.FindBreakBefore(onBreak ? topOffset : shownFrom);
  TextLine line;
  line.start = onBreak ? topOffset + 1 : (it.valid ? it.offset + 1 : 0);
  if (shownFrom > line.start) {
    // The display lines of the top's own text line above the top. Its
    // break is looked for only a stretch past the top: RowsBefore takes the
    // end of that stretch as a bound and looks further only when the wrap
    // needs it, so a move up near the start of a text line of gigabytes
    // does not read the rest of the line.
    const FileOffset bound = file.fileSize - shownFrom > kEndSearchBytes ? shownFrom + kEndSearchBytes : file.fileSize;
    const LineBreakIterator e = file.FindBreakAfter(shownFrom, bound);
    line.end = e.valid ? e.offset : bound;
    const WrapTailResult above = RowsBefore(line, shownFrom, static_cast<std::size_t>(need));
    if (above.count >= need) {
      topOffset = TopForRow(line, above.start);
      return;
    }
    need -= above.count;
  }
  // Then every display line of each text line above, last first. The file's
  // first text line ends the walk at 0 whatever it holds, so the empty one
  // before a break at the very start, never shown, is never counted.
  for (;;) {
    if (line.start == 0) {
      topOffset = 0;
      return;
    }
    TextLine up;
    up.end = line.start - 1;
    FileOffset limit = up.end;
    if (RowsAboveByCuts(&limit, &need, &top)) {
      topOffset = top;
      return;
    }
    if (limit < up.end) {
      it = file.FindBreakBefore(limit);
    } else {
      it.Previous();
    }
    up.start = it.valid ? it.offset + 1 : 0;
    const WrapTailResult rows =
        RowsBefore(up, limit < up.end ? limit : up.end + 1, static_cast<std::size_t>(need));
    if (rows.count >= need) {
      topOffset = TopForRow(up, rows.start);
      return;
    }
    need -= rows.count;
    line = up;
  }
}

void TextView::ScrollToThumb() {
  SCROLLINFO info{};
  info.cbSize = kScrollInfoSize;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
  GetScrollInfo(hwnd, SB_VERT, &info);
  // The bar's positions are unsigned 32-bit (the range of a 2^31-byte file
  // ends at 0x80000000).
  const FileOffset fileSize = file.fileSize;
  FileOffset p = static_cast<FileOffset>(static_cast<std::uint32_t>(info.nTrackPos)) * scrollScale;
  if (p > fileSize) p = fileSize;
  const FileOffset position = p == fileSize ? fileSize - 1 : p;
  if (wordWrap != 0) {
    // Past the first stretch cut of a text line longer than the stretch:
    // the display line that holds the position, found from the cut before
    // it, without looking for either end of the line (gigabytes away).
    const FileOffset cut = CutAtOrBefore(position);
    if (cut >= 0) {
      topOffset = RowHoldingFromCut(cut, position);
      return;
    }
  }
  LineBreakIterator it = file.FindBreakBefore(position);

  if (wordWrap != 0) {
    // The text line that holds the position (a position on a break counts
    // with the text line after it). When it is longer than a page, the
    // text line above would show none of the position: the view starts at
    // the display line that holds it instead.
    TextLine line;
    line.start = it.valid ? it.offset + 1 : 0;
    if (line.start < fileSize) {
      const LineBreakIterator e = file.FindBreakAfter(line.start);
      line.end = e.valid ? e.offset : fileSize;
      if (HasMoreRowsThan(line, PageCapacity())) {
        topOffset = TopForRow(line, RowHolding(line, position < line.start ? line.start : position));
        return;
      }
    }
  }

  // The text line above the one that holds the position.
  if (!it.valid) {
    topOffset = 0;
    return;
  }
  topOffset = it.offset;
  it.Previous();
  if (it.valid) topOffset = it.offset;
}

bool TextView::FitsWithoutScrollBar() {
  const bool barShown = (GetWindowLongW(hwnd, GWL_STYLE) & WS_VSCROLL) != 0;
  // The layout just made was at that width: it says whether the file fits.
  // So does any layout without word wrap, whose lines do not depend on the
  // width.
  if (!barShown || wordWrap == 0) return !scrollBarNeeded;
  const std::int32_t wideWidth = clientWidth + host::kScrollBarWidth;
  const std::int32_t avail = ClampPixels(std::int64_t{wideWidth} - TextLeft() - bufferRight);
  ScrollBarFit& fit = scrollBarFit;
  if (!fit.known || fit.avail != avail || fit.pageLines != pageLines || fit.wordWrap != wordWrap ||
      fit.fileSize != file.fileSize) {
    // A layout of the whole file from its top at the wider width, with the
    // view's own state put back afterwards.
    const FileOffset top = topOffset;
    const FileOffset first = firstLineStart;
    const FileOffset last = lastLineEnd;
    const bool needed = scrollBarNeeded;
    std::vector<LineRange> shown;
    shown.swap(lines);
    const std::int32_t narrowWidth = clientWidth;
    clientWidth = wideWidth;
    topOffset = 0;
    // At the gutter of the page shown, which the avail above assumes.
    gutterKept = true;
    Layout(false);
    gutterKept = false;
    fit = ScrollBarFit{true, !scrollBarNeeded, avail, pageLines, wordWrap, file.fileSize};
    clientWidth = narrowWidth;
    lines.swap(shown);
    topOffset = top;
    firstLineStart = first;
    lastLineEnd = last;
    scrollBarNeeded = needed;
  }
  return fit.fits;
}

void TextView::UpdateScrollBar() {
  // Whatever sizes the window passed through, the bar follows the width
  // without it (see the top of this file); no document, no bar.
  const bool show = documentLoaded && !FitsWithoutScrollBar();
  const LONG_PTR style = GetWindowLongW(hwnd, GWL_STYLE);
  const LONG_PTR wanted = show ? (style | static_cast<LONG_PTR>(WS_VSCROLL))
                               : (style & ~static_cast<LONG_PTR>(WS_VSCROLL));
  if (wanted != style) {
    SetWindowLongW(hwnd, GWL_STYLE, wanted);
    // The frame change resizes the client area; the size handling then
    // measures, lays out and comes back here with the style already right.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  }
  if (!show) return;

  SCROLLINFO info{};
  info.cbSize = kScrollInfoSize;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = NarrowToInt32(file.fileSize / scrollScale);
  info.nPage = 0;
  // The thumb shows the first displayed byte, and sits at the bottom exactly
  // when the end of the file (or its final line break) is on screen.
  info.nPos = ShowsEndOfFile() ? info.nMax : NarrowToInt32(firstLineStart / scrollScale);
  SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
}

void TextView::OnKeyDown(WPARAM key) {
  const bool byPage = scrollMode == kScrollByPage;
  switch (key) {
    case VK_DOWN:
    case VK_RETURN:
      Scroll(byPage ? SB_PAGEDOWN : SB_LINEDOWN);
      break;
    case VK_UP:
      Scroll(byPage ? SB_PAGEUP : SB_LINEUP);
      break;
    case VK_NEXT:
    case VK_SPACE:
      Scroll(SB_PAGEDOWN);
      break;
    case VK_PRIOR:
      Scroll(SB_PAGEUP);
      break;
    case VK_HOME:
      Scroll(SB_TOP);
      break;
    case VK_END:
      Scroll(SB_BOTTOM);
      break;
    default:
      break;
  }
}

void TextView::OnMouseWheel(std::int16_t delta) { Scroll(delta < 0 ? SB_LINEDOWN : SB_LINEUP); }

void TextView::ShowAtTop(FileOffset offset) {
  if (!documentLoaded || file.fileSize <= 0) return;
  const FileOffset fileSize = file.fileSize;
  offset = std::clamp<FileOffset>(offset, 0, fileSize - 1);
  // The text line that holds offset (an offset on a break counts with the
  // text line after it, as a top on a break does).
  const LineBreakIterator it = file.FindBreakBefore(offset);
  TextLine line;
  line.start = it.valid ? it.offset + 1 : 0;
  if (line.start >= fileSize) {
    topOffset = it.offset;
  } else if (wordWrap != 0) {
    const LineBreakIterator e = file.FindBreakAfter(line.start);
    line.end = e.valid ? e.offset : fileSize;
    topOffset = TopForRow(line, RowHolding(line, std::max(offset, line.start)));
  } else {
    topOffset = TopForRow(line, line.start);
  }
  Layout(true);
  UpdateScrollBar();
  InvalidateRect(hwnd, nullptr, FALSE);
}

void TextView::SaveBookmark(const std::string& name) {
  if (name == kDefaultBookmark) {
    rememberedPosition.SaveNow();
    return;
  }
  const LONG error = StoreBookmark(name, file.path, topOffset, kAskedSaveWaitMs);
  if (error != ERROR_SUCCESS) ReportSaveFailure(hwnd, "Can't save the bookmark " + name + ".", error);
}
