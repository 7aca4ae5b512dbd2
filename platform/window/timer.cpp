// Timers: SetTimer, KillTimer and the WM_TIMER messages they make.
//
// A timer is a record with its next due time on the display's clock (real
// for sdl, virtual for headless, where time moves only when the script
// waits). GetMessageW asks for a due timer only when no posted message and
// no input is waiting, and the message loop sleeps until the earliest due
// time, so timers cost nothing between their ticks. A timer that is late
// fires once and is then due its full period after the moment it fired:
// ticks never pile up. Periods below 10 ms are raised to 10 ms, as on the
// platform, so that a zero period cannot keep the loop from ever sleeping.
#include "platform/window.h"

#include <algorithm>
#include <vector>

#include "platform/errors.h"
#include "platform/internal/display.h"
#include "platform/internal/winsys.h"
#include "platform/window/window_tree.h"
#include "platform/window/winsys_private.h"

namespace host {
namespace {

constexpr UINT kMinimumPeriodMs = 10;

struct Timer {
  HWND hwnd = nullptr;    // null for a thread timer
  UINT_PTR id = 0;
  UINT periodMs = 0;
  TIMERPROC proc = nullptr;
  std::uint64_t due = 0;  // display clock
  std::uint64_t order = 0;
};

struct Timers {
  std::vector<Timer> list;
  UINT_PTR nextThreadId = 0x7F00;
  std::uint64_t nextOrder = 1;
};

Timers& Tm() {
  static Timers timers;
  return timers;
}

std::vector<Timer>::iterator FindTimer(HWND hwnd, UINT_PTR id) {
  auto& list = Tm().list;
  return std::find_if(list.begin(), list.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
}

}  // namespace

bool TakeDueTimer(const MessageFilter& filter, bool remove, MSG* msg) {
  std::uint64_t now = CurrentDisplay().Now();
  Timer* best = nullptr;
  for (Timer& t : Tm().list) {
    if (t.due > now || !filter.Matches(t.hwnd, WM_TIMER)) continue;
    if (t.hwnd && !FindRecord(t.hwnd)) continue;
    if (!best || t.due < best->due || (t.due == best->due && t.order < best->order)) best = &t;
  }
  if (!best) return false;
  *msg = MSG{};
  msg->hwnd = best->hwnd;
  msg->message = WM_TIMER;
  msg->wParam = best->id;
  msg->lParam = reinterpret_cast<LPARAM>(best->proc);
  msg->time = static_cast<DWORD>(now);
  msg->pt = PointerPosition();
  if (remove) best->due = now + best->periodMs;
  return true;
}

std::optional<std::uint64_t> NextTimerDue() {
  std::optional<std::uint64_t> next;
  for (const Timer& t : Tm().list) {
    if (!next || t.due < *next) next = t.due;
  }
  return next;
}

void KillWindowTimers(HWND hwnd) {
  auto& list = Tm().list;
  list.erase(std::remove_if(list.begin(), list.end(), [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
             list.end());
}

void KillAllTimers() { Tm().list.clear(); }

bool TimerHasProcedure(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
  auto it = FindTimer(hwnd, id);
  return it != Tm().list.end() && it->proc == proc;
}

}  // namespace host

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  host::EnsureWindowSystem();
  if (hwnd && !host::FindRecord(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto& timers = host::Tm();
  if (!hwnd) {
    // Thread timers get an identifier of their own unless an existing one is renewed.
    if (id == 0 || host::FindTimer(nullptr, id) == timers.list.end()) id = timers.nextThreadId++;
  }
  UINT period = std::max(elapseMs, host::kMinimumPeriodMs);
  std::uint64_t due = host::CurrentDisplay().Now() + period;
  auto it = host::FindTimer(hwnd, id);
  if (it != timers.list.end()) {
    it->periodMs = period;
    it->proc = proc;
    it->due = due;
  } else {
    timers.list.push_back(host::Timer{hwnd, id, period, proc, due, timers.nextOrder++});
  }
  // The platform reports success with a non-zero value even for identifier 0.
  return id != 0 ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto& list = host::Tm().list;
  auto it = host::FindTimer(hwnd, id);
  if (it == list.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  list.erase(it);
  return TRUE;
}
