// The remembered position "(default)" while the user scrolls.
//
// Every scroll request (with "AutoSavePos" set) asks for a save, but the
// save is made from a timer, at most once every kDelayMs, with the document
// and top of that moment, and only when they differ from what this window
// saved last: a key held down or a wheel spun costs one registry transaction
// per kDelayMs, not one per step. The save never waits for another program
// that holds the registry (a copy importing, a backup tool): it is tried
// again at the next tick, so the window never freezes. The price: a process
// killed within kDelayMs of its last scroll keeps the position of the save
// before. A close request saves at once (TextView::SaveBookmark with
// "(default)", which waits briefly), in one transaction; when that fails
// (another program still holds the registry, it is read-only or damaged)
// standard error says so.
//
// The component knows no window: the view owns it and hands it the window
// of its timer and where the position comes from (Source).
//
// The headless display's time passes only in its script's `wait`: the
// timer's save happens there.
#pragma once

#include <functional>
#include <string>

#include "file/mapped_file.h"
#include "platform/win_types.h"

class RememberedPosition {
 public:
  static constexpr UINT kDelayMs = 300;
  // How long the save on a close request may wait for another program.
  static constexpr DWORD kCloseWaitMs = 1000;

  // What is saved: the open document's path and top; false when no
  // document is open (then nothing is saved).
  using Source = std::function<bool(std::string* path, FileOffset* top)>;

  explicit RememberedPosition(Source source) : source_(std::move(source)) {}
  ~RememberedPosition();
  RememberedPosition(const RememberedPosition&) = delete;
  RememberedPosition& operator=(const RememberedPosition&) = delete;

  // A scroll request ended: the position is saved within kDelayMs, from a
  // timer of window.
  void Touch(HWND window);
  // Saves the position now (a close request), waiting up to kCloseWaitMs;
  // nothing stays pending. A save that fails is told in one line on
  // standard error, with the reason (no box: the window is going).
  void SaveNow();

 private:
  static void Tick(HWND hwnd, UINT message, UINT_PTR id, DWORD time);
  // ERROR_SUCCESS also when there was nothing to save.
  LONG Save(DWORD waitMs, std::string* path);
  void StopTimer();

  Source source_;
  HWND timerWindow_ = nullptr;  // the window the timer runs on; null when none
  bool pending_ = false;        // a save was asked for since the last one
  bool saved_ = false;          // savedPath_ and savedTop_ hold the last save
  std::string savedPath_;
  FileOffset savedTop_ = 0;
};
