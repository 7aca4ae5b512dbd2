// The program's one top-level window and the hub of the program.
//
// MainWindow's record is spread over the classes it derives from, in the
// record's order: the view's part (TextView, view/view.h: the geometry, the
// open document, the display lines, the option values, the font), then the
// options and the shell's and menu bar's state here. The operations of the
// view and of the document code are those classes' (TextView,
// DocumentWindow in app/document.h), so each lower library sees only the
// header of what lies at or below it; the calls run one way: app -> find
// panel, bookmark menu -> settings -> document -> view -> bookmark store ->
// file -> core -> platform (the find panel also above find -> file).
//
// Everything beyond the record is a component with its own header and
// state, one member each: the selection (TextView::selection), the find
// controller (find), the live file (live) and the position (position). The
// first two mark text through the view's highlight sources. Which panel is
// open at the top of the text, the options, the find panel or the Go To
// box, is decided here alone (ShowPanel).
#pragma once

#include <cstdint>
#include <string>

#include "app/document.h"
#include "filter/line_filter.h"
#include "find_panel/find_panel.h"
#include "live/live_file.h"
#include "position/position.h"
#include "platform/shell.h"
#include "settings/options.h"

// The class of the main window; also how a second copy finds the first.
inline constexpr char kMainWindowClass[] = "NIMBREL_WINDOW";

class MainWindow : public DocumentWindow {
 public:
  OptionsWindow options;              // the option table and the options panel
  SHACTIVATEINFO activateInfo{};      // kept for the shell's activation handling
  HWND menuBar = nullptr;             // the menu bar window

  FindController find{*this};         // the find query, its search, the match and the find panel
  LiveFile live{*this, find};         // the document's growth, shrinking and replacement; following
  LineFilter filter{*this};           // the rules that choose the text lines the view shows
  Position position{*this};           // the position line, the line count and the Go To box

  MainWindow();
  ~MainWindow() override;

  // Window, menu bar and commands (app/).
  void RegisterWindowClass();
  void Create();
  HWND CreateMenuBar(HWND parent);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnCommand(WORD id);

  // The panels at the top of the text, which share one place: none, the
  // options panel ("Edit Options"), the find panel ("Find...") or the Go To
  // box ("Go To...").
  enum class Panel { kNone, kOptions, kFind, kGoTo };
  Panel ShownPanel() const;
  // Closes the panel that is open, opens panel, gives it its place
  // (panelHeight) and sets the menu's check marks; then refreshes the view.
  void ShowPanel(Panel panel);
  // Opens the options panel if it is closed, closes it if it is open.
  void ToggleOptions();
  // The same for the find panel; F3 and Shift+F3 search again for the
  // query in the panel, forward or backward, opening the panel when it is
  // closed; a key of the main window the panel answers while it is open
  // (Escape), true when it did.
  void ToggleFind();
  void FindAgain(FindDirection direction);
  bool FindPanelKey(WPARAM key);

  // The bookmark menu (bookmarks/bookmark_menu.h) at (tapX, tapY), and the
  // loading of a bookmark (in place of the open document, which stays when
  // the bookmark or its file cannot be read).
  void ShowBookmarkMenu();
  void LoadBookmark(const std::string& name, bool quiet);

  // The user's choice of encoding for the open document (Options menu):
  // remembered for the file, and the view laid out again when it changed.
  void ChooseEncoding(EncodingChoice choice);

 protected:
  // The menu's check marks of the encoding choice follow the document.
  void ShowEncodingChecks() override;

 private:
  void StartHold(LPARAM lParam);
  void CancelHold();
  void EndHold();
};

// Everything before the last path separator of the program's own file.
std::string ModuleDirectory();
