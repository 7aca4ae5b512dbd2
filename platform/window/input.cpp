// Input routing, keyboard focus, mouse capture, activation and modal loops.
//
// The displays hand over raw events in screen coordinates; they wait in a
// queue and are routed only when GetMessageW takes them, one at a time, so
// that what a message handler does (setting the capture on a press, opening
// a modal menu) decides where the next event goes, as on the device.
//   Keys and characters go to the focus window; while a modal loop runs and
//   the focus is outside the modal window, to the modal window. With no focus
//   they go to the active top-level window.
//   Mouse events go to the capture window, else to the deepest shown, enabled
//   window under the point. While a modal loop runs, mouse input outside the
//   modal window (its children and the windows it owns) is dropped unless the
//   capture is set. Before any of that, mouse input on a window's vertical
//   scroll bar is offered to the scroll bar (with the capture set, only a
//   press: the capture window's moves and releases are its own), and once
//   the bar has taken a press it is offered every mouse event until the
//   stylus is lifted (a thumb drag). What it consumes goes no further; the
//   rest of the bar's area is not client area and gets nothing.
//   The wheel goes to the window under the pointer, else to the focus.
//   Dropped files go to the window under the point that accepts files, or
//   its nearest parent that does, else to the program's main window when it
//   accepts them; never past a modal loop (a drop on a window behind it is
//   refused, as a drop on a disabled window is).
//   A key pressed with Alt held (and Ctrl not held), Alt itself and F10 make
//   WM_SYSKEYDOWN / WM_SYSKEYUP instead of WM_KEYDOWN / WM_KEYUP, for the
//   same window: default processing of those opens the menu bar. Alt
//   released with no other key or press since it went down is an Alt tap.
// Consecutive pointer moves are merged while they wait in the queue.
#include "platform/window.h"

#include <algorithm>
#include <deque>
#include <optional>

#include "platform/errors.h"
#include "platform/internal/display.h"
#include "platform/internal/winsys.h"
#include "platform/window/window_tree.h"
#include "platform/window/winsys_private.h"

namespace host {
namespace {

struct Input {
  std::deque<InputEvent> events;
  std::optional<MSG> routed;  // the next input message, already routed
  HWND focus = nullptr;
  HWND capture = nullptr;
  HWND active = nullptr;
  std::vector<HWND> modals;   // innermost last
  HWND barPress = nullptr;    // a scroll bar took the last stylus press and has not seen it lifted
  unsigned modifiers = 0;
  POINT pointer{};
  bool leftDown = false;
  bool rightDown = false;
  bool haveKeyDown = false;   // lastKeyDown / lastKeyChar describe the last key-down taken
  bool altAlone = false;      // Alt is down and nothing else went down since
  bool altTap = false;        // the last key message routed is the release of such an Alt
  MSG lastKeyDown{};
  WCHAR lastKeyChar = 0;
};

Input& In() {
  static Input input;
  return input;
}

HWND Alive(HWND hwnd) { return FindRecord(hwnd) ? hwnd : nullptr; }

bool OwnedBy(HWND top, HWND owner) {
  for (WindowRecord* w = FindRecord(top); w && w->owner; w = FindRecord(w->owner)) {
    if (w->owner == owner) return true;
  }
  return false;
}

HWND KeyTarget() {
  Input& in = In();
  HWND focus = Alive(in.focus);
  if (HWND modal = TopModal()) {
    return (focus && AllowedByModal(focus)) ? focus : modal;
  }
  if (focus) return focus;
  if (HWND active = Alive(in.active)) return active;
  return ProgramMainWindow();
}

WPARAM MouseKeyState() {
  Input& in = In();
  WPARAM state = 0;
  if (in.leftDown) state |= MK_LBUTTON;
  if (in.rightDown) state |= MK_RBUTTON;
  if (in.modifiers & kModShift) state |= MK_SHIFT;
  if (in.modifiers & kModControl) state |= MK_CONTROL;
  return state;
}

UINT MouseMessage(const InputEvent& e) {
  switch (e.kind) {
    case InputEvent::Kind::ButtonDown: return e.button == 0 ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
    case InputEvent::Kind::ButtonUp: return e.button == 0 ? WM_LBUTTONUP : WM_RBUTTONUP;
    default: return WM_MOUSEMOVE;
  }
}

bool InScrollBar(HWND hwnd, POINT screen) {
  WindowRecord* w = FindRecord(hwnd);
  if (!w || !w->frameScrollBar) return false;
  RECT onScreen = WindowRectOnScreen(*w);
  return Contains(Offset(VerticalScrollBarRect(hwnd), onScreen.left, onScreen.top), screen);
}

// Offers a mouse message to the scroll bar of the controls, when there are any.
bool BarTakes(HWND hwnd, UINT message, POINT screen) {
  const ControlHooks& controls = Controls();
  return controls.scrollBarMouse != nullptr && controls.scrollBarMouse(hwnd, message, screen);
}

// The window a drop at screen point lands on, or null when none takes it.
HWND DropTarget(POINT screen) {
  for (WindowRecord* w = FindRecord(WindowAtPoint(screen)); w; w = FindRecord(w->parent)) {
    if (AcceptsFiles(w->hwnd)) return w->hwnd;
  }
  HWND main = ProgramMainWindow();
  return main && AcceptsFiles(main) ? main : nullptr;
}

// Turns a raw event into the message it makes, or false when it makes none.
bool Route(const InputEvent& e, MSG* m) {
  Input& in = In();
  *m = MSG{};
  m->time = NowMs();
  switch (e.kind) {
    case InputEvent::Kind::KeyDown:
    case InputEvent::Kind::KeyUp:
    case InputEvent::Kind::Char: {
      in.modifiers = e.modifiers;
      bool tap = false;
      if (e.kind == InputEvent::Kind::KeyDown) {
        if (e.key != VK_MENU) {
          in.altAlone = false;
        } else if (!e.repeat) {
          in.altAlone = !(e.modifiers & kModControl);
        }
      } else if (e.kind == InputEvent::Kind::KeyUp && e.key == VK_MENU) {
        tap = in.altAlone;
        in.altAlone = false;
      }
      HWND target = Alive(e.target) ? e.target : KeyTarget();
      if (!target) return false;
      if (e.kind != InputEvent::Kind::Char) in.altTap = tap;
      m->hwnd = target;
      m->pt = in.pointer;
      bool system = !(e.modifiers & kModControl) && (e.key == VK_F10 || e.key == VK_MENU || (e.modifiers & kModAlt));
      if (e.kind == InputEvent::Kind::Char) {
        m->message = WM_CHAR;
        m->wParam = e.ch;
        m->lParam = 1;
      } else if (e.kind == InputEvent::Kind::KeyDown) {
        m->message = system ? WM_SYSKEYDOWN : WM_KEYDOWN;
        m->wParam = e.key;
        m->lParam = 1 | (e.repeat ? (1 << 30) : 0);
        in.haveKeyDown = true;
        in.lastKeyDown = *m;
        in.lastKeyChar = e.ch;
      } else {
        m->message = system ? WM_SYSKEYUP : WM_KEYUP;
        m->wParam = e.key;
        m->lParam = static_cast<LPARAM>(0xC0000001u);
      }
      return true;
    }
    case InputEvent::Kind::ButtonDown:
    case InputEvent::Kind::ButtonUp:
    case InputEvent::Kind::Move: {
      in.pointer = e.pt;
      in.modifiers = e.modifiers;
      bool down = e.kind == InputEvent::Kind::ButtonDown;
      if (down) in.altAlone = false;
      if (e.kind != InputEvent::Kind::Move) (e.button == 0 ? in.leftDown : in.rightDown) = down;
      UINT message = MouseMessage(e);
      HWND capture = Alive(in.capture);
      if (Alive(in.barPress)) {
        // A press that began on a scroll bar owns the stylus until it is lifted.
        HWND bar = in.barPress;
        if (message == WM_LBUTTONUP) in.barPress = nullptr;
        if (BarTakes(bar, message, e.pt)) return false;
        in.barPress = nullptr;
      }
      in.barPress = nullptr;
      HWND target = capture ? capture : WindowAtPoint(e.pt);
      if (!target) return false;
      if (!capture && !AllowedByModal(target)) return false;
      bool press = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN;
      if (InScrollBar(target, e.pt) && (!capture || press)) {
        // With the capture set, only a press starts something on the bar;
        // moves and releases belong to the capture window.
        bool consumed = BarTakes(target, message, e.pt);
        if (consumed && message == WM_LBUTTONDOWN) in.barPress = target;
        if (consumed || !capture) return false;  // the bar's area is not client area
      }
      WindowRecord* w = FindRecord(target);
      if (!w) return false;
      POINT origin = ClientOriginOnScreen(*w);
      m->hwnd = target;
      m->message = message;
      m->wParam = MouseKeyState();
      m->lParam = MAKELPARAM(static_cast<WORD>(e.pt.x - origin.x), static_cast<WORD>(e.pt.y - origin.y));
      m->pt = e.pt;
      return true;
    }
    case InputEvent::Kind::Wheel: {
      // Ctrl or Shift held with the wheel (Ctrl+wheel zooms, Shift+wheel
      // scrolls sideways) comes with the event, as with a key.
      in.modifiers = e.modifiers;
      in.pointer = e.pt;
      HWND target = WindowAtPoint(e.pt);
      if (!target) target = Alive(in.focus);
      if (!target || !AllowedByModal(target)) return false;
      m->hwnd = target;
      m->message = WM_MOUSEWHEEL;
      m->wParam = MAKEWPARAM(static_cast<WORD>(MouseKeyState()), static_cast<WORD>(static_cast<SHORT>(e.wheel)));
      m->lParam = MAKELPARAM(static_cast<WORD>(e.pt.x), static_cast<WORD>(e.pt.y));
      m->pt = e.pt;
      return true;
    }
    case InputEvent::Kind::Close: {
      HWND main = ProgramMainWindow();
      if (!main) return false;
      m->hwnd = main;
      m->message = WM_CLOSE;
      m->pt = in.pointer;
      return true;
    }
    case InputEvent::Kind::Resize:
      ResizeScreen(e.width, e.height);
      return false;
    case InputEvent::Kind::Drop: {
      HWND target = DropTarget(e.pt);
      if (!target || !AllowedByModal(target) || e.files.empty()) return false;
      m->hwnd = target;
      m->message = WM_DROPFILES;
      m->wParam = reinterpret_cast<WPARAM>(MakeDrop(e.files));
      m->pt = e.pt;
      return true;
    }
  }
  return false;
}

}  // namespace

void QueueInput(const InputEvent& event) {
  auto& events = In().events;
  if (event.kind == InputEvent::Kind::Move && !events.empty() && events.back().kind == InputEvent::Kind::Move) {
    events.back() = event;
    return;
  }
  events.push_back(event);
}

bool TakeInputMessage(const MessageFilter& filter, bool remove, MSG* msg) {
  Input& in = In();
  for (;;) {
    if (in.routed && !FindRecord(in.routed->hwnd)) in.routed.reset();
    if (!in.routed) {
      if (in.events.empty()) return false;
      InputEvent e = in.events.front();
      in.events.pop_front();
      MSG m;
      if (!Route(e, &m)) continue;
      in.routed = m;
      continue;
    }
    if (!filter.Matches(in.routed->hwnd, in.routed->message)) return false;
    *msg = *in.routed;
    if (remove) in.routed.reset();
    return true;
  }
}

bool InputPending() { return In().routed.has_value() || !In().events.empty(); }

unsigned KeyModifiers() { return In().modifiers; }

bool AltTapped() { return In().altTap; }

POINT PointerPosition() { return In().pointer; }

WCHAR CharacterOfKey(WORD key, unsigned modifiers) {
  if (modifiers & (kModControl | kModAlt)) return 0;
  if (key >= 'A' && key <= 'Z') {
    return (modifiers & kModShift) ? static_cast<WCHAR>(key) : static_cast<WCHAR>(key - 'A' + 'a');
  }
  if (key >= '0' && key <= '9' && !(modifiers & kModShift)) return static_cast<WCHAR>(key);
  if (key == VK_SPACE) return u' ';
  return 0;
}

WCHAR CharacterForKeyDown(const MSG& msg) {
  Input& in = In();
  if (in.haveKeyDown && in.lastKeyDown.hwnd == msg.hwnd && in.lastKeyDown.wParam == msg.wParam &&
      in.lastKeyDown.lParam == msg.lParam && in.lastKeyDown.time == msg.time) {
    return in.lastKeyChar;
  }
  return CharacterOfKey(static_cast<WORD>(msg.wParam), in.modifiers);
}

void WindowLeaving(HWND hwnd, bool destroyed) {
  Input& in = In();
  WindowRecord* w = FindRecord(hwnd);
  if (!w) return;
  HWND parent = w->parent;
  HWND owner = w->owner;
  if (in.capture && IsInChildTree(in.capture, hwnd)) ReleaseCapture();
  if (in.focus && IsInChildTree(in.focus, hwnd)) {
    HWND next = parent ? parent : owner;
    WindowRecord* n = FindRecord(next);
    SetFocus((n && !n->destroying) ? next : nullptr);
  }
  if (in.active == hwnd) {
    in.active = nullptr;
    WindowRecord* o = FindRecord(owner);
    if (destroyed && o && !o->destroying && !o->layer) ActivateWindow(owner);
  }
}

void ActivateWindow(HWND hwnd) {
  Input& in = In();
  if (in.active == hwnd) return;
  HWND previous = Alive(in.active);
  in.active = hwnd;
  if (previous) CallProcedure(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
  if (in.active == hwnd && FindRecord(hwnd)) {
    CallProcedure(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(previous));
  }
}

void PushModal(HWND hwnd) { In().modals.push_back(hwnd); }

void PopModal(HWND hwnd) {
  auto& modals = In().modals;
  auto it = std::find(modals.rbegin(), modals.rend(), hwnd);
  if (it != modals.rend()) modals.erase(std::next(it).base());
}

bool AllowedByModal(HWND hwnd) {
  HWND modal = TopModal();
  if (!modal) return true;
  return IsInChildTree(hwnd, modal) || OwnedBy(TopLevelOf(hwnd), modal);
}

HWND TopModal() {
  auto& modals = In().modals;
  for (auto it = modals.rbegin(); it != modals.rend(); ++it) {
    if (FindRecord(*it)) return *it;
  }
  return nullptr;
}

namespace testing {
void ClearInput() {
  Input& in = In();
  in.events.clear();
  in.routed.reset();
  in.focus = in.capture = in.active = nullptr;
  in.modals.clear();
  in.barPress = nullptr;
  in.modifiers = 0;
  in.leftDown = in.rightDown = false;
  in.haveKeyDown = false;
  in.altAlone = in.altTap = false;
}
}  // namespace testing

}  // namespace host

HWND SetFocus(HWND hwnd) {
  host::Input& in = host::In();
  HWND old = host::Alive(in.focus);
  if (hwnd && !host::FindRecord(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (hwnd == old) return old;
  in.focus = hwnd;
  if (old) host::CallProcedure(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd && in.focus == hwnd && host::FindRecord(hwnd)) {
    host::CallProcedure(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  }
  return old;
}

HWND GetFocus() { return host::Alive(host::In().focus); }

HWND SetCapture(HWND hwnd) {
  host::Input& in = host::In();
  HWND old = host::Alive(in.capture);
  if (!host::FindRecord(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return old;
  }
  in.capture = hwnd;
  if (old && old != hwnd) host::CallProcedure(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  host::Input& in = host::In();
  HWND old = host::Alive(in.capture);
  in.capture = nullptr;
  if (old) host::CallProcedure(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return host::Alive(host::In().capture); }

HWND GetForegroundWindow() { return host::Alive(host::In().active); }

HWND GetActiveWindow() { return host::Alive(host::In().active); }
