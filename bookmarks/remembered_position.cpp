// The remembered position, saved from a timer while the user scrolls.
//
// The timer is the window's, with this object's address as its identifier
// and Tick as its procedure (the platform calls only a procedure that a live
// timer was set with), so the window procedure never sees its ticks.
#include "bookmarks/remembered_position.h"

#include "bookmarks/bookmarks.h"
#include "platform/errors.h"
#include "platform/window.h"

RememberedPosition::~RememberedPosition() { StopTimer(); }

void RememberedPosition::Touch(HWND window) {
  pending_ = true;
  // A timer already running is left to run: scrolling without a pause still
  // saves once every kDelayMs.
  if (timerWindow_ != nullptr || window == nullptr) return;
  if (SetTimer(window, reinterpret_cast<UINT_PTR>(this), kDelayMs, &Tick) != 0) timerWindow_ = window;
}

void RememberedPosition::SaveNow() {
  StopTimer();
  pending_ = false;
  // Written even when it holds what was saved last: another copy may have
  // saved its own position since.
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

// Saves the position of the document open now, unless it is what was saved
// last. A registry that another program holds leaves a timer's save
// pending, for the next tick.
void RememberedPosition::Save(DWORD waitMs) {
  std::string path;
  FileOffset top = 0;
  if (!source_(&path, &top) || (saved_ && savedPath_ == path && savedTop_ == top)) {
    pending_ = false;
    StopTimer();
    return;
  }
  const LONG error = StoreBookmark(kDefaultBookmark, path, top, waitMs);
  if (error == ERROR_BUSY && waitMs == 0) return;  // the timer goes on
  pending_ = false;
  StopTimer();
  saved_ = error == ERROR_SUCCESS;
  if (saved_) {
    savedPath_ = std::move(path);
    savedTop_ = top;
  }
}

void RememberedPosition::StopTimer() {
  if (timerWindow_ == nullptr) return;
  KillTimer(timerWindow_, reinterpret_cast<UINT_PTR>(this));
  timerWindow_ = nullptr;
}
