// Points and rectangles of the controls in the coordinates the window
// system gives them. The rectangle arithmetic itself is the layer's
// (platform/internal/rect.h).
#pragma once

#include "platform/internal/rect.h"
#include "platform/win_types.h"
#include "platform/window.h"

namespace host {

// The client point of a mouse message (signed 16-bit coordinates, so that a
// point left of or above a window that holds the capture stays negative).
inline POINT PointFromLParam(LPARAM lParam) {
  return POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
               static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)))};
}

// r, given in hwnd's client coordinates, on the screen.
inline RECT ClientRectToScreen(HWND hwnd, const RECT& r) {
  POINT topLeft{r.left, r.top};
  POINT bottomRight{r.right, r.bottom};
  ClientToScreen(hwnd, &topLeft);
  ClientToScreen(hwnd, &bottomRight);
  return RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

}  // namespace host
