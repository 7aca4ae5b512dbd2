// The scrolling of a list window of the layer: which row is at the top, the
// window's WS_VSCROLL bar, and the bar's and the wheel's messages.
//
// A popup list and the Open dialog's list both scroll through this, so they
// scroll the same way. The scroller keeps only the top row and the bar; the
// lists keep their rows, so each can draw and hit its rows in its own way
// while the bar, the wheel and the scrolling into view behave the same.
#pragma once

#include "platform/win_types.h"

namespace host {

// The frame around a list window's rows, in pixels.
constexpr int kListFrame = 1;

// Rows (kept at one height for this purpose) stand inside a kListFrame
// frame. A list that does not scroll holds all its rows and stays at its
// first one.
class ListScroller {
 public:
  // The list's window; null until it exists (nothing is set or drawn then).
  void SetWindow(HWND window) { window_ = window; }
  HWND window() const { return window_; }
  // Rows rowHeight pixels high.
  void SetRowHeight(int rowHeight);
  // The window has the bar (otherwise all rows fit in it).
  void SetScrolls(bool scrolls) { scrolls_ = scrolls; }
  // A new set of count rows, shown from the first; the bar follows.
  void Reset(int count);

  int top() const { return top_; }
  int rowHeight() const { return rowHeight_; }
  bool scrolls() const { return scrolls_; }
  // Whole rows the frame holds, at least one.
  int VisibleRows() const;
  int MaxTop() const;

  // Puts row top (kept in range) at the top; the bar follows and the window
  // is repainted.
  void ScrollTo(int top);
  // Scrolls as little as needed to show row i (a list that does not scroll
  // shows every row).
  void EnsureVisible(int i);
  void UpdateScrollBar() const;
  // WM_VSCROLL and WM_MOUSEWHEEL of the window; false for other messages.
  bool HandleScrollMessage(UINT message, WPARAM wParam);

  // White background and the frame; no right edge where the bar stands.
  void PaintFrame(HDC dc) const;

 private:
  HWND window_ = nullptr;
  int count_ = 0;
  int top_ = 0;
  int rowHeight_ = 16;
  bool scrolls_ = false;
};

}  // namespace host
