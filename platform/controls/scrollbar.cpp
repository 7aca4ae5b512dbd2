// The vertical scroll bar of WS_VSCROLL windows.
//
// The window system owns the bar's place (the strip right of the client
// area) and offers this file every press in it; this file keeps each
// window's range and position, draws the bar and turns presses into
// WM_VSCROLL messages. Only one press can be going on at a time (one
// stylus), so the press is a single record: the window, the part pressed,
// and for a thumb drag the track position that GetScrollInfo reports until
// the release has been delivered. The press holds the capture and gives it
// back to whichever window had it before, so a popup list that scrolls
// keeps its own capture.
//
// Held arrows and page areas repeat on a timer of a hidden layer window (the
// program's own window must never see timers it did not set), first after
// kRepeatDelayMs and then every kRepeatIntervalMs.
#include "platform/scrollbar.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "platform/controls/control_drawing.h"
#include "platform/controls/layer_window.h"
#include "platform/controls/registration.h"
#include "platform/controls/scrollbar_internal.h"
#include "platform/errors.h"
#include "platform/gdi.h"
#include "platform/internal/controls_internal.h"
#include "platform/internal/gdi_internal.h"
#include "platform/internal/rect.h"
#include "platform/internal/winsys.h"
#include "platform/window.h"

namespace host {

// ---- Arithmetic -----------------------------------------------------------

std::uint32_t MaxScrollPos(const ScrollRange& range) {
  // An empty or reversed range has one position, min. Otherwise the page takes its size less one
  // off the end, so the last page ends at max: 0 to 99 with page 20 gives 99 - 19 = 80.
  if (range.max <= range.min) return range.min;
  std::uint64_t span = static_cast<std::uint64_t>(range.max) - range.min;
  std::uint64_t less = range.page > 1 ? range.page - 1 : 0;
  // A page as large as the range leaves nothing to scroll; returning here also keeps the
  // subtraction below from going under min.
  if (less >= span) return range.min;
  return static_cast<std::uint32_t>(range.max - less);
}

std::uint32_t ClampScrollPos(const ScrollRange& range, std::uint32_t pos) {
  // std::clamp needs its lower bound not above its upper one, which holds because MaxScrollPos
  // never returns less than min.
  return std::clamp(pos, range.min, MaxScrollPos(range));
}

namespace {

int TroughLength(const ScrollBarLayout& layout) { return layout.trough.bottom - layout.trough.top; }
int ThumbLength(const ScrollBarLayout& layout) { return layout.thumb.bottom - layout.thumb.top; }

}  // namespace

// Works from the outside in: arrows, trough, thumb length, thumb place. A bar 16 wide and 132 high
// has a trough of 100; range 0 to 99 with page 20 gives a thumb of 20 and a travel of 80, so
// position 40 of at most 80 puts the thumb 40 below the trough's top.
ScrollBarLayout LayoutScrollBar(const RECT& bar, const ScrollRange& range, std::uint32_t pos) {
  ScrollBarLayout layout;
  layout.bar = bar;
  int width = bar.right - bar.left;
  int height = bar.bottom - bar.top;
  if (width <= 0 || height <= 0) return layout;
  // On a short bar the arrows share the height instead of overlapping: 16 wide and 20 high gives
  // two arrows of 10 and an empty trough.
  int arrow = std::min(width, height / 2);
  layout.up = RECT{bar.left, bar.top, bar.right, bar.top + arrow};
  layout.down = RECT{bar.left, bar.bottom - arrow, bar.right, bar.bottom};
  layout.trough = RECT{bar.left, bar.top + arrow, bar.right, bar.bottom - arrow};
  int trough = TroughLength(layout);
  // The thumb stays empty here, which the other functions recognise by its zero length. The clamp
  // below also relies on the trough being at least kMinThumbLength.
  if (trough < kMinThumbLength) return layout;
  // Counts positions with both ends included. In 32 bits the full range 0 to 0xFFFFFFFF would wrap
  // to 0 and the division below would fail.
  std::uint64_t span = range.max >= range.min ? static_cast<std::uint64_t>(range.max) - range.min + 1 : 1;
  // Without a page size the thumb is as long as the bar is wide; with one it takes the page's
  // share of the trough.
  std::uint64_t length = range.page == 0 ? static_cast<std::uint64_t>(width)
                                         : static_cast<std::uint64_t>(trough) * range.page / span;
  int thumb = static_cast<int>(std::clamp<std::uint64_t>(length, kMinThumbLength, static_cast<std::uint64_t>(trough)));
  std::uint32_t top = MaxScrollPos(range);
  std::uint32_t at = ClampScrollPos(range, pos);
  std::uint64_t travel = static_cast<std::uint64_t>(trough - thumb);
  // With a single possible position the divisor would be zero, so the thumb then rests at the top.
  std::uint64_t offset = top == range.min ? 0 : travel * (at - range.min) / (top - range.min);
  int thumbTop = layout.trough.top + static_cast<int>(offset);
  layout.thumb = RECT{bar.left, thumbTop, bar.right, thumbTop + thumb};
  return layout;
}

ScrollBarLayout MoveThumb(const ScrollBarLayout& layout, int thumbTop) {
  ScrollBarLayout moved = layout;
  int length = ThumbLength(layout);
  if (length <= 0) return moved;
  // The upper bound is not below the lower one because LayoutScrollBar never makes a thumb longer
  // than its trough.
  thumbTop = std::clamp(thumbTop, static_cast<int>(layout.trough.top), static_cast<int>(layout.trough.bottom) - length);
  moved.thumb.top = thumbTop;
  moved.thumb.bottom = thumbTop + length;
  return moved;
}

ScrollBarPart HitScrollBar(const ScrollBarLayout& layout, POINT point) {
  if (!Contains(layout.bar, point)) return ScrollBarPart::None;
  if (Contains(layout.up, point)) return ScrollBarPart::UpArrow;
  if (Contains(layout.down, point)) return ScrollBarPart::DownArrow;
  // The arrows are ruled out by now, so a point off the thumb lies in the trough above or below
  // it.
  if (ThumbLength(layout) > 0) {
    if (Contains(layout.thumb, point)) return ScrollBarPart::Thumb;
    return point.y < layout.thumb.top ? ScrollBarPart::PageUp : ScrollBarPart::PageDown;
  }
  // With no thumb to divide the trough, its upper half pages up and its lower half pages down.
  int middle = layout.trough.top + TroughLength(layout) / 2;
  return point.y < middle ? ScrollBarPart::PageUp : ScrollBarPart::PageDown;
}

std::uint32_t PosFromThumbTop(const ScrollBarLayout& layout, const ScrollRange& range, int thumbTop) {
  int length = ThumbLength(layout);
  std::uint32_t top = MaxScrollPos(range);
  int travel = TroughLength(layout) - length;
  if (length <= 0 || travel <= 0 || top == range.min) return range.min;
  int offset = std::clamp(thumbTop - static_cast<int>(layout.trough.top), 0, travel);
  std::uint64_t span = static_cast<std::uint64_t>(top) - range.min;
  // Adding half the travel rounds to the nearest position. With positions 0 to 10 and a travel of
  // 80, offset 19 gives (190 + 40) / 80 = 2 and offset 20 gives 3.
  std::uint64_t delta = (span * static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(travel) / 2) /
                        static_cast<std::uint64_t>(travel);
  return static_cast<std::uint32_t>(range.min + delta);
}

// ---- Windows' bars --------------------------------------------------------

namespace {

constexpr char16_t kRepeatClass[] = u"scroll_repeat";
constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT kRepeatDelayMs = 400;
constexpr UINT kRepeatIntervalMs = 60;

struct BarState {
  ScrollRange range;
  std::uint32_t pos = 0;
};

struct Press {
  HWND hwnd = nullptr;
  ScrollBarPart part = ScrollBarPart::None;
  std::uint32_t trackPos = 0;   // thumb drag: the position the thumb stands for
  int thumbTop = 0;             // thumb drag: where the thumb is drawn
  int grab = 0;                 // thumb drag: stylus y less the thumb's top
  POINT last{};                 // last stylus point, window coordinates
  // Equal to hwnd when the window already held the capture, as an open popup list does; EndPress
  // then leaves the capture where it is.
  HWND previousCapture = nullptr;
};

std::unordered_map<HWND, BarState>& Bars() {
  static std::unordered_map<HWND, BarState> bars;
  return bars;
}

std::optional<Press>& CurrentPress() {
  static std::optional<Press> press;
  return press;
}

HWND g_repeatWindow = nullptr;

bool HasBar(HWND hwnd) { return IsWindow(hwnd) && (GetWindowLongW(hwnd, GWL_STYLE) & WS_VSCROLL) != 0; }

// Returns a copy and adds no entry, so a lookup never makes a window look as if its range had been
// set. Unknown windows get the defaults, 0 to 100 at position 0.
BarState StateOf(HWND hwnd) {
  auto it = Bars().find(hwnd);
  return it == Bars().end() ? BarState{} : it->second;
}

ScrollBarLayout CurrentLayout(HWND hwnd) {
  BarState state = StateOf(hwnd);
  ScrollBarLayout layout = LayoutScrollBar(VerticalScrollBarRect(hwnd), state.range, state.pos);
  const std::optional<Press>& press = CurrentPress();
  // During a drag the thumb follows the stylus, not the stored position, which changes only when
  // SetScrollInfo is called.
  if (press && press->hwnd == hwnd && press->part == ScrollBarPart::Thumb) layout = MoveThumb(layout, press->thumbTop);
  return layout;
}

POINT WindowPoint(HWND hwnd, POINT screenPoint) {
  RECT window{};
  GetWindowRect(hwnd, &window);
  return POINT{screenPoint.x - window.left, screenPoint.y - window.top};
}

WORD CodeOf(ScrollBarPart part) {
  switch (part) {
    case ScrollBarPart::UpArrow: return SB_LINEUP;
    case ScrollBarPart::DownArrow: return SB_LINEDOWN;
    case ScrollBarPart::PageUp: return SB_PAGEUP;
    case ScrollBarPart::PageDown: return SB_PAGEDOWN;
    default: return SB_ENDSCROLL;
  }
}

// The message has room for only the low 16 bits: position 70000 arrives as 4464. A program with a
// larger range must read nTrackPos through GetScrollInfo while it handles the message.
void SendScroll(HWND hwnd, WORD code, std::uint32_t pos = 0) {
  if (IsWindow(hwnd)) SendMessageW(hwnd, WM_VSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos & 0xFFFF)), 0);
}

HWND RepeatWindow() {
  if (g_repeatWindow == nullptr || !IsWindow(g_repeatWindow)) {
    g_repeatWindow = CreateWindowExW(0, kRepeatClass, u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  }
  return g_repeatWindow;
}

void StopRepeat() {
  if (g_repeatWindow != nullptr && IsWindow(g_repeatWindow)) KillTimer(g_repeatWindow, kRepeatTimer);
}

void EndPress(bool deliver) {
  std::optional<Press>& current = CurrentPress();
  if (!current) return;
  // Works on a copy, because the program's handlers run inside SendScroll and may change or clear
  // the shared record.
  Press press = *current;
  StopRepeat();
  // Sent before the record is cleared, so that GetScrollInfo still reports the full track position
  // to the handler. After the reset the thumb is drawn at whatever position the program has
  // stored.
  if (deliver && press.part == ScrollBarPart::Thumb) SendScroll(press.hwnd, SB_THUMBPOSITION, press.trackPos);
  current.reset();
  // The handler above may have moved the capture elsewhere; it is only given back while the
  // pressed window still holds it.
  if (GetCapture() == press.hwnd) {
    if (press.previousCapture != nullptr && press.previousCapture != press.hwnd && IsWindow(press.previousCapture)) {
      SetCapture(press.previousCapture);
    } else if (press.previousCapture != press.hwnd) {
      ReleaseCapture();
    }
  }
  if (IsWindow(press.hwnd)) InvalidateNonClient(press.hwnd);
  if (deliver) SendScroll(press.hwnd, SB_ENDSCROLL);
}

// A held arrow or page area repeats while the stylus stays on it; a page
// area stops once the thumb has reached the stylus.
void Repeat() {
  std::optional<Press>& press = CurrentPress();
  if (!press || press->part == ScrollBarPart::Thumb) {
    StopRepeat();
    return;
  }
  if (!IsWindow(press->hwnd)) {
    EndPress(false);
    return;
  }
  // The layout is worked out afresh at each tick. When the thumb has moved under the stylus the
  // hit is Thumb, no longer the page area, and nothing is sent. The timer keeps running, so a
  // stylus that slides off an arrow and back resumes the repeat.
  if (HitScrollBar(CurrentLayout(press->hwnd), press->last) == press->part) SendScroll(press->hwnd, CodeOf(press->part));
  // press refers to the shared record, so this sees a press that ended inside the handler and does
  // not start the timer again. Setting the same timer id replaces the first, longer delay with the
  // short interval.
  if (press && IsWindow(g_repeatWindow)) SetTimer(g_repeatWindow, kRepeatTimer, kRepeatIntervalMs, nullptr);
}

LRESULT RepeatProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    MarkLayerWindow(hwnd);
    return 0;
  }
  if (message == WM_TIMER && wParam == kRepeatTimer) {
    Repeat();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Keeps the stylus at the same spot on the thumb: gripped 5 pixels below its top, a stylus at y 60
// puts the top at 55. A move too small to change the position only redraws the bar.
void Drag(Press& press, POINT point) {
  BarState state = StateOf(press.hwnd);
  ScrollBarLayout layout = MoveThumb(CurrentLayout(press.hwnd), point.y - press.grab);
  int top = layout.thumb.top;
  std::uint32_t pos = PosFromThumbTop(layout, state.range, top);
  if (top == press.thumbTop && pos == press.trackPos) return;
  press.thumbTop = top;
  bool moved = pos != press.trackPos;
  press.trackPos = pos;
  // The record is fully updated and the handle copied before the message goes out: the handler may
  // ask for the track position, or end the press and leave the reference dangling.
  HWND hwnd = press.hwnd;
  InvalidateNonClient(hwnd);
  if (moved) SendScroll(hwnd, SB_THUMBTRACK, pos);
}

bool IsMouseMessage(UINT message) {
  return message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP ||
         message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDOWN || message == WM_RBUTTONUP;
}

}  // namespace

// Has two states. While a press is going on, every message IsMouseMessage lists belongs to it,
// whatever hwnd is passed; other messages, such as the wheel, are refused. With no press, only a
// left button press on a part of the bar is consumed, and it starts one.
bool ScrollBarMouse(HWND hwnd, UINT message, POINT screenPoint) {
  std::optional<Press>& press = CurrentPress();
  if (press) {
    if (!IsMouseMessage(message)) return false;
    if (!IsWindow(press->hwnd)) {
      EndPress(false);
      return false;
    }
    // Converted for the pressed window, which need not be the hwnd passed in.
    press->last = WindowPoint(press->hwnd, screenPoint);
    if (message == WM_MOUSEMOVE && press->part == ScrollBarPart::Thumb) Drag(*press, press->last);
    if (message == WM_LBUTTONUP) EndPress(true);
    return true;
  }
  if (!IsMouseMessage(message) || !HasBar(hwnd)) return false;
  HWND modal = TopModal();
  // While a modal window is up, only bars in it or in windows that belong to it respond.
  if (modal != nullptr && !ParentOrOwnerChainReaches(hwnd, modal)) return false;
  HWND capture = GetCapture();
  if (capture != nullptr && capture != hwnd) return false;
  POINT point = WindowPoint(hwnd, screenPoint);
  ScrollBarLayout layout = CurrentLayout(hwnd);
  ScrollBarPart part = HitScrollBar(layout, point);
  // Only a press starts anything. The rest is not the bar's: without a
  // capture the window system drops it (the bar is not client area); with
  // the window's own capture (a press that began in its client area) the
  // window must still see its release, wherever it lands.
  if (part == ScrollBarPart::None || message != WM_LBUTTONDOWN) return false;

  Press started;
  started.hwnd = hwnd;
  started.part = part;
  started.last = point;
  started.previousCapture = capture;
  BarState state = StateOf(hwnd);
  // Starting from the stored position means that a tap on the thumb without movement reports that
  // same position on release.
  started.trackPos = state.pos;
  started.thumbTop = layout.thumb.top;
  started.grab = point.y - layout.thumb.top;
  // The record must be in place before the first message and the redraw, since both the drawing
  // and GetScrollInfo read it.
  press = started;
  SetCapture(hwnd);
  InvalidateNonClient(hwnd);
  if (part != ScrollBarPart::Thumb) {
    SendScroll(hwnd, CodeOf(part));
    // The handler of the first scroll message may have ended the press or destroyed the window, so
    // the record is checked again before the repeat is armed.
    if (CurrentPress() && RepeatWindow() != nullptr) SetTimer(g_repeatWindow, kRepeatTimer, kRepeatDelayMs, nullptr);
  }
  return true;
}

void PaintScrollBar(HWND hwnd) {
  if (!HasBar(hwnd)) return;
  ScrollBarLayout layout = CurrentLayout(hwnd);
  const RECT& bar = layout.bar;
  if (bar.right <= bar.left || bar.bottom <= bar.top) return;
  HDC dc = CreateWindowDC(hwnd);
  if (dc == nullptr) return;
  const std::optional<Press>& press = CurrentPress();
  // Only the arrows have a pressed look; the thumb and the page areas are drawn the same either
  // way.
  ScrollBarPart pressed = press && press->hwnd == hwnd ? press->part : ScrollBarPart::None;

  FillBox(dc, bar, false);
  FrameBox(dc, bar);
  auto drawArrow = [&](const RECT& r, ArrowDirection direction, bool down) {
    if (r.bottom <= r.top) return;
    RECT inside{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    if (down) FillBox(dc, inside, true);
    DrawArrow(dc, inside, direction, down);
  };
  drawArrow(layout.up, ArrowDirection::Up, pressed == ScrollBarPart::UpArrow);
  drawArrow(layout.down, ArrowDirection::Down, pressed == ScrollBarPart::DownArrow);
  // One-pixel lines divide the arrows from the trough: the last row of the up arrow and the first
  // row of the down arrow.
  FillBox(dc, RECT{bar.left, layout.up.bottom - 1, bar.right, layout.up.bottom}, true);
  FillBox(dc, RECT{bar.left, layout.down.top, bar.right, layout.down.top + 1}, true);
  if (layout.thumb.bottom > layout.thumb.top) FillBox(dc, layout.thumb, true);
  ReleaseDC(hwnd, dc);
}

ScrollBarReport ScrollBarState(HWND hwnd) {
  ScrollBarReport report;
  report.shown = HasBar(hwnd);
  BarState state = StateOf(hwnd);
  report.min = static_cast<int>(state.range.min);
  report.max = static_cast<int>(state.range.max);
  // This is the stored position even during a drag, unlike the track position GetScrollInfo gives.
  report.pos = static_cast<int>(state.pos);
  return report;
}

// Drops the press without sending messages or touching the capture, as there is no window left to
// receive them. An entry left behind would pass its range to a later window given the same handle.
void ForgetScrollBar(HWND hwnd) {
  Bars().erase(hwnd);
  std::optional<Press>& press = CurrentPress();
  if (press && press->hwnd == hwnd) {
    StopRepeat();
    press.reset();
  }
  if (hwnd == g_repeatWindow) g_repeatWindow = nullptr;
}

void RegisterScrollBarClass() { RegisterLayerClass(kRepeatClass, &RepeatProc); }

}  // namespace host

namespace {

bool ValidRecord(const SCROLLINFO* info) {
  return info != nullptr && (info->cbSize == 28 || info->cbSize == sizeof(SCROLLINFO));
}

}  // namespace

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
  if (!ValidRecord(info) || bar != SB_VERT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto& bars = host::Bars();
  // A window that has a stored range still answers after its WS_VSCROLL style is taken away; one
  // with neither fails without setting an error code.
  if (bars.find(hwnd) == bars.end() && !host::HasBar(hwnd)) return FALSE;
  host::BarState state = host::StateOf(hwnd);
  if ((info->fMask & SIF_RANGE) != 0) {
    info->nMin = static_cast<int>(state.range.min);
    info->nMax = static_cast<int>(state.range.max);
  }
  if ((info->fMask & SIF_PAGE) != 0) info->nPage = state.range.page;
  if ((info->fMask & SIF_POS) != 0) info->nPos = static_cast<int>(state.pos);
  if ((info->fMask & SIF_TRACKPOS) != 0) {
    const std::optional<host::Press>& press = host::CurrentPress();
    bool dragging = press && press->hwnd == hwnd && press->part == host::ScrollBarPart::Thumb;
    info->nTrackPos = static_cast<int>(dragging ? press->trackPos : state.pos);
  }
  // Fields not asked for are left untouched, and a mask that asks for none of them counts as
  // failure.
  return (info->fMask & SIF_ALL) != 0 ? TRUE : FALSE;
}

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
  if (!ValidRecord(info) || bar != SB_VERT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The first call for a window creates its entry with the defaults, so parts the mask leaves out
  // keep those or their earlier values.
  host::BarState& state = host::Bars()[hwnd];
  if ((info->fMask & SIF_RANGE) != 0) {
    state.range.min = static_cast<std::uint32_t>(info->nMin);
    // A maximum below the minimum is raised to it, leaving a range of one position.
    state.range.max = std::max(state.range.min, static_cast<std::uint32_t>(info->nMax));
  }
  if ((info->fMask & SIF_PAGE) != 0) state.range.page = info->nPage;
  std::uint64_t span = static_cast<std::uint64_t>(state.range.max) - state.range.min + 1;
  // The page is cut to the number of positions: range 0 to 9 with page 50 stores 10. The cut value
  // is what is kept, so a wider range set later does not bring the 50 back.
  if (state.range.page > span) state.range.page = static_cast<std::uint32_t>(span);
  if ((info->fMask & SIF_POS) != 0) state.pos = static_cast<std::uint32_t>(info->nPos);
  // Done even when no position was passed, because a new range or page can leave the old one
  // outside. For 0 to 99 with page 20, a request for 95 is stored and returned as 80.
  state.pos = host::ClampScrollPos(state.range, state.pos);
  if (redraw && host::HasBar(hwnd)) host::InvalidateNonClient(hwnd);
  return static_cast<int>(state.pos);
}
