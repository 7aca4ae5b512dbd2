// The remembered position, saved from a timer while the user scrolls.
//
// The timer is the window's, with this object's address as its identifier
// and Tick as its procedure (the platform calls only a procedure that a live
// timer was set with), so the window procedure never sees its ticks.
#include "bookmarks/remembered_position.h"

#include <cstdio>
#include <string_view>

#include "bookmarks/bookmarks.h"
#include "core/save_failure.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "platform/window.h"

namespace {

// "nimbrel: the position in PATH could not be saved: REASON" on one line,
// control characters spelled out, a line break of the path as \n.
void TellNotSaved(const std::string& path, LONG error) {
  std::fputs("nimbrel: the position in ", stderr);
  std::string_view rest = path;
  for (std::size_t cut; (cut = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(cut + 1)) {
    host::WriteForTerminal(stderr, rest.substr(0, cut));
    std::fputs("\\n", stderr);
  }
  host::WriteForTerminal(stderr, rest);
  std::fputs(" could not be saved: ", stderr);
  host::WriteForTerminal(stderr, SaveFailureReason(error));
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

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
  std::string path;
  const LONG error = Save(kCloseWaitMs, &path);
  if (error != ERROR_SUCCESS) TellNotSaved(path, error);
}

void RememberedPosition::Tick(HWND, UINT, UINT_PTR id, DWORD) {
  auto* self = reinterpret_cast<RememberedPosition*>(id);
  if (!self->pending_) {
    self->StopTimer();
    return;
  }
  std::string path;
  self->Save(0, &path);
}

// Saves the position of the document open now, unless it is what was saved
// last. A registry that another program holds leaves a timer's save
// pending, for the next tick.
LONG RememberedPosition::Save(DWORD waitMs, std::string* path) {
  FileOffset top = 0;
  if (!source_(path, &top) || (saved_ && savedPath_ == *path && savedTop_ == top)) {
    pending_ = false;
    StopTimer();
    return ERROR_SUCCESS;
  }
  const LONG error = StoreBookmark(kDefaultBookmark, *path, top, waitMs);
  if (error == ERROR_BUSY && waitMs == 0) return error;  // the timer goes on
  pending_ = false;
  StopTimer();
  saved_ = error == ERROR_SUCCESS;
  if (saved_) {
    savedPath_ = *path;
    savedTop_ = top;
  }
  return error;
}

void RememberedPosition::StopTimer() {
  if (timerWindow_ == nullptr) return;
  KillTimer(timerWindow_, reinterpret_cast<UINT_PTR>(this));
  timerWindow_ = nullptr;
}
