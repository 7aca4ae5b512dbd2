// The open document as a live file: it grows, shrinks and is replaced
// while it is read, and the view follows.
//
// A log is read while it is written. The file-watch service (platform/
// filewatch.h) posts WM_FILE_CHANGED when the open file or what its path
// names changes; LiveFile then has the mapped file read its size again
// (MappedFile::Refresh: only the new bytes are ever scanned) and brings the
// view, the scroll bar and what is marked on the text in line:
//  - growth: what is on screen stays, the scroll bar and the last page
//    follow; while following, the view is pinned to the end;
//  - shrinking: the view never shows bytes that are gone: the top is kept
//    when it is still inside the file, the last page is shown otherwise,
//    a search going on ends, the match goes and the selection is clamped,
//    and the notice line says the file was truncated;
//  - replacement (the path names another file, or none): while following,
//    the new file is opened from its start and followed; otherwise the
//    notice line offers File > Reload.
// Following ("Follow", Ctrl+T, `nimbrel -f FILE`) pins the view to the end:
// a change is shown at once after a quiet spell, and however fast the file
// grows, the view is laid out and repainted at most every 100 ms. A move
// away from the end pauses following (the notice line says so); coming
// back to the end (End) resumes it. "Reload" (F5) opens the path again at
// the same place, clamped to the new end.
//
// Every paint of the main window begins with BeforePaint, which reads the
// size once more (one fstat), so that a change the watch has not yet told
// is never painted over: a row that is painted is in the file at that
// moment. The file layer's guard against a page cut off under it (zeros,
// never a crash) stays the net below that.
//
// The notice line is a child window along the bottom of the main window's
// client area, shown only while there is something to say; the text area
// is the client area above it. The state shows in the headless dump as
// `file`: {size, follow ("off", "on", "paused"), notice (text or null)}.
// Its timers (the repaint limit, a notice's time) run on the display's
// clock, so headless they advance only in the script's `wait`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/window.h"
#include "file/mapped_file.h"

class DocumentWindow;
class FindController;

// The watch's message to the main window (wParam: FILE_WATCH_* flags).
constexpr UINT WM_FILE_CHANGED = WM_APP + 1;

// The line along the bottom of the main window that shows a notice.
class NoticeLine : public Window {
 public:
  std::string text;  // what it shows

  void RegisterWindowClass();
  // Shows text along the bottom of parent; its height afterwards.
  std::int32_t Show(HWND parent, const std::string& shown);
  void Hide();
  // The parent's new client size.
  void FitToParent(HWND parent);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  std::int32_t Height();
};

class LiveFile {
 public:
  enum class Follow { kOff, kOn, kPaused };

  LiveFile(DocumentWindow& window, FindController& find);
  ~LiveFile();
  LiveFile(const LiveFile&) = delete;
  LiveFile& operator=(const LiveFile&) = delete;

  void RegisterWindowClass();
  // WM_PAINT, before the view paints: a document opened since the last
  // paint is watched; the size is read again and a change applied at once;
  // a move away from the end pauses following, one back to it resumes.
  void BeforePaint();
  // WM_FILE_CHANGED.
  void OnFileChanged(WPARAM flags);
  // WM_TIMER: true when timer was one of this component's.
  bool Tick(UINT_PTR timer);
  // WM_SIZE: the notice line keeps its place along the bottom.
  void FitToParent();
  // "Follow": on when off, off when on (or paused).
  void ToggleFollow();
  // Following on, the view pinned to the end.
  void StartFollowing();
  // "Reload": the path opened again at the same place (clamped).
  void Reload();

  Follow FollowState() const;
  const std::string& Notice() const { return notice_.text; }
  // The `file` field of the dump, and the check mark of "Follow".
  void Publish();

  // Set by the owner: sets the check mark of "Follow" (on or paused).
  std::function<void(bool)> checkFollow;

 private:
  // Watches the open document when it is not the one watched.
  void WatchDocument();
  void StopWatching();
  // What Refresh found, brought to the view; true when the view was laid
  // out again (a shrink), false when that waits for UpdateView.
  bool Apply(MappedFile::SizeChange change);
  // The path names another file (or none).
  void OnReplaced();
  // Opens the path again (an empty file too) and shows it at top, clamped;
  // false when it cannot be opened (nothing changed then).
  bool OpenAgain(FileOffset top);
  // Lays out, sets the scroll bar and repaints now, or when the repaint
  // limit allows.
  void ScheduleUpdate();
  void UpdateView();
  // The view pinned to the end of the file.
  void Pin();
  // A move of the view that was not ours: pauses or resumes following.
  void NoteMove();
  // The laid-out lines reach the end of the file.
  bool ShowsEnd() const;
  // Shows text for a few seconds (transient), or shows what the state says.
  void Tell(const std::string& text);
  void ShowNotice();

  DocumentWindow& window_;
  FindController& find_;
  NoticeLine notice_;
  UINT_PTR watch_ = 0;                // the running watch, 0 when none
  std::uint64_t watchedGeneration_ = 0;  // the opening of the document watched
  bool following_ = false;
  bool paused_ = false;               // following, but the view was moved away from the end
  FileOffset pinnedTop_ = -1;         // the top the last pin left
  bool updatePending_ = false;        // a change waits for the repaint limit
  bool updateTimer_ = false;          // its timer runs
  DWORD lastUpdate_ = 0;              // when the view was last laid out for a change
  bool haveUpdated_ = false;          // lastUpdate_ holds a time
  std::string told_;                  // the transient notice, empty when none
  std::string standing_;              // the notice of a lasting state (replaced, removed), empty when none
};
