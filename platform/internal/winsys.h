// What the window system offers the services above it (the controls, the
// automation) and the display backends. Not part of the platform's
// interface.
//
// Every window has its own Surface as large as its window rectangle; the
// client area lies at ClientOffset inside it. The screen is composed from the
// surfaces of the visible windows in z-order (top-level windows bottom to top,
// each followed by its children), each clipped to its parent's client area.
// Drawing marks the drawn part dirty; the dirty parts are composed and
// presented to the display before the thread sleeps.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/internal/gdi_internal.h"
#include "platform/internal/surface.h"
#include "platform/win_types.h"

namespace host {

// Where a device context of a window draws.
struct DrawTarget {
  Surface* surface = nullptr;  // the window's own surface
  POINT origin{};              // surface position of the context's (0, 0)
  RECT clip{};                 // surface rectangle drawing is limited to
};

// The client area (client true) or the whole window (non-client parts such
// as the scroll bar included). False for a window that does not exist.
bool WindowDrawTarget(HWND hwnd, bool client, DrawTarget* target);

// The surface rectangle of hwnd was drawn; compose and present it.
void SurfaceChanged(HWND hwnd, const RECT& surfaceRect);

// The device context for one WM_PAINT of hwnd's client area. Text drawn
// through it is recorded; ReleasePaintDC keeps the record as the window's
// last paint.
HDC CreatePaintDC(HWND hwnd);
void ReleasePaintDC(HWND hwnd, HDC dc);

// A device context of the whole window (non-client parts included), for the
// layer's own drawing of the scroll bar.
HDC CreateWindowDC(HWND hwnd);

// Text of the last completed paint of hwnd, one entry per distinct y, in y order.
std::vector<PaintedRow> LastPaintRows(HWND hwnd);
// The font selected into hwnd's last paint context when it drew text (or, if
// it drew none, the last one selected).
FontReport LastPaintFont(HWND hwnd);

// The screen as composed, for screenshots (0x00RRGGBB).
const Surface& ScreenSurface();
int ScreenWidth();
int ScreenHeight();

// Non-client geometry: the window rectangle's part right of the client area
// that the WS_VSCROLL bar takes, in window coordinates (left/top 0 at the
// window's top-left corner). Empty when the style is not set.
RECT VerticalScrollBarRect(HWND hwnd);

// Asks for the non-client parts (the scroll bar) to be drawn again.
void InvalidateNonClient(HWND hwnd);

// Screen layout roles that the window system keeps when the screen changes
// size: a window above the menu bar fills the screen less the menu bar; the
// menu bar fills the bottom kMenuBarHeight pixels.
enum class ScreenRole { None, AboveMenuBar, MenuBar };
void SetScreenRole(HWND hwnd, ScreenRole role);

// Runs a modal loop for `modal` until done() is true or WM_QUIT arrives
// (which is posted again for the outer loop). While it runs, mouse input
// outside `modal` and its children goes nowhere unless the capture is set,
// and the script commands ok / cancel / choose address this window.
void RunModalLoop(HWND modal, const std::function<bool()>& done);
// The innermost modal window, or null.
HWND TopModal();

// The window's class name and whether it is one of the layer's own windows
// (controls, menu bar, popup menus, boxes, dialogs).
std::string WindowClassName(HWND hwnd);
void MarkLayerWindow(HWND hwnd);

// The first top-level window the program itself created: its title is the
// display window's title, and its last paint is what `dump` reports as rows.
HWND ProgramMainWindow();

// What the `dump` reports of a window.
struct WindowFacts {
  std::string className;  // UTF-8
  std::string text;       // the window text, UTF-8
  RECT screenRect{};      // window rectangle, screen coordinates
  bool shown = false;     // visible with all its parents
  int clientWidth = 0;
  int clientHeight = 0;
};
// False for a window that does not exist.
bool DescribeWindow(HWND hwnd, WindowFacts* facts);

// True when hwnd is root or one of its child windows at any depth: the tree
// of WS_CHILD parents only (windows that root owns are not in it).
bool IsInChildTree(HWND hwnd, HWND root);

// Where the pointer was last seen, screen coordinates.
POINT PointerPosition();
// The character a key types with these modifiers (kMod*) on the layer's
// keyboard: letters, digits and the space bar; 0 for every other key.
WCHAR CharacterOfKey(WORD key, unsigned modifiers);

// All windows, top-level first in z-order, each followed by its descendants.
std::vector<HWND> AllWindows();

// Virtual or real clock of the display, milliseconds.
DWORD NowMs();

}  // namespace host
