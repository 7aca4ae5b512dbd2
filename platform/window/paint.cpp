// Painting: update regions, BeginPaint / EndPaint, the windows' surfaces and
// their composition into the screen.
//
// Every window draws only into its own surface, as large as its window
// rectangle, so drawing a parent never touches its children and windows are
// clipped from one another for free. The screen is composed from the shown
// windows' surfaces in z-order (top-level windows bottom to top, each
// followed by its descendants), each clipped to its parents' client areas.
// Composition is lazy: drawing, moving, showing and hiding only mark screen
// rectangles dirty, and the dirty parts are composed and presented once,
// when the message loop is about to sleep (or a screenshot is taken).
//
// An update region is kept as its bounding rectangle in client coordinates;
// the program always invalidates whole client areas, and painting a little
// more than was asked is harmless where painting less would not be.
#include "platform/window.h"

#include <algorithm>
#include <vector>

#include "platform/errors.h"
#include "platform/internal/display.h"
#include "platform/internal/gdi_internal.h"
#include "platform/internal/winsys.h"
#include "platform/window/window_tree.h"
#include "platform/window/winsys_private.h"

namespace host {
namespace {

// A surface side is never larger than this; what lies beyond is clipped.
constexpr int kMaxSurfaceSide = 8192;
constexpr std::uint32_t kDesktopColor = 0x00FFFFFF;
constexpr std::size_t kMaxDirtyRects = 8;

struct Painting {
  Surface screen;
  std::vector<RECT> dirty;  // screen rectangles not composed yet
  RECT presentBox{};        // composed, not presented yet
  bool paintMaybePending = false;
};

Painting& ScreenPainting() {
  static Painting painting;
  return painting;
}

void SetSurfaceSize(Surface* s, int width, int height, std::uint32_t fill) {
  s->Resize(std::clamp(width, 0, kMaxSurfaceSide), std::clamp(height, 0, kMaxSurfaceSide), fill);
}

RECT ScreenBounds() { return RECT{0, 0, ScreenPainting().screen.width, ScreenPainting().screen.height}; }

void Compose(const RECT& area) {
  Surface& screen = ScreenPainting().screen;
  for (int y = area.top; y < area.bottom; ++y) std::fill_n(screen.Row(y) + area.left, area.right - area.left, kDesktopColor);
  for (HWND h : AllWindows()) {
    WindowRecord* w = FindRecord(h);
    if (!w || !IsShown(*w)) continue;
    RECT visible = Intersect(VisibleScreenRect(*w), area);
    if (IsEmpty(visible)) continue;
    RECT onScreen = WindowRectOnScreen(*w);
    int sx = visible.left - onScreen.left;
    int count = std::min(visible.right - visible.left, w->surface.width - sx);
    if (count <= 0) continue;
    for (int y = visible.top; y < visible.bottom; ++y) {
      int sy = y - onScreen.top;
      if (sy >= w->surface.height) break;
      std::copy_n(w->surface.Row(sy) + sx, count, screen.Row(y) + visible.left);
    }
  }
}

void ComposePending() {
  FlushDrawing();
  Painting& p = ScreenPainting();
  for (const RECT& r : p.dirty) {
    Compose(r);
    p.presentBox = Union(p.presentBox, r);
  }
  p.dirty.clear();
}

}  // namespace

void MarkScreenDirty(const RECT& screenRect) {
  Painting& p = ScreenPainting();
  RECT r = Intersect(screenRect, ScreenBounds());
  if (IsEmpty(r)) return;
  // Merge with every rectangle it touches; too many pieces become one.
  bool merged = true;
  while (merged) {
    merged = false;
    for (auto it = p.dirty.begin(); it != p.dirty.end(); ++it) {
      RECT grown{it->left - 1, it->top - 1, it->right + 1, it->bottom + 1};
      if (!IsEmpty(Intersect(grown, r))) {
        r = Union(r, *it);
        p.dirty.erase(it);
        merged = true;
        break;
      }
    }
  }
  p.dirty.push_back(r);
  if (p.dirty.size() > kMaxDirtyRects) {
    RECT all{};
    for (const RECT& d : p.dirty) all = Union(all, d);
    p.dirty.assign(1, all);
  }
}

void MarkWindowAreaDirty(const WindowRecord& w) { MarkScreenDirty(VisibleScreenRect(w)); }

void InvalidateClient(WindowRecord* w, const RECT* rect, bool erase) {
  RECT client{0, 0, ClientWidth(*w), ClientHeight(*w)};
  RECT r = rect ? Intersect(*rect, client) : client;
  if (IsEmpty(r)) return;
  w->update = Union(w->update, r);
  w->erase = w->erase || erase;
  ScreenPainting().paintMaybePending = true;
}

void ResizeSurface(WindowRecord* w) {
  SetSurfaceSize(&w->surface, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top, kDesktopColor);
}

void ResizeScreenSurface(int width, int height) {
  SetSurfaceSize(&ScreenPainting().screen, width, height, kDesktopColor);
  ScreenPainting().presentBox = RECT{};
  ScreenPainting().dirty.clear();
  MarkScreenDirty(ScreenBounds());
}

void PresentDirty() {
  // Nobody looks at a headless screen between screenshots: it is composed
  // when it is read.
  if (CurrentDisplay().Headless()) return;
  ComposePending();
  Painting& p = ScreenPainting();
  if (IsEmpty(p.presentBox)) return;
  RECT box = p.presentBox;
  p.presentBox = RECT{};
  CurrentDisplay().Present(p.screen, box);
}

bool TakePaintMessage(const MessageFilter& filter, MSG* msg) {
  Painting& p = ScreenPainting();
  if (!p.paintMaybePending) return false;
  bool anyWindow = !filter.hwnd && filter.min == 0 && filter.max == 0;
  for (;;) {
    bool again = false;
    for (HWND h : AllWindows()) {
      WindowRecord* w = FindRecord(h);
      if (!w || !IsShown(*w) || !filter.Matches(h, WM_PAINT)) continue;
      if (!IsEmpty(w->update)) {
        *msg = MSG{};
        msg->hwnd = h;
        msg->message = WM_PAINT;
        msg->time = NowMs();
        msg->pt = PointerPosition();
        return true;
      }
      if (w->nonClientInvalid) {
        w->nonClientInvalid = false;
        if (w->frameScrollBar) {
          CallProcedure(h, WM_NCPAINT, 1, 0);
          again = true;  // the procedure may have changed the tree
          break;
        }
      }
    }
    if (!again) break;
  }
  if (anyWindow) p.paintMaybePending = false;
  return false;
}

bool WindowDrawTarget(HWND hwnd, bool client, DrawTarget* target) {
  WindowRecord* w = FindRecord(hwnd);
  if (!w || !target) return false;
  target->surface = &w->surface;
  target->origin = POINT{0, 0};
  RECT bounds{0, 0, w->surface.width, w->surface.height};
  target->clip = client ? Intersect(RECT{0, 0, ClientWidth(*w), ClientHeight(*w)}, bounds) : bounds;
  return true;
}

void SurfaceChanged(HWND hwnd, const RECT& surfaceRect) {
  WindowRecord* w = FindRecord(hwnd);
  if (!w || !IsShown(*w)) return;
  RECT r = Intersect(surfaceRect, RECT{0, 0, w->surface.width, w->surface.height});
  if (IsEmpty(r)) return;
  RECT onScreen = WindowRectOnScreen(*w);
  MarkScreenDirty(Intersect(Offset(r, onScreen.left, onScreen.top), VisibleScreenRect(*w)));
}

void InvalidateNonClient(HWND hwnd) {
  if (WindowRecord* w = FindRecord(hwnd)) {
    w->nonClientInvalid = true;
    ScreenPainting().paintMaybePending = true;
  }
}

const Surface& ScreenSurface() {
  EnsureWindowSystem();
  ComposePending();
  return ScreenPainting().screen;
}

int ScreenWidth() {
  EnsureWindowSystem();
  return ScreenPainting().screen.width;
}

int ScreenHeight() {
  EnsureWindowSystem();
  return ScreenPainting().screen.height;
}

}  // namespace host

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  host::EnsureWindowSystem();
  if (!hwnd) {
    for (HWND h : host::AllWindows()) {
      host::WindowRecord* w = host::FindRecord(h);
      host::InvalidateClient(w, nullptr, erase != FALSE);
      host::InvalidateNonClient(h);
    }
    return TRUE;
  }
  host::WindowRecord* w = host::FindRecord(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  host::InvalidateClient(w, rect, erase != FALSE);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  host::WindowRecord* w = host::FindRecord(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RECT& u = w->update;
  if (!rect || host::SameRect(host::Intersect(*rect, u), u)) {
    u = RECT{};
    w->erase = false;
    return TRUE;
  }
  // Only what leaves a rectangle can be taken off the bounding rectangle.
  const RECT& v = *rect;
  if (v.left <= u.left && v.right >= u.right) {
    if (v.top <= u.top && v.bottom > u.top) u.top = v.bottom;
    else if (v.bottom >= u.bottom && v.top < u.bottom) u.bottom = v.top;
  } else if (v.top <= u.top && v.bottom >= u.bottom) {
    if (v.left <= u.left && v.right > u.left) u.left = v.right;
    else if (v.right >= u.right && v.left < u.right) u.right = v.left;
  }
  if (host::IsEmpty(u)) u = RECT{};
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  host::WindowRecord* w = host::FindRecord(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (host::IsShown(*w) && !host::IsEmpty(w->update)) host::CallProcedure(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  host::WindowRecord* w = host::FindRecord(hwnd);
  if (!w || !paint) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (w->nonClientInvalid) {
    w->nonClientInvalid = false;
    if (w->frameScrollBar) {
      host::CallProcedure(hwnd, WM_NCPAINT, 1, 0);
      if (!(w = host::FindRecord(hwnd))) return nullptr;
    }
  }
  *paint = PAINTSTRUCT{};
  paint->rcPaint = host::IsEmpty(w->update) ? RECT{} : w->update;
  bool erase = w->erase;
  w->update = RECT{};
  w->erase = false;
  HDC dc = host::CreatePaintDC(hwnd);
  paint->hdc = dc;
  if (erase && dc) paint->fErase = host::CallProcedure(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (!paint || !paint->hdc) return FALSE;
  host::ReleasePaintDC(hwnd, paint->hdc);
  return TRUE;
}
