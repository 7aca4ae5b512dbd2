// Keeps the focus on a modal window of the layer for the time of its loop
// and gives it back to the window that had it before (when that one still
// exists), so the program's window has its focus again once a box or a
// menu is gone.
#pragma once

#include "platform/win_types.h"
#include "platform/window.h"

namespace host {

class FocusKeeper {
 public:
  explicit FocusKeeper(HWND modal) : previous_(GetFocus()) { SetFocus(modal); }
  ~FocusKeeper() {
    if (previous_ != nullptr && IsWindow(previous_)) SetFocus(previous_);
  }
  FocusKeeper(const FocusKeeper&) = delete;
  FocusKeeper& operator=(const FocusKeeper&) = delete;

 private:
  HWND previous_ = nullptr;
};

}  // namespace host
