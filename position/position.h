// Where the view is in the document, and going to a place in it.
//
// The position line shows, on the right of the menu bar's row (where the
// text loses nothing), the line number of the top of the view as soon as
// it is known ("≈ line 12.3 M", an estimate from the lines counted so far,
// before), the percentage of the file above it and the states the owner
// adds (following). It is brought up to date after every paint, so every
// move shows.
//
// The line numbers come from the per-block counts of the file layer
// (file/lines.h). Blocks scanned for the view are counted as they are
// scanned; the rest of the file is counted in the background once the
// first screen is painted: in slices on the window's thread, a few
// milliseconds each on a timer of the position line, each through views
// of its own. Slices, not a thread: the counts are written and read by the
// one thread that also grows, shrinks and replaces the file (no lock, no
// count of a mapping that a Refresh has replaced), a count is cancelled by
// killing the timer when the document closes, the headless display's
// `wait` advances it like any timer, and a slice of a few milliseconds
// answers a key well inside a frame while counting at the memory's speed.
//
// File > Go To... (Ctrl+G) opens the Go To box at the top of the text (a
// panel, like the find panel) with one text box and a status line. It
// takes a line number, a percentage, a byte offset or a time
// (position/go_to_entry.h); a bad entry says why in the status line and
// moves nothing. A line the count has not reached yet is counted forward,
// the progress in the status line, Escape cancelling. The target line goes
// to the top of the view and the box closes.
//
// Headless, `dump` carries `position`: {offset (top), percent, line (null
// until known), lines (the total, null until counted), counted (bytes)},
// and the box is a window of class "goto" (its text box and its status as
// its text) while it is open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/window.h"
#include "position/time_stamps.h"

class TextView;
class Position;

// The text on the right of the menu bar.
class PositionLine : public Window {
 public:
  std::string text;            // what it shows
  Position* owner = nullptr;

  void RegisterWindowClass();
  void Create(HWND menuBar);
  void FitToParent();
  void Show(const std::string& shown);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint();
  RECT place_{};  // where FitToParent put it
};

// The Go To box: a text box and a status line.
class GoToBox : public Window {
 public:
  HWND editBox = nullptr;
  std::int32_t width = 0;
  std::int32_t rowHeight = 0;
  std::int32_t height = 0;      // two rows and their gaps
  std::int32_t gap = 1;
  std::string status;
  Position* owner = nullptr;

  void RegisterWindowClass();
  void Create(HWND parent);
  void FitToParent(HWND parent);
  void SetStatus(std::string shown);
  std::string EntryText() const;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Layout();
  void Paint();
  HFONT statusFont_ = nullptr;
};

class Position {
 public:
  explicit Position(TextView& view);
  ~Position();
  Position(const Position&) = delete;
  Position& operator=(const Position&) = delete;

  void RegisterWindowClass();
  // The position line, once the menu bar exists.
  void Create(HWND menuBar);
  // After every paint of the view: the position line and the dump follow
  // the view, and the background count starts where it has work.
  void AfterPaint();
  // A slice of the background count (the position line's timer).
  void CountTick();

  // The Go To box, which the owner places at the top of the text (it
  // shares its place with the other panels): Open gives its height, 0 when
  // it could not be made.
  std::int32_t Open();
  void Close();
  bool IsOpen() const { return box_.hwnd != nullptr; }
  void FitToParent();
  // A key of the main window the open box answers (Escape): true when it did.
  bool Key(WPARAM key);
  // Enter in the box: goes to what text says, or says why not.
  void Go(const std::string& text);
  // Escape in the box: cancels a count going on, or closes the box.
  void Escape();

  // Set by the owner: closes the box the way the owner closes panels.
  std::function<void()> closePanel;
  // Set by the owner: the states shown after the position ("Follow").
  std::function<std::string()> stateText;

  // The `position` field of the dump.
  void Publish();
  const std::string& LineText() const { return line_.text; }
  // The font the position line is drawn in: the text's.
  HFONT TextFont() const;

 private:
  FileOffset Top() const;
  std::string Describe();
  // The line waited for is counted now, or cannot be: go there or say why.
  void GoToPendingLine();
  void StartCounting();

  TextView& view_;
  PositionLine line_;
  GoToBox box_;
  bool counting_ = false;           // the count's timer runs
  std::uint64_t pendingLine_ = 0;   // a Go To that waits for the count; 0 when none
  std::uint64_t pendingGeneration_ = 0;  // the opening of the document it was asked of
  std::uint64_t formatGeneration_ = 0;  // the opening whose format was recognised
  StampFormat format_ = StampFormat::kNone;
  std::string published_;           // the dump's field as last set
  bool topWasKnown_ = false;        // the line at the top was counted at the last paint or tick
};
