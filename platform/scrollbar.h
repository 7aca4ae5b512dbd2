// The vertical scroll bar of windows with the WS_VSCROLL style.
//
// The bar is drawn in the window's non-client area along its right edge and
// takes host::kScrollBarWidth pixels from the client area while the style is
// set. Its arrows and page areas send WM_VSCROLL with SB_LINEUP, SB_LINEDOWN,
// SB_PAGEUP and SB_PAGEDOWN; dragging the thumb sends SB_THUMBTRACK, and the
// release SB_THUMBPOSITION followed by SB_ENDSCROLL.
#pragma once

#include "platform/win_types.h"

namespace host {
constexpr int kScrollBarWidth = 13;  // pixels taken from the client area
}

constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;

constexpr WORD SB_LINEUP = 0;
constexpr WORD SB_LINEDOWN = 1;
constexpr WORD SB_PAGEUP = 2;
constexpr WORD SB_PAGEDOWN = 3;
constexpr WORD SB_THUMBPOSITION = 4;
constexpr WORD SB_THUMBTRACK = 5;
constexpr WORD SB_TOP = 6;
constexpr WORD SB_BOTTOM = 7;
constexpr WORD SB_ENDSCROLL = 8;

constexpr UINT SIF_RANGE = 0x0001;
constexpr UINT SIF_PAGE = 0x0002;
constexpr UINT SIF_POS = 0x0004;
constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
constexpr UINT SIF_TRACKPOS = 0x0010;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

struct SCROLLINFO {
  UINT cbSize;    // 28 as the program sets it (the device's size)
  UINT fMask;     // SIF_ fields to set or get
  int nMin;       // first position
  int nMax;       // last position
  UINT nPage;     // page size, 0 for none
  int nPos;       // thumb position
  int nTrackPos;  // thumb position while dragging (get only)
};

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
