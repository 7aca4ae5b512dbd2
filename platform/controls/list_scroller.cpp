// The list scroller: the top row, the bar's range and position, and the
// requests of the bar and the wheel turned into a new top row.
#include "platform/controls/list_scroller.h"

#include <algorithm>

#include "platform/controls/control_drawing.h"
#include "platform/scrollbar.h"
#include "platform/window.h"

namespace host {

// Keeps the top row between 0 and MaxTop and mirrors it in the window's vertical scroll bar. Bar
// requests, the wheel and EnsureVisible end in ScrollTo, which clamps, stores, updates the bar and
// invalidates the window. Reset returns to row 0 and updates the bar without invalidating. Row
// height is held at 1 or more because VisibleRows divides by it.
void ListScroller::SetRowHeight(int rowHeight) { rowHeight_ = std::max(1, rowHeight); }

void ListScroller::Reset(int count) {
  count_ = std::max(0, count);
  top_ = 0;
  UpdateScrollBar();
}

int ListScroller::VisibleRows() const {
  RECT client{};
  if (window_ != nullptr) GetClientRect(window_, &client);
  // Whole rows only: 100 pixels between the frame lines and rows of 16 give 6. The minimum of 1
  // keeps paging moving in a tiny or absent window.
  return std::max(1, static_cast<int>(client.bottom - 2 * kListFrame) / rowHeight_);
}

int ListScroller::MaxTop() const { return scrolls_ ? std::max(0, count_ - VisibleRows()) : 0; }

void ListScroller::ScrollTo(int top) {
  top = std::clamp(top, 0, MaxTop());
  if (top == top_) return;
  top_ = top;
  UpdateScrollBar();
  if (window_ != nullptr) InvalidateRect(window_, nullptr, FALSE);
}

void ListScroller::EnsureVisible(int i) {
  if (!scrolls_ || i < 0) return;
  if (i < top_) {
    ScrollTo(i);
  } else if (i >= top_ + VisibleRows()) {
    // Makes i the last whole row: with 6 visible, i = 8 gives top 3, showing rows 3 to 8.
    ScrollTo(i - VisibleRows() + 1);
  }
}

void ListScroller::UpdateScrollBar() const {
  if (!scrolls_ || window_ == nullptr) return;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  // nMax is the last row's index, so 20 rows with a page of 6 let the bar reach 19 - 6 + 1 = 14,
  // the same as MaxTop.
  info.nMax = std::max(0, count_ - 1);
  info.nPage = static_cast<UINT>(VisibleRows());
  info.nPos = top_;
  SetScrollInfo(window_, SB_VERT, &info, TRUE);
}

bool ListScroller::HandleScrollMessage(UINT message, WPARAM wParam) {
  if (message == WM_MOUSEWHEEL) {
    // Three rows a notch, at least one row for a part of a notch; a turn of
    // no distance moves nothing.
    int delta = static_cast<SHORT>(HIWORD(wParam));
    if (delta == 0) return true;
    int rows = delta / WHEEL_DELTA * 3;
    if (rows == 0) rows = delta > 0 ? 1 : -1;
    ScrollTo(top_ - rows);
    return true;
  }
  if (message != WM_VSCROLL) return false;
  switch (LOWORD(wParam)) {
    case SB_LINEUP: ScrollTo(top_ - 1); break;
    case SB_LINEDOWN: ScrollTo(top_ + 1); break;
    case SB_PAGEUP: ScrollTo(top_ - VisibleRows()); break;
    case SB_PAGEDOWN: ScrollTo(top_ + VisibleRows()); break;
    case SB_TOP: ScrollTo(0); break;
    case SB_BOTTOM: ScrollTo(MaxTop()); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO info{};
      info.cbSize = sizeof(info);
      // The message itself carries only 16 bits of thumb position; nTrackPos has the full value.
      info.fMask = SIF_TRACKPOS;
      if (window_ != nullptr && GetScrollInfo(window_, SB_VERT, &info)) ScrollTo(info.nTrackPos);
      break;
    }
    default: break;
  }
  return true;
}

void ListScroller::PaintFrame(HDC dc) const {
  RECT client{};
  if (window_ != nullptr) GetClientRect(window_, &client);
  FillBox(dc, client, false);
  FillBox(dc, RECT{0, 0, client.right, kListFrame}, true);
  FillBox(dc, RECT{0, client.bottom - kListFrame, client.right, client.bottom}, true);
  FillBox(dc, RECT{0, 0, kListFrame, client.bottom}, true);
  if (!scrolls_) FillBox(dc, RECT{client.right - kListFrame, 0, client.right, client.bottom}, true);
}

}  // namespace host
