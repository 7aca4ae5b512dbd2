// The program's one top-level window and the hub of the program.
//
// MainWindow owns the open document, the laid-out display lines, the font and
// the option values. The operations of the other components are operations
// of MainWindow that read and write these members directly; nothing is
// notified. Each group of operations below is defined by one component (app/
// for the window and the document, view/ for layout, painting and scrolling),
// whose library links only what lies below it, so the calls between them run
// one way: app -> bookmark menu -> settings -> document -> view -> bookmark
// store -> file -> core -> platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bookmarks/remembered_position.h"
#include "core/window.h"
#include "file/mapped_file.h"
#include "find/find.h"
#include "find_panel/find_panel.h"
#include "platform/dragdrop.h"
#include "platform/shell.h"
#include "settings/options.h"
#include "view/view.h"

class MainWindow : public Window {
 public:
  // hwnd (from Window): the main window
  std::int32_t lineHeight = 0;        // height of one display line, pixels
  std::int32_t pageLines = 0;         // display lines the text area holds, a partly visible one counted
  std::int32_t clientWidth = 0;       // client width, pixels (without the scroll bar)
  std::int32_t clientHeight = 0;      // client height, pixels
  std::int32_t scrollScale = 1;       // file bytes per scroll-bar unit
  std::int32_t panelHeight = 0;       // pixels the options panel takes at the top; 0 while closed
  std::uint32_t holdTimer = 0;        // pending tap-and-hold timer; 0 when none
  MappedFile file;                    // the open document
  FileOffset topOffset = 0;           // where the view starts; a break offset means the line after it
  std::vector<LineRange> lines;       // the display lines laid out, first to last
  FileOffset firstLineStart = 0;      // start of the first laid-out line; 0 when none
  FileOffset lastLineEnd = 0;         // end of the last laid-out line; 0 when none
  bool scrollBarNeeded = false;       // the laid-out lines do not cover the whole file
  bool documentLoaded = false;        // a document is open in file
  std::int32_t scrollMode = 1;        // "ScrollMode": 1 by page, otherwise by line
  std::int32_t autoSavePos = 1;       // "AutoSavePos"
  std::int32_t autoLoadPos = 1;       // "AutoLoadPos"
  std::int32_t scrollLines = 2;       // "ScrollLines": lines page moves keep
  std::int32_t tapX = 0;              // last stylus-down or right-button point, client x
  std::int32_t tapY = 0;              // and y
  std::int32_t bufferLeft = 1;        // "BufferLeft": left margin, pixels
  std::int32_t bufferTop = 1;         // "BufferTop": top margin, pixels
  std::int32_t bufferRight = 1;       // "BufferRight": right margin, pixels
  std::int32_t bufferBottom = 1;      // "BufferBottom": bottom margin, pixels
  std::int32_t wordWrap = 1;          // "WordWrap": 0 off, otherwise on
  FontState font;                     // the font, its metrics and the four font values
  HDC paintDC = nullptr;              // device context while painting or measuring
  OptionsWindow options;              // the option table and the options panel
  SHACTIVATEINFO activateInfo{};      // kept for the shell's activation handling
  HWND menuBar = nullptr;             // the menu bar window
  std::string chosenFolder;           // folder of the file last chosen (or dropped); empty before
  TextSearch textSearch;              // the find query and the search it runs
  FindPanel findPanel;                // the find panel; its window only while open
  bool highlightMatches = false;      // the query's matches on screen are drawn inverted
  bool haveMatch = false;             // currentMatch holds the match found last
  FindMatch currentMatch;             // the match found last (drawn inverted)
  std::vector<FindMatch> rowMatches;  // while painting: the matches of the row being drawn
  FileOffset rowStart = 0;            // while painting: the first byte of that row
  bool haveSelection = false;         // bytes are selected: [selectionAnchor, selectionCaret) in either order
  bool haveAnchor = false;            // selectionAnchor was set by a tap or a drag
  FileOffset selectionAnchor = 0;     // where the selection started (a tap leaves it there)
  FileOffset selectionCaret = 0;      // where it ends now
  bool selecting = false;             // the stylus is down on the text
  bool dragging = false;              // and the selection follows it (the hold is cancelled)
  FileOffset pressOffset = 0;         // the boundary under the press
  std::int32_t pressX = 0;            // the press point, client x
  std::int32_t pressY = 0;            // and y
  std::int32_t dragX = 0;             // the last point of the drag, client x
  std::int32_t dragY = 0;             // and y
  std::uint32_t edgeScrollTimer = 0;  // the drag is held past an edge: the scrolling timer; 0 when none
  RememberedPosition rememberedPosition;  // "(default)" saved from a timer while scrolling

  MainWindow();
  ~MainWindow() override;

  // Window, menu bar and commands (app/).
  void RegisterWindowClass();
  void Create();
  HWND CreateMenuBar(HWND parent);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnCommand(WORD id);
  bool OpenFromDialog();
  // Opens path as a file chosen in the Open dialog is opened: at top (the
  // last page when top is at or past its end), in place of the open
  // document, which is closed first; a file that cannot be read leaves that
  // document as it is.
  void OpenChosen(const std::string& path, FileOffset top = 0);
  // WM_DROPFILES: the (first) file dropped on the window, opened with
  // OpenChosen.
  void OnDropFiles(HDROP drop);
  bool OpenDocument(const std::string& path);
  void SetTitle(const std::string& path);
  void CloseDocument();

  // Font, measuring, layout, scroll bar and repaint, redone (view/).
  void Refresh();

  // Display-line layout (view/).
  void Layout(bool fill);
  void AddLines(FileOffset from, FileOffset to);
  void SplitIntoLines(FileOffset from, FileOffset to, std::vector<LineRange>& out);
  void SetTopForLastPage();
  std::int32_t NextTabStop(std::int32_t x) const;
  static bool IsBreakChar(std::uint8_t b);

  // Painting (view/).
  void Measure();
  void Paint();
  void PaintLine(std::int32_t row, const std::uint8_t* text, std::int32_t length);
  void FillRowGap(std::int32_t row, std::int32_t xFrom, std::int32_t xTo);
  void FillLeftMargin(std::int32_t row);
  // rowMatches and rowStart for the row of length bytes at start: the
  // matches to highlight there (none unless highlightMatches) and the
  // selection, merged where they overlap.
  void FindRowMatches(FileOffset start, FileOffset length);

  // The options panel (settings/): opens or closes it and sets the check
  // mark of "Edit Options".
  void ToggleOptions();

  // Bookmarks (bookmarks/): the store, below the view, saves the open
  // document's path and topOffset under a name; the menu, above the
  // settings and the document code, lists the bookmarks at (tapX, tapY) and
  // loads the one chosen (closing the open document first).
  void SaveBookmark(const std::string& name);
  void ShowBookmarkMenu();
  void LoadBookmark(const std::string& name, bool quiet);
  // The find panel (find_panel/): opens or closes it; searches again for
  // the query in the panel, forward or backward (F3, Shift+F3), opening the
  // panel when it is closed; a key of the main window the panel answers
  // while it is open (Escape), true when it did.
  void ToggleFind();
  void FindAgain(FindDirection direction);
  bool FindPanelKey(WPARAM key);

  // The selection (view/selection.cpp): the boundary between bytes under a
  // client point; the stylus pressed (with the keys of the message),
  // moved and lifted over the text; the selection set, cleared, as a range
  // and published to the dump; Ctrl+C.
  FileOffset OffsetAtPoint(std::int32_t x, std::int32_t y);
  void SelectPress(WPARAM keys, LPARAM point);
  void SelectDrag(LPARAM point);
  void SelectRelease(LPARAM point);
  void SetSelection(FileOffset anchor, FileOffset caret);
  void ClearSelection();
  FindMatch SelectionRange() const;
  void PublishSelection();
  void CopySelection();
  // Kills the tap-and-hold timer and keeps the capture (a drag goes on).
  void StopHoldTimer();
  // A tick of timer: true when it is the drag's edge-scrolling timer, whose
  // tick scrolls a line and moves the selection's end along.
  bool EdgeScrollTick(UINT_PTR timer);
  void StopEdgeScroll();

  // Scrolling and navigation (view/).
  void Scroll(WORD request);
  void UpdateScrollBar();
  void OnKeyDown(WPARAM key);
  void OnMouseWheel(std::int16_t delta);
  // Puts the text line that holds offset at the top of the view (with word
  // wrap, the display line that holds it), as far as the end of the file
  // lets the page fill; then lays out, sets the scroll bar and repaints.
  void ShowAtTop(FileOffset offset);

 private:
  void StartHold(LPARAM lParam);
  void CancelHold();
  void EndHold();
  void ScrollLineUp();
  void ScrollLineDown();
  void ScrollPageUp();
  void ScrollPageDown();
  void ScrollToThumb();
  // With word wrap: up count display lines, each text line above wrapped
  // from its first byte as the layout wraps it.
  void MoveUpDisplayLines(std::uint64_t count);
  // The top that shows entry index of lines first: its start, or for an
  // empty text line the break before it (its start is its own break, which
  // as a top would denote the text line after it).
  FileOffset TopForEntry(std::size_t index);
  // The whole file fits in the window at the width it has without the
  // scroll bar; worked out again only when that width, the page or the
  // document changed since the last time.
  bool FitsWithoutScrollBar();

  // Layout helpers (view/layout.cpp).
  // Receives the display lines of WrapLines one at a time; Take returns false
  // to stop the wrap early.
  struct LineSink {
    virtual bool Take(const LineRange& line) = 0;

   protected:
    ~LineSink() = default;
  };
  // The word-wrap rule of SplitIntoLines over [from, to), handing each
  // display line to sink; maps a bounded run of blocks at a time, so a text
  // line of any length can be measured.
  void WrapLines(FileOffset from, FileOffset to, LineSink& sink, WrapStarts::Line* known = nullptr);
  // What WrapTail found: the display lines of a range that start before a
  // limit, and the start of the keep-th last of them.
  struct WrapTailResult {
    std::uint64_t count = 0;    // display lines that start before the limit
    FileOffset start = 0;       // start of entry count - keep, when count >= keep
  };
  // Wraps [from, to) up to the first display line that starts at or after
  // limit, keeping only the last `keep` starts before it (keep >= 1).
  // known, when given, is the entry of the text line being wrapped, and
  // from is its start or one of its kept starts: the wrap notes the starts
  // it passes there.
  WrapTailResult WrapTail(FileOffset from, FileOffset to, FileOffset limit, std::size_t keep,
                          WrapStarts::Line* known = nullptr);
  // One text line: its first byte, and its line break or the file size.
  struct TextLine {
    FileOffset start = 0;
    FileOffset end = 0;
  };
  // The top that shows the display line of line that starts at rowStart:
  // the break before the text line for its first display line (0 for the
  // file's first text line), otherwise rowStart.
  static FileOffset TopForRow(const TextLine& line, FileOffset rowStart);
  // The kept starts of line, or null for a short line.
  WrapStarts::Line* KnownStarts(const TextLine& line);
  // The display lines of line (wrapped from its first byte) that start
  // before limit: how many, and the start of the keep-th last of them.
  // Wraps from the nearest kept start and back from there, so that the cost
  // follows the lines looked at, not the text line.
  WrapTailResult RowsBefore(const TextLine& line, FileOffset limit, std::size_t keep);
  // The start of the display line of line that holds offset (offset >=
  // line.start; past the last display line, the last one).
  FileOffset RowHolding(const TextLine& line, FileOffset offset);
  // The text line wraps to more than count display lines.
  bool HasMoreRowsThan(const TextLine& line, std::size_t count);
  // The display lines a page holds for layout: pageLines, but at least 1.
  std::size_t PageCapacity() const;
  // The laid-out lines reach the end of the file: the last one ends at the
  // file size, or at the file's final line break.
  bool ShowsEndOfFile();

  // Display-line starts kept inside long text lines (view/layout.cpp).
  WrapStarts wrapStarts;
  // What FitsWithoutScrollBar found last, and for what.
  struct ScrollBarFit {
    bool known = false;        // false: work it out again
    bool fits = false;         // the whole file fits without the bar
    std::int32_t avail = 0;    // text width without the bar
    std::int32_t pageLines = 0;
    std::int32_t wordWrap = 0;
    FileOffset fileSize = 0;
  } scrollBarFit;
};

// Everything before the last path separator of the program's own file.
std::string ModuleDirectory();
