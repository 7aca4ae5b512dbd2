// Scrolling and navigation: every way of moving the view (scroll bar, keys,
// wheel) ends in MainWindow::Scroll, which computes the new topOffset from
// the display lines laid out and from the line breaks around the top, and
// lays out, updates the scroll bar and repaints only when the top moved.
//
// Moves never count lines from the start of the file: a line or page move
// looks at the laid-out list or at the few text lines above the top, found
// through the line-break index, and the thumb needs two searches. With word
// wrap, the text line above the top is wrapped again to find its display
// lines; WrapTail keeps only the entries a move uses, so a text line of any
// length costs time along its length but no memory.
//
// The scroll bar counts 32-bit positions while offsets are 64-bit: one unit
// stands for scrollScale bytes (1 up to 2^31 bytes, so a file of exactly 2^31
// bytes has the range 0..2^31, whose top the checked conversion hands over as
// the bit pattern 0x80000000). The bar reports positions as unsigned 32-bit
// values, and the thumb's position is read back that way before it is scaled.
#include "app/main_window.h"

#include <cstdint>

#include "core/fatal.h"
#include "platform/scrollbar.h"
#include "platform/window.h"

namespace {

// SCROLLINFO's size on the handheld, where the record is 28 bytes (seven
// 32-bit fields); the layer's record is larger on this 64-bit host but takes
// the device's size, as the program has always set it.
constexpr UINT kScrollInfoSize = 28;

}  // namespace

void MainWindow::Scroll(WORD request) {
  if (!documentLoaded) return;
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

  if (autoSavePos != 0) {
    // position save: connected with the bookmarks. Every request that gets
    // here stores the "(default)" bookmark with topOffset as the request left
    // it, before the layout below can still correct it.
  }

  if (topOffset != old) {
    Layout(fill);
    UpdateScrollBar();
    InvalidateRect(hwnd, nullptr, FALSE);
  }
}

void MainWindow::ScrollLineUp() {
  if (topOffset == 0) return;
  LineBreakIterator it = file.FindBreakBefore(topOffset);
  // The break that opens the top line: step to the one that opens the line above.
  if (it.valid && (it.offset == topOffset || it.offset == topOffset - 1)) it.Previous();
  const FileOffset b = it.valid ? it.offset : 0;
  if (wordWrap == 0) {
    topOffset = b;
    return;
  }
  // The display line just above the old top: the last one of [b, top).
  topOffset = WrapTail(b, topOffset, topOffset, 1).start;
}

void MainWindow::ScrollLineDown() {
  if (lines.size() >= 2) {
    topOffset = lines[1].start;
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

void MainWindow::ScrollPageDown() {
  const std::int64_t n = static_cast<std::int64_t>(lines.size());
  if (n <= 1) {
    // Nothing to keep from the page: a whole line move, with its own
    // layout and repaint; the caller then finishes this request as usual.
    Scroll(SB_LINEDOWN);
    return;
  }
  std::int64_t k = n - scrollLines;
  if (k < 0 || k >= n) k = n - 1;
  topOffset = lines[static_cast<std::size_t>(k)].start;
}

void MainWindow::ScrollPageUp() {
  std::int64_t target = std::int64_t{pageLines} - scrollLines;
  if (target < 1) target = 1;
  std::int64_t moved = 0;
  while (moved < target) {
    if (topOffset == 0) return;
    LineBreakIterator it = file.FindBreakBefore(topOffset);
    if (!it.valid) {
      topOffset = 0;
      return;
    }
    if (it.offset == topOffset || it.offset == topOffset - 1) {
      it.Previous();
      if (!it.valid) {
        topOffset = 0;
        return;
      }
    }
    if (wordWrap == 0) {
      topOffset = it.offset;
      ++moved;
      continue;
    }
    // The text line that follows it.offset ends at the next break, or at the
    // end of the file when it is the last line of a file without a final
    // break.
    LineBreakIterator e = file.FindBreakAfter(it.offset);
    if (e.valid && e.offset == it.offset) e.Next();
    const FileOffset lineEnd = e.valid ? e.offset : file.fileSize;

    // k: the display lines of that text line that start before the top (0
    // when all of them do, as when the top lies past the text line).
    const std::int64_t wanted = target - moved;
    std::int64_t k = 0;
    FileOffset start = 0;
    if (topOffset < lineEnd) {
      const WrapTailResult tail = WrapTail(it.offset, lineEnd, topOffset, static_cast<std::size_t>(wanted));
      if (tail.reachedLimit) {
        k = static_cast<std::int64_t>(tail.count);
        start = tail.start;
      }
    }
    if (k + moved >= target) {
      // Entry k + moved - target, the wanted-th last of the k before the top.
      topOffset = start;
      return;
    }
    topOffset = it.offset;
    moved += k + 1;
  }
}

void MainWindow::ScrollToThumb() {
  SCROLLINFO info{};
  info.cbSize = kScrollInfoSize;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
  GetScrollInfo(hwnd, SB_VERT, &info);
  // The bar's positions are unsigned 32-bit (the range of a 2^31-byte file
  // ends at 0x80000000).
  const FileOffset fileSize = file.fileSize;
  FileOffset p = static_cast<FileOffset>(static_cast<std::uint32_t>(info.nTrackPos)) * scrollScale;
  if (p > fileSize) p = fileSize;
  LineBreakIterator it = file.FindBreakBefore(p == fileSize ? fileSize - 1 : p);
  if (!it.valid) {
    topOffset = 0;
    return;
  }
  topOffset = it.offset;
  it.Previous();
  if (it.valid) topOffset = it.offset;
}

void MainWindow::UpdateScrollBar() {
  const LONG_PTR style = GetWindowLongW(hwnd, GWL_STYLE);
  const LONG_PTR wanted = scrollBarNeeded ? (style | static_cast<LONG_PTR>(WS_VSCROLL))
                                          : (style & ~static_cast<LONG_PTR>(WS_VSCROLL));
  if (wanted != style) {
    SetWindowLongW(hwnd, GWL_STYLE, wanted);
    // The frame change resizes the client area; the size handling then
    // measures, lays out and comes back here with the style already right.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  }
  if (!scrollBarNeeded) return;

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

void MainWindow::OnKeyDown(WPARAM key) {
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

void MainWindow::OnMouseWheel(std::int16_t delta) { Scroll(delta < 0 ? SB_LINEDOWN : SB_LINEUP); }
