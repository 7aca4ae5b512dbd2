// The find panel: a child window along the top of the main window, like the
// options panel, with a one-line box for the text, check boxes for match
// case and regular expression, "Previous" and "Next" buttons and a status
// line; and the "Find..." command, F3 and Shift+F3 that use it.
//
// The panel is built afresh each time it opens and destroyed when it
// closes; the query it shows (text and choices) is kept here for the whole
// run, read from the registry once and written there at every search. The
// search itself (MainWindow::textSearch) runs in slices: the first slice at
// once, the rest from the panel's timer, each at most a few tens of
// milliseconds, so the window repaints and answers input meanwhile; its
// progress shows in the status line and Escape cancels it.
#pragma once

#include <cstdint>
#include <string>

#include "core/window.h"
#include "find/find.h"

class MainWindow;

class FindPanel : public Window {
 public:
  // hwnd (from Window): the panel; null while it is closed
  HWND editBox = nullptr;        // the text to find
  HWND matchCaseBox = nullptr;   // "Match case" check box
  HWND regexBox = nullptr;       // "Regex" check box
  HWND previousButton = nullptr;
  HWND nextButton = nullptr;
  std::int32_t width = 0;        // of the panel, pixels
  std::int32_t rowHeight = 0;    // of one control row, pixels
  std::int32_t height = 0;       // the panel's: three rows and their gaps
  std::int32_t gap = 1;          // above, between and below the rows, pixels
  HFONT statusFont = nullptr;    // the status line's, while the panel is open

  // The query, as the panel shows it and as it is remembered.
  std::u16string text;
  bool matchCase = false;
  bool regex = false;
  bool loaded = false;           // the remembered query was read
  // What the registry holds (as read or last written), so that a search
  // for the same query writes nothing.
  std::u16string storedText;
  bool storedMatchCase = false;
  bool storedRegex = false;
  bool stored = false;           // the three above are known

  std::string status;            // the status line
  bool searching = false;        // a search is running (between slices)
  FindDirection direction = FindDirection::kForward;
  MainWindow* mainWindow = nullptr;  // the owner

  FindPanel() = default;
  ~FindPanel() override;

  void RegisterWindowClass();
  // Opens the panel; when it returns, height holds the panel's height and
  // the text box has the focus.
  void Create();
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The main window's new client width for the panel and its controls.
  void FitToParent();

  // Starts a search for the panel's query from the current match (or the
  // top of the view) and runs its first slice.
  void Search(FindDirection searchDirection);
  // Runs one slice of the search going on.
  void Continue();
  // Ends the search going on, the view left where it is.
  void Cancel();
  // Escape: cancels a search going on, otherwise closes the panel.
  void Escape();

  // Reads the remembered query (once) and writes it when it changed.
  void LoadQuery();
  void SaveQuery();
  // The state the headless dump shows as `find`.
  void Publish();
  // The query from the controls (nothing while the panel is closed).
  void ReadControls();

 private:
  void OnCreate();
  void Layout();
  void Paint();
  void SetStatus(std::string text);
  // The search ended with status: the view, the match and the status line.
  void Finish(FindStatus result);
};
