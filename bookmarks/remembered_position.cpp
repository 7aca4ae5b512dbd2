// The remembered position, saved from a timer while the user scrolls.
//
// The timer is the window's, with this object's address as its identifier
// and Tick as its procedure (the platform calls only a procedure that a live
// timer was set with), so the window procedure never sees its ticks.
#include "bookmarks/remembered_position.h"

#include "app/main_window.h"
#include "bookmarks/bookmarks.h"
#include "platform/window.h"

RememberedPosition::~RememberedPosition() { StopTimer(); }

void RememberedPosition::Touch(MainWindow& window) {
  window_ = &window;
  pending_ = true;
  // A timer already running is left to run: scrolling without a pause still
  // saves once every kDelayMs.
  if (timerWindow_ != nullptr || window.hwnd == nullptr) return;
  if (SetTimer(window.hwnd, reinterpret_cast<UINT_PTR>(this), kDelayMs, &Tick) != 0) timerWindow_ = window.hwnd;
}

void RememberedPosition::SaveNow(MainWindow& window) {
  window_ = &window;
  StopTimer();
  pending_ = false;
  // Written even when it holds what this window saved last: another copy
  // may have saved its own position since.
  saved_ = false;
  Save(kCloseWaitMs);
}

void RememberedPosition::Tick(HWND, UINT, UINT_PTR id, DWORD) {
  auto* self = reinterpret_cast<RememberedPosition*>(id);
  if (!self->pending_) {
    self->StopTimer();
    return;
  }
  self->Save(0);
}

// Saves the position of the document open now, unless it is what this
// window saved last. A registry that another program holds leaves the save
// pending, for the next tick.
void RememberedPosition::Save(DWORD waitMs) {
  MainWindow& window = *window_;
  if (!window.documentLoaded ||
      (saved_ && savedPath_ == window.file.path && savedTop_ == window.topOffset)) {
    pending_ = false;
    StopTimer();
    return;
  }
  const LONG error = StoreBookmark(kDefaultBookmark, window.file.path, window.topOffset, waitMs);
  if (error == ERROR_BUSY && waitMs == 0) return;  // the timer goes on
  pending_ = false;
  StopTimer();
  saved_ = error == ERROR_SUCCESS;
  if (saved_) {
    savedPath_ = window.file.path;
    savedTop_ = window.topOffset;
  }
}

void RememberedPosition::StopTimer() {
  if (timerWindow_ == nullptr) return;
  KillTimer(timerWindow_, reinterpret_cast<UINT_PTR>(this));
  timerWindow_ = nullptr;
}
