// Window classes, creation and destruction, default processing, window
// longs, position and size, visibility, texts and look-ups.
//
// The calls keep the platform's order of messages because the program's
// window procedures depend on it:
//   CreateWindowExW: WM_CREATE (a result of -1 destroys the window and the
//   call returns null), then WM_SIZE with the client size and WM_MOVE, then,
//   for WS_VISIBLE, WM_SHOWWINDOW and, for the program's top-level window,
//   WM_ACTIVATE; the window starts with its whole client area invalid.
//   DestroyWindow: windows it owns go first; then WM_DESTROY to the window
//   and after it to each descendant, parents first, so that children still
//   exist while their parent handles WM_DESTROY; then the records are freed,
//   children before parents.
//   SetWindowPos / MoveWindow: WM_SIZE when the client size changed, then
//   WM_MOVE when the position changed. A change of WS_VSCROLL made with
//   SetWindowLongW reaches the geometry only with SWP_FRAMECHANGED.
// Nothing here keeps a record pointer across a call into a window procedure:
// the procedure may have destroyed the window.
#include "platform/window.h"

#include <algorithm>
#include <cstring>

#include "platform/errors.h"
#include "platform/gdi.h"
#include "platform/internal/display.h"
#include "platform/scrollbar.h"
#include "platform/internal/winsys.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "platform/window/window_tree.h"
#include "platform/window/winsys_private.h"

using host::FindRecord;
using host::WindowRecord;

namespace {

// Calls that must report a bad handle look it up here, so the last error is set in one place.
// Look-ups for which a missing window is an ordinary answer, such as IsWindow, use FindRecord and
// leave the last error alone.
WindowRecord* Checked(HWND hwnd) {
  WindowRecord* w = FindRecord(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Each coordinate keeps only its low 16 bits, x in the low word and y in the high one. A position
// of -1 travels as 0xFFFF, so a WM_MOVE handler must read the words as signed.
LPARAM PackPoint(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// Frees the records of hwnd's subtree, children first.
void FreeWindow(HWND hwnd) {
  WindowRecord* w = FindRecord(hwnd);
  if (!w) return;
  // A copy, because each recursive call takes its child out of the tree while this loop is still
  // running.
  std::vector<HWND> children = w->children;
  for (HWND child : children) FreeWindow(child);
  host::KillWindowTimers(hwnd);
  host::ForgetWindowPaint(hwnd);
  host::NotifyWindowGone(hwnd);
  host::DropPostedMessages(hwnd);
  w = FindRecord(hwnd);
  if (!w) return;
  // The same test as for PublishClass in CreateWindowExW. It, the name and the class pointer are
  // read now because the record is gone after DeleteRecord.
  bool published = !w->parent && !w->layer;
  std::u16string className = w->windowClass->name;
  const host::WindowClass* cls = w->windowClass;
  host::RemoveFromTree(w);
  host::DeleteRecord(hwnd);
  if (published) {
    // The class stays published while another live top-level window uses it. With two such
    // windows, freeing the first changes nothing and freeing the second withdraws the name.
    bool another = false;
    for (HWND top : host::TopLevelWindows()) {
      WindowRecord* t = FindRecord(top);
      if (t && t->windowClass == cls && !t->layer && !t->destroying) another = true;
    }
    if (!another) host::UnpublishClass(className);
  }
}

// Invalidation after the window rectangle changed from old to the present one.
void InvalidateAfterGeometryChange(WindowRecord* w, int oldClientWidth, int oldClientHeight, bool frameChanged) {
  // The caller has already stored the new rectangle and frame state, so these are the new client
  // sizes to compare with the old ones passed in.
  int width = host::ClientWidth(*w);
  int height = host::ClientHeight(*w);
  UINT classStyle = w->windowClass->style;
  bool whole = ((classStyle & CS_HREDRAW) && width != oldClientWidth) ||
               ((classStyle & CS_VREDRAW) && height != oldClientHeight);
  if (whole) {
    host::InvalidateClient(w, nullptr, true);
  } else {
    // Without a full redraw only the gained area becomes invalid. Growing from 100x80 to 120x90
    // gives the strips (100,0)-(120,90) and (0,80)-(120,90), which overlap in the corner;
    // shrinking gives none.
    if (width > oldClientWidth) {
      RECT strip{oldClientWidth, 0, width, height};
      host::InvalidateClient(w, &strip, true);
    }
    if (height > oldClientHeight) {
      RECT strip{0, oldClientHeight, width, height};
      host::InvalidateClient(w, &strip, true);
    }
  }
  if (frameChanged || width != oldClientWidth || height != oldClientHeight) host::InvalidateNonClient(w->hwnd);
}

// Places a window that has a role by the present screen size. It goes through SetWindowPos so that
// the window gets WM_SIZE and WM_MOVE like after any other move. If the bar were 20 high on a
// screen of 320, the upper window would take rows 0 to 299 and the bar 300 to 319.
void ApplyScreenRole(HWND hwnd) {
  WindowRecord* w = FindRecord(hwnd);
  if (!w) return;
  int sw = host::ScreenWidth();
  int sh = host::ScreenHeight();
  // Limited to the screen height so that sh - bar cannot become negative on a very low screen.
  int bar = std::min(host::kMenuBarHeight, sh);
  switch (w->role) {
    case host::ScreenRole::AboveMenuBar:
      SetWindowPos(hwnd, nullptr, 0, 0, sw, sh - bar, SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    case host::ScreenRole::MenuBar:
      SetWindowPos(hwnd, nullptr, 0, sh - bar, sw, bar, SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    case host::ScreenRole::None:
      break;
  }
}

// Negative sizes become 0, so a rectangle never has its right or bottom edge before its left or
// top one. This also catches a default width for a window placed beyond the right screen edge.
int ResolveSize(int value) { return value > 0 ? value : 0; }

// The parts of default processing that the controls above carry out.
void PaintScrollBar(HWND hwnd) {
  // The hook may be unset; the scroll bar is then simply not painted.
  if (const auto paint = host::Controls().paintScrollBar) paint(hwnd);
}

void OpenMenuBar(HWND hwnd, WORD key) {
  if (const auto open = host::Controls().menuBarKey) open(hwnd, key);
}

}  // namespace

namespace host {

// Changes visibility and sends WM_SHOWWINDOW only when the window's own WS_VISIBLE bit really
// changes. A request to show a window that is already visible sends no such message but can still
// activate it.
void SetShown(HWND hwnd, bool show, bool activate) {
  WindowRecord* w = FindRecord(hwnd);
  if (!w) return;
  bool visible = (w->style & WS_VISIBLE) != 0;
  if (show && !visible) {
    // Set before the message, so that the handler already finds the window visible.
    w->style |= WS_VISIBLE;
    CallProcedure(hwnd, WM_SHOWWINDOW, TRUE, 0);
    std::vector<HWND> subtree;
    CollectSubtree(hwnd, &subtree);
    for (HWND h : subtree) {
      // The handles were collected beforehand, so each is looked up again before its record is
      // used.
      if (WindowRecord* s = FindRecord(h)) {
        InvalidateClient(s, nullptr, true);
        InvalidateNonClient(h);
      }
    }
    if ((w = FindRecord(hwnd)) != nullptr) MarkWindowAreaDirty(*w);
  } else if (!show && visible) {
    // Marked while the window still counts as visible; afterwards the style bit is cleared, and
    // only then does the procedure hear of it.
    MarkWindowAreaDirty(*w);
    w->style &= ~WS_VISIBLE;
    CallProcedure(hwnd, WM_SHOWWINDOW, FALSE, 0);
    WindowLeaving(hwnd, false);
    return;
  }
  // The show message may have destroyed the window, so the earlier pointer is not used for the
  // activation test. Child windows and layer windows are never activated from here.
  w = FindRecord(hwnd);
  if (show && activate && w && !w->parent && !w->layer) ActivateWindow(hwnd);
}

// Without a main window the display keeps the title it has.
void SetTitleFromMainWindow() {
  WindowRecord* main = FindRecord(ProgramMainWindow());
  if (main) CurrentDisplay().SetTitle(ToDisplayUtf8(main->text));
}

void SetScreenRole(HWND hwnd, ScreenRole role) {
  WindowRecord* w = FindRecord(hwnd);
  if (!w) return;
  // Remembered in the record because ResizeScreen applies the role again after each change of
  // size. Setting the role None leaves the window where it is.
  w->role = role;
  ApplyScreenRole(hwnd);
}

void ResizeScreen(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  // An unchanged size ends here, so no window receives messages for it.
  if (width == ScreenWidth() && height == ScreenHeight()) return;
  // The surface comes first because ApplyScreenRole reads the screen size anew for each window.
  ResizeScreenSurface(width, height);
  CurrentDisplay().ScreenResized(width, height);
  // A copy, since repositioning calls window procedures, which may create or destroy top-level
  // windows during the loop.
  std::vector<HWND> tops = TopLevelWindows();
  for (HWND top : tops) ApplyScreenRole(top);
}

std::string WindowClassName(HWND hwnd) {
  WindowRecord* w = FindRecord(hwnd);
  return w ? ToUtf8(w->windowClass->name) : std::string();
}

void MarkLayerWindow(HWND hwnd) {
  // From then on the window is passed over when the main window is chosen, is not activated by
  // SetShown and does not count as a user of a published class.
  if (WindowRecord* w = FindRecord(hwnd)) w->layer = true;
}

// Chosen afresh at each call as the window with the lowest serial, whatever the stacking order.
// With serials 3 and 7 the answer is 3; as soon as 3 is marked as being destroyed it is 7.
HWND ProgramMainWindow() {
  WindowRecord* best = nullptr;
  for (HWND top : TopLevelWindows()) {
    WindowRecord* w = FindRecord(top);
    if (w && !w->layer && !w->destroying && (!best || w->serial < best->serial)) best = w;
  }
  return best ? best->hwnd : nullptr;
}

// On failure *facts is left untouched and no last error is set.
bool DescribeWindow(HWND hwnd, WindowFacts* facts) {
  WindowRecord* w = FindRecord(hwnd);
  if (!w || !facts) return false;
  facts->className = ToUtf8(w->windowClass->name);
  facts->text = ToUtf8(w->text);
  facts->screenRect = WindowRectOnScreen(*w);
  facts->shown = IsShown(*w);
  facts->clientWidth = ClientWidth(*w);
  facts->clientHeight = ClientHeight(*w);
  return true;
}

std::vector<HWND> AllWindows() {
  std::vector<HWND> result;
  for (HWND top : TopLevelWindows()) CollectSubtree(top, &result);
  return result;
}

// The rectangle is relative to the window's own top left corner, not to the screen. It follows
// frameScrollBar rather than the style bit, so a WS_VSCROLL that the frame has not yet taken up
// gives an empty rectangle.
RECT VerticalScrollBarRect(HWND hwnd) {
  WindowRecord* w = FindRecord(hwnd);
  if (!w || !w->frameScrollBar) return RECT{0, 0, 0, 0};
  int width = w->rect.right - w->rect.left;
  int height = w->rect.bottom - w->rect.top;
  // In a window narrower than the bar, the left edge stops at 0 and the bar fills the whole width.
  return RECT{std::max(0, width - kScrollBarWidth), 0, std::max(0, width), std::max(0, height)};
}

}  // namespace host

ATOM RegisterClassW(const WNDCLASSW* windowClass) {
  host::EnsureWindowSystem();
  // The test for an atom must precede WideLength: an atom is a small integer in a pointer's place
  // and cannot be read as text.
  if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName ||
      IS_INTRESOURCE(windowClass->lpszClassName) || host::WideLength(windowClass->lpszClassName) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  host::WindowClass* c = host::AddClass(*windowClass);
  if (!c) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  return c->atom;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  host::EnsureWindowSystem();
  host::WindowClass* cls = host::FindClass(className);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  WindowRecord* parentRecord = nullptr;
  if (parent) {
    parentRecord = FindRecord(parent);
    // A window being destroyed takes no new children or owned windows; its subtree has already
    // been collected, so a newcomer would miss its WM_DESTROY.
    if (!parentRecord || parentRecord->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
  }
  bool child = (style & WS_CHILD) != 0;
  if (child && !parentRecord) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A default x decides y as well: whatever y was passed, the window starts at 0,0.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (y == CW_USEDEFAULT) y = 0;
  // One default size replaces both. A top-level window at x 10 on a screen 240 wide becomes 230
  // wide and reaches the bottom of the screen, even if a height was given; a child becomes 0 by 0.
  if (width == CW_USEDEFAULT || height == CW_USEDEFAULT) {
    width = child ? 0 : host::ScreenWidth() - x;
    height = child ? 0 : host::ScreenHeight() - y;
  }
  width = ResolveSize(width);
  height = ResolveSize(height);

  WindowRecord* w = host::NewRecord();
  w->windowClass = cls;
  w->proc = cls->proc;
  w->layer = cls->layer;
  w->parent = child ? parent : nullptr;
  // For a window without WS_CHILD the parent argument names its owner, and a child given there
  // stands for its top-level window.
  w->owner = (!child && parentRecord) ? host::TopLevelOf(parent) : nullptr;
  // WS_VISIBLE is held back so that SetShown at the end sees a change from hidden to visible and
  // sends WM_SHOWWINDOW.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  w->frameScrollBar = (style & WS_VSCROLL) != 0;
  // For a child the menu argument carries its identifier.
  w->id = child ? static_cast<LONG_PTR>(reinterpret_cast<std::intptr_t>(menu)) : 0;
  if (windowName) w->text.assign(windowName, host::WideLength(windowName));
  w->rect = RECT{x, y, x + width, y + height};
  // The surface is sized from the rectangle and frame state, so both must be set before this call.
  host::ResizeSurface(w);
  host::InvalidateClient(w, nullptr, true);
  host::InsertIntoTree(w);
  host::InvalidateNonClient(w->hwnd);
  // From here on the handle stands for the window, since any of the messages below may free the
  // record.
  HWND hwnd = w->hwnd;
  bool programWindow = !child && !w->layer;
  // This needs the window to be in the tree, because ProgramMainWindow searches the top-level
  // list. Title and icon are thus set before WM_CREATE runs.
  if (programWindow && hwnd == host::ProgramMainWindow()) {
    host::SetTitleFromMainWindow();
    if (const host::IconResource* icon = host::IconFromHandle(cls->icon)) host::CurrentDisplay().SetIcon(*icon);
  }

  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cy = height;
  cs.cx = width;
  cs.y = y;
  cs.x = x;
  // The requested style, WS_VISIBLE included, although the record does not have that bit yet.
  // Position and size, in contrast, are passed with their defaults already resolved.
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  LRESULT created = host::CallProcedure(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
  // The handler may have destroyed the window itself; a further DestroyWindow would then only set
  // an error.
  if (!FindRecord(hwnd)) return nullptr;
  if (created == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }

  w = FindRecord(hwnd);
  host::CallProcedure(hwnd, WM_SIZE, SIZE_RESTORED, PackPoint(host::ClientWidth(*w), host::ClientHeight(*w)));
  if (!(w = FindRecord(hwnd))) return nullptr;
  host::CallProcedure(hwnd, WM_MOVE, 0, PackPoint(w->rect.left, w->rect.top));
  if (!(w = FindRecord(hwnd))) return nullptr;
  // Published only now, so a window that refuses WM_CREATE never makes its class name known.
  if (!w->parent && !w->layer) host::PublishClass(w->windowClass->name);
  if (style & WS_VISIBLE) host::SetShown(hwnd, true, true);
  return FindRecord(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  WindowRecord* w = Checked(hwnd);
  // A handler that calls DestroyWindow again for a window already going gets FALSE, and the
  // destruction under way continues undisturbed.
  if (!w || w->destroying) return FALSE;
  for (HWND owned : host::OwnedWindows(hwnd)) {
    WindowRecord* o = FindRecord(owned);
    // Destroying one owned window can take others of the list with it, so each is checked again.
    if (o && !o->destroying) DestroyWindow(owned);
  }
  // The handlers of the owned windows may have destroyed this window in the meantime.
  w = FindRecord(hwnd);
  if (!w || w->destroying) return FALSE;
  if (host::IsShown(*w)) host::MarkWindowAreaDirty(*w);
  std::vector<HWND> subtree;
  host::CollectSubtree(hwnd, &subtree);
  // The whole subtree is marked before the first message goes out. A handler therefore cannot
  // destroy a child halfway through, and the records stay until FreeWindow.
  for (HWND h : subtree) FindRecord(h)->destroying = true;
  host::WindowLeaving(hwnd, true);
  for (HWND h : subtree) {
    if (FindRecord(h)) host::CallProcedure(h, WM_DESTROY, 0, 0);
  }
  FreeWindow(hwnd);
  return TRUE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* w = FindRecord(hwnd);
  if (!w) return 0;
  try {
    switch (message) {
      case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
      case WM_PAINT: {
        // Validates what is still invalid. With nothing left (the window's
        // own handler painted and then passed the message on) there is
        // nothing to paint, and no empty paint replaces the last one's record.
        if (host::IsEmpty(w->update) && !w->nonClientInvalid) return 0;
        PAINTSTRUCT ps;
        if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
        return 0;
      }
      case WM_ERASEBKGND: {
        HBRUSH brush = w->windowClass->background;
        // Returning 0 tells the sender that the background was not erased, here for want of a
        // brush or a device context in wParam.
        if (!brush || !wParam) return 0;
        RECT client{0, 0, host::ClientWidth(*w), host::ClientHeight(*w)};
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        return 1;
      }
      case WM_NCPAINT:
        if (w->frameScrollBar) PaintScrollBar(hwnd);
        return 0;
      case WM_SETTEXT: {
        auto text = reinterpret_cast<LPCWSTR>(lParam);
        // A null text counts as an empty one.
        w->text.assign(text ? text : u"", text ? host::WideLength(text) : 0);
        if (hwnd == host::ProgramMainWindow()) host::SetTitleFromMainWindow();
        return TRUE;
      }
      case WM_GETTEXT: {
        auto buffer = reinterpret_cast<LPWSTR>(lParam);
        if (!buffer || wParam == 0) return 0;
        // The capacity in wParam includes the terminating zero. With room for 5, the text "Window"
        // is cut to "Wind" plus the zero, and the result is 4.
        std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
        std::copy_n(w->text.data(), n, buffer);
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
      }
      case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(w->text.size());
      case WM_ACTIVATE:
        // Focus that is already somewhere inside the window stays there; otherwise the window
        // takes it itself.
        if (LOWORD(wParam) != WA_INACTIVE && !host::IsInChildTree(GetFocus(), hwnd)) SetFocus(hwnd);
        return 0;
      case WM_SYSKEYDOWN:
        // F10 and Alt+letter reach the menu bar of the window's top-level window.
        if (wParam != VK_MENU) OpenMenuBar(hwnd, static_cast<WORD>(wParam));
        return 0;
      case WM_SYSKEYUP:
        // Alt pressed and released alone opens the bar like F10.
        if (wParam == VK_MENU && host::AltTapped()) OpenMenuBar(hwnd, VK_F10);
        return 0;
      default:
        return 0;
    }
  } catch (...) {
    // Nothing may leave a window procedure; the only thing that can throw
    // here is an allocation, and the message then simply has no effect.
    return 0;
  }
}

BOOL IsWindow(HWND hwnd) { return FindRecord(hwnd) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND hwnd) {
  WindowRecord* w = FindRecord(hwnd);
  return (w && host::IsShown(*w)) ? TRUE : FALSE;
}

// A result of 0 can be a real value as well as a failure; only failures set the last error, and
// success does not clear it.
LONG_PTR GetWindowLongW(HWND hwnd, int index) {
  WindowRecord* w = Checked(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWL_USERDATA: return w->userData;
    case GWL_ID: return w->id;
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG_PTR SetWindowLongW(HWND hwnd, int index, LONG_PTR value) {
  WindowRecord* w = Checked(hwnd);
  if (!w) return 0;
  LONG_PTR previous = 0;
  switch (index) {
    case GWL_STYLE: {
      previous = static_cast<LONG_PTR>(w->style);
      auto style = static_cast<DWORD>(value);
      bool wasShown = host::IsShown(*w);
      // The area is marked under the old style and, below, again under the new one, so that both
      // hiding and showing by style reach the screen. No WM_SHOWWINDOW is sent on this path.
      if (wasShown) host::MarkWindowAreaDirty(*w);
      // WS_CHILD cannot turn a window into another kind of window here.
      w->style = (style & ~WS_CHILD) | (w->style & WS_CHILD);
      if (!wasShown && host::IsShown(*w)) host::InvalidateClient(w, nullptr, true);
      if (host::IsShown(*w)) host::MarkWindowAreaDirty(*w);
      break;
    }
    case GWL_EXSTYLE:
      previous = static_cast<LONG_PTR>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      break;
    case GWL_USERDATA:
      previous = w->userData;
      w->userData = value;
      break;
    case GWL_ID:
      previous = w->id;
      w->id = value;
      break;
    case GWL_WNDPROC:
      previous = reinterpret_cast<LONG_PTR>(w->proc);
      // A null procedure is ignored, since every later message would be sent to it; the present
      // procedure is still returned.
      if (value) w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
  return previous;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  WindowRecord* w = Checked(hwnd);
  if (!w) return FALSE;
  RECT old = w->rect;
  int oldClientWidth = host::ClientWidth(*w);
  int oldClientHeight = host::ClientHeight(*w);
  RECT next = old;
  // Moves the rectangle with its size unchanged; the size is then applied from the new left and
  // top, so the two flags work independently.
  if (!(flags & SWP_NOMOVE)) next = host::Offset(next, x - old.left, y - old.top);
  if (!(flags & SWP_NOSIZE)) {
    next.right = next.left + ResolveSize(width);
    next.bottom = next.top + ResolveSize(height);
  }
  // True only if the style and the frame disagree about the scroll bar, as after SetWindowLongW
  // has switched WS_VSCROLL on or off.
  bool frameChanged = (flags & SWP_FRAMECHANGED) && (((w->style & WS_VSCROLL) != 0) != w->frameScrollBar);
  bool moved = next.left != old.left || next.top != old.top;
  bool resized = (next.right - next.left) != (old.right - old.left) || (next.bottom - next.top) != (old.bottom - old.top);
  bool shown = host::IsShown(*w);

  if (moved || resized || frameChanged || (flags & SWP_FRAMECHANGED)) {
    // Marked once with the old rectangle and once with the new one below, so that both the
    // uncovered and the newly covered area are redrawn.
    if (shown) host::MarkWindowAreaDirty(*w);
    w->rect = next;
    // The frame state must be settled before the invalidation below, which measures the new client
    // area.
    if (flags & SWP_FRAMECHANGED) w->frameScrollBar = (w->style & WS_VSCROLL) != 0;
    if (resized) host::ResizeSurface(w);
    if (!(flags & SWP_NOREDRAW)) InvalidateAfterGeometryChange(w, oldClientWidth, oldClientHeight, frameChanged);
    if (flags & SWP_FRAMECHANGED) host::InvalidateNonClient(hwnd);
    if (shown) host::MarkWindowAreaDirty(*w);
  }
  if (!(flags & SWP_NOZORDER)) {
    if (shown) host::MarkWindowAreaDirty(*w);
    // A null or unknown insertAfter brings the window to the top.
    if (insertAfter && FindRecord(insertAfter)) {
      host::PlaceBelow(w, insertAfter);
    } else {
      host::BringToTop(w);
    }
    if (shown) host::MarkWindowAreaDirty(*w);
  }
  // Measured before SetShown can call the window procedure, because w is not to be used after
  // that.
  int clientWidth = host::ClientWidth(*w);
  int clientHeight = host::ClientHeight(*w);
  if (flags & SWP_SHOWWINDOW) host::SetShown(hwnd, true, !(flags & SWP_NOACTIVATE));
  if (flags & SWP_HIDEWINDOW) host::SetShown(hwnd, false, false);
  // The client size is compared, not the window size: a scroll bar that appears in an unchanged
  // rectangle narrows the client area and so also sends WM_SIZE.
  if (clientWidth != oldClientWidth || clientHeight != oldClientHeight) {
    host::CallProcedure(hwnd, WM_SIZE, SIZE_RESTORED, PackPoint(clientWidth, clientHeight));
  }
  if (moved && FindRecord(hwnd)) host::CallProcedure(hwnd, WM_MOVE, 0, PackPoint(next.left, next.top));
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // Without repaint only the invalidation is left out; WM_SIZE and WM_MOVE are sent all the same.
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  WindowRecord* w = Checked(hwnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, host::ClientWidth(*w), host::ClientHeight(*w)};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  WindowRecord* w = Checked(hwnd);
  if (!w || !rect) return FALSE;
  *rect = host::WindowRectOnScreen(*w);
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  WindowRecord* w = Checked(hwnd);
  if (!w || !point) return FALSE;
  // With the client origin at (0,26) on the screen, the point (5,10) becomes (5,36);
  // ScreenToClient takes the same origin off again.
  POINT o = host::ClientOriginOnScreen(*w);
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  WindowRecord* w = Checked(hwnd);
  if (!w || !point) return FALSE;
  POINT o = host::ClientOriginOnScreen(*w);
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

HWND GetParent(HWND hwnd) {
  WindowRecord* w = Checked(hwnd);
  if (!w) return nullptr;
  if (w->parent) return w->parent;
  // An owner is reported only for popups. Any other top-level window gets null, without a last
  // error.
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

BOOL ShowWindow(HWND hwnd, int command) {
  WindowRecord* w = Checked(hwnd);
  if (!w) return FALSE;
  // The result tells of the window's own style bit before the call, not whether the command
  // worked.
  BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
  constexpr int kShowNoActivate = 4;
  if (command == SW_HIDE) {
    host::SetShown(hwnd, false, false);
  } else {
    // Every command but SW_HIDE shows the window, and only the two named here leave the activation
    // as it is.
    host::SetShown(hwnd, true, command != SW_SHOWNA && command != kShowNoActivate);
  }
  return wasVisible;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  WindowRecord* w = Checked(hwnd);
  if (!w) return FALSE;
  BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
  // Holds only if the state must change: enabling a disabled window or disabling an enabled one. A
  // repeated call sends no WM_ENABLE.
  if ((enable != FALSE) == (wasDisabled != FALSE)) {
    if (enable) {
      w->style &= ~WS_DISABLED;
    } else {
      w->style |= WS_DISABLED;
    }
    host::CallProcedure(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  }
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  WindowRecord* w = Checked(hwnd);
  return (w && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!Checked(hwnd)) return FALSE;
  // Texts are set and read through the window procedure, so a class can handle its own text;
  // DefWindowProcW uses the one in the record.
  return host::CallProcedure(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int capacity) {
  if (!Checked(hwnd) || !buffer || capacity <= 0) return 0;
  return static_cast<int>(
      host::CallProcedure(hwnd, WM_GETTEXT, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) {
  if (!Checked(hwnd)) return 0;
  return static_cast<int>(host::CallProcedure(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  host::EnsureWindowSystem();
  const host::WindowClass* cls = nullptr;
  if (className) {
    cls = host::FindClass(className);
  }
  std::u16string_view name;
  if (windowName) name = std::u16string_view(windowName, host::WideLength(windowName));
  // A class name that is given but not registered here skips the local search; otherwise the null
  // cls would match windows of any class.
  if (cls || !className) {
    const std::vector<HWND>& tops = host::TopLevelWindows();
    // Searched from the end of the list, so of several matches the last entry is returned.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
      WindowRecord* w = FindRecord(*it);
      if (!w || w->destroying) continue;
      if (cls && w->windowClass != cls) continue;
      if (windowName && w->text != name) continue;
      return w->hwnd;
    }
  }
  // Another copy is asked only for a class given by name and without a window name, as only the
  // class name is passed on.
  if (className && !IS_INTRESOURCE(className) && !windowName) {
    return host::FindOtherCopy(std::u16string(className, host::WideLength(className)));
  }
  return nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
  // The program sets the low bit of a found handle to bring the window's
  // owned windows along; handles are even, so it is simply dropped.
  auto value = reinterpret_cast<std::uintptr_t>(hwnd) & ~static_cast<std::uintptr_t>(1);
  HWND plain = reinterpret_cast<HWND>(value);
  // Tested first, because such a handle has no record here and Checked would refuse it.
  if (host::IsOtherCopyHandle(plain)) return host::RaiseOtherCopy(plain) ? TRUE : FALSE;
  WindowRecord* w = Checked(plain);
  if (!w) return FALSE;
  // A child cannot come forward alone, so its top-level window is raised and activated in its
  // place.
  HWND top = host::TopLevelOf(plain);
  WindowRecord* t = FindRecord(top);
  if (host::IsShown(*t)) host::MarkWindowAreaDirty(*t);
  host::BringToTop(t);
  if (host::IsShown(*t)) host::MarkWindowAreaDirty(*t);
  // Activation comes last, when the record pointer is no longer needed.
  if (!t->layer) host::ActivateWindow(top);
  return TRUE;
}
