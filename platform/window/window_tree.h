// The window records of the window system and the tree they form.
//
// A window handle is an opaque, even number that is never handed out twice
// in a run; the record behind it lives in one table. Records point at each
// other only by handle, so that a window procedure that destroys windows in
// the middle of a message cannot leave another part of the layer holding a
// dangling record: every caller looks the handle up again after any call
// into a window procedure.
//
// Geometry follows the platform: a top-level window's rectangle is in screen
// coordinates, a child's in its parent's client coordinates. The client area
// starts at the window's top-left corner; the only non-client part is the
// vertical scroll bar, host::kScrollBarWidth pixels along the right edge
// while the window's frame has it (the WS_VSCROLL style as of the last
// creation or SWP_FRAMECHANGED).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/internal/rect.h"
#include "platform/internal/surface.h"
#include "platform/internal/winsys.h"
#include "platform/window.h"

namespace host {

struct WindowClass {
  std::u16string name;         // as registered; compared without regard to case
  ATOM atom = 0;
  UINT style = 0;              // CS_ flags
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HBRUSH background = nullptr;
  bool layer = false;          // registered by the layer's own controls
};

struct WindowRecord {
  HWND hwnd = nullptr;
  const WindowClass* windowClass = nullptr;  // classes are never unregistered
  HWND parent = nullptr;       // WS_CHILD windows: the parent
  HWND owner = nullptr;        // top-level windows created with a parent: their owner
  std::vector<HWND> children;  // bottom to top
  RECT rect{};                 // window rectangle (parent client or screen coordinates)
  DWORD style = 0;
  DWORD exStyle = 0;
  bool frameScrollBar = false; // the frame has the vertical scroll bar
  LONG_PTR userData = 0;
  LONG_PTR id = 0;             // child identifier (the hMenu of a child)
  WNDPROC proc = nullptr;
  std::u16string text;
  Surface surface;             // the window rectangle's pixels
  RECT update{};               // client coordinates; empty when nothing is to be painted
  bool erase = false;          // the update region wants its background erased
  bool nonClientInvalid = false;
  bool layer = false;          // one of the layer's own windows
  bool destroying = false;     // DestroyWindow has started on it
  ScreenRole role = ScreenRole::None;
  std::uint64_t serial = 0;    // creation order
};

// Classes.
WindowClass* FindClass(LPCWSTR nameOrAtom);
WindowClass* AddClass(const WNDCLASSW& wc);  // null when the name is taken
// Classes registered from now on belong to the layer (the controls' start).
void SetRegisteringLayerClasses(bool layer);

// Records.
WindowRecord* FindRecord(HWND hwnd);  // null for no window (or a destroyed one)
WindowRecord* NewRecord();            // with a fresh handle, not yet in the tree
void DeleteRecord(HWND hwnd);         // must already be out of the tree
std::size_t RecordCount();

// The tree.
const std::vector<HWND>& TopLevelWindows();  // bottom to top
void InsertIntoTree(WindowRecord* w);        // on top of its siblings (below topmost windows)
void RemoveFromTree(WindowRecord* w);
// Moves a top-level window, with the windows it owns, to the top of the
// z-order (below topmost windows unless it is topmost itself); a child to
// the top of its siblings.
void BringToTop(WindowRecord* w);
// Places w right below sibling (the platform's insert-after window).
void PlaceBelow(WindowRecord* w, HWND sibling);
// hwnd and its descendants, parents first.
void CollectSubtree(HWND hwnd, std::vector<HWND>* out);
HWND TopLevelOf(HWND hwnd);
// Top-level windows owned (directly or not) by hwnd.
std::vector<HWND> OwnedWindows(HWND hwnd);

// Geometry.
int ClientWidth(const WindowRecord& w);
int ClientHeight(const WindowRecord& w);
POINT ClientOriginOnScreen(const WindowRecord& w);
RECT WindowRectOnScreen(const WindowRecord& w);
// Visible with all its parents, and not being destroyed.
bool IsShown(const WindowRecord& w);
// The part of the screen the window may show: its rectangle clipped to the
// client areas of its parents and to the screen.
RECT VisibleScreenRect(const WindowRecord& w);
// The deepest shown window at the screen point; disabled children pass the
// point to their parent; null over nothing or a disabled top-level window.
HWND WindowAtPoint(POINT screen);

}  // namespace host
