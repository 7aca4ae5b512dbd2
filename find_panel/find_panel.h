// Finding text from the main window: the find controller, which owns the
// search, the match found and the find panel, and marks the matches on
// screen; and the panel itself, a child window along the top of the main
// window, like the options panel, with a one-line box for the text, check
// boxes for match case and regular expression, "Previous" and "Next"
// buttons, "Only" and "Hide" (which filter the view's lines by the query)
// and a status line.
//
// The panel is built afresh each time it opens and destroyed when it
// closes; the query it shows (text and choices) is kept here for the whole
// run, read from the registry once and written there at every search. The
// search itself (FindController::textSearch) searches its first megabyte at
// once and the rest on worker threads, so the window repaints and answers
// input meanwhile; its progress shows in the status line and Escape cancels
// it. A background count then numbers the match found.
//
// The controller is one member of MainWindow (`find`), which decides when
// the panel opens and closes (it shares its place with the options panel)
// and gives it its height; the controller sees the rest of the main window
// only as its view (view/view.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/window.h"
#include "find/find.h"
#include "view/highlight.h"

class FindController;
class TextView;

class FindPanel : public Window {
 public:
  // hwnd (from Window): the panel; null while it is closed
  HWND editBox = nullptr;        // the text to find
  HWND matchCaseBox = nullptr;   // "Match case" check box
  HWND regexBox = nullptr;       // "Regex" check box
  HWND previousButton = nullptr;
  HWND nextButton = nullptr;
  HWND onlyButton = nullptr;     // "Only": shows only the lines with the query
  HWND hideButton = nullptr;     // "Hide": hides the lines with the query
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
  std::string foundStatus;       // "Found..." for the current match, before its number
  std::uint64_t matchNumber = 0; // the current match's number, 0 until known
  std::uint64_t numberBefore = 0; // the number of the match a search started from
  bool searching = false;        // a search is running (between slices)
  FindDirection direction = FindDirection::kForward;
  FindController* controller = nullptr;  // the owner

  FindPanel() = default;
  ~FindPanel() override;

  void RegisterWindowClass();
  // Opens the panel over the controller's view; when it returns, height
  // holds the panel's height and the text box has the focus.
  void Create();
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The main window's new client width for the panel and its controls.
  void FitToParent();

  // Starts a search for the panel's query from the current match (or the
  // top of the view) and runs its first slice.
  void Search(FindDirection searchDirection);
  // The panel's query for the open document; false with the status line
  // saying why when it cannot be searched for as typed.
  bool BuildQuery(FindQuery* query);
  // "Only" (show) and "Hide": the panel's query becomes a rule of the
  // owner's line filter (FindController::filterLines).
  void Filter(bool show);
  // Looks at the search going on (wait: for up to a slice's time, on the
  // virtual clock), or at the count after it.
  void Continue(bool wait);
  // The count of the current match's query: its number in the status line.
  void UpdateCount(bool wait);
  // What the worker threads call: posts kSearchNotify to the panel.
  std::function<void()> Notifier() const;
  // Ends the search going on, the view left where it is.
  void Cancel();
  // Escape: cancels a search going on, otherwise asks the controller's
  // owner to close the panel.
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

class FindController : public HighlightSource {
 public:
  explicit FindController(TextView& view);
  FindController(const FindController&) = delete;
  FindController& operator=(const FindController&) = delete;

  TextSearch textSearch;          // the find query and the search it runs
  FindPanel panel;                // the find panel; its window only while open
  bool highlightMatches = false;  // the query's matches on screen are drawn inverted
  bool haveMatch = false;         // currentMatch holds the match found last
  FindMatch currentMatch;         // the match found last (drawn inverted)
  // Set by the owner: closes the panel the way the owner closes panels
  // (Escape in the panel asks for it).
  std::function<void()> closePanel;
  // Set by the owner: whether the document is read as UTF-8 (the query is
  // then searched as UTF-8); unset, every document is Western.
  std::function<bool()> documentIsUtf8;
  // Set by the owner: adds a rule to the view's line filter, show or hide
  // the lines with query; false with *error set when it cannot.
  std::function<bool(const FindQuery& query, bool show, std::string* error)> filterLines;

  TextView& View() { return view_; }
  bool IsOpen() const { return panel.hwnd != nullptr; }
  // Opens the panel; its height, 0 when it could not be made. The owner
  // gives it that place and refreshes the view.
  std::int32_t Open();
  // Ends a search going on, closes the panel and drops the match and the
  // highlighting; the owner takes the place back and refreshes the view.
  void Close();
  // The main window's new client width for the open panel.
  void FitToParent();
  // F3, Shift+F3 with the panel open: searches again for its query, when
  // it has one.
  void SearchAgain(FindDirection direction);
  // A key of the main window the open panel answers (Escape): true when it
  // did.
  bool Key(WPARAM key);
  // The open panel's text box takes text, selected, and the focus (Ctrl+F
  // with text selected in the view).
  void SetQuery(const std::u16string& text);
  // The state the headless dump shows as `find`.
  void Publish() { panel.Publish(); }

  // HighlightSource: with the highlighting on, the query's matches in the
  // row and the current match.
  void AddMarks(FileOffset start, FileOffset end, std::vector<TextMark>* marks) override;
  // A match belongs to the document it was found in (a search still running
  // there ends as cancelled at its next step).
  void ForgetDocument() override;

 private:
  TextView& view_;
  std::vector<FindMatch> rowMatches_;  // scratch of AddMarks
};
