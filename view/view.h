// The text view of the main window: its public types, and the window it
// draws into.
//
// TextView holds the part of the main window's record that layout, painting
// and scrolling read and write, in the record's order, and the operations of
// the view (Layout, Paint, Scroll, ...). MainWindow (app/main_window.h)
// derives from it, through the document window (app/document.h), and adds
// the rest of its record and one member per component above the view; the
// view itself sees only this header, so it can be read, built (nimbrel_view)
// and tested on its own. The members are read and written directly and
// nothing is notified, except that painting asks the highlight sources it
// was given (view/highlight.h) what to draw inverted in each row.
//
// The document's encoding (encoding, opened with the document) decides how
// its bytes are laid out and painted: font.encoding takes it at each
// measurement.
//
// What the view writes: topOffset, lines, firstLineStart, lastLineEnd,
// scrollBarNeeded, lineHeight, pageLines, clientWidth, clientHeight,
// paintDC (while measuring) and font's handle, metrics and widths, and its
// own private records (the kept wrap starts, the scroll bar's fit). With
// autoSavePos set, every scroll request ends by asking for the save of the
// remembered position "(default)", which the bookmark store below it makes
// from a timer (rememberedPosition, bookmarks/remembered_position.h).
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bookmarks/remembered_position.h"
#include "core/window.h"
#include "encoding/characters.h"
#include "encoding/encoding.h"
#include "file/mapped_file.h"
#include "platform/gdi.h"
#include "view/highlight.h"
#include "view/line_source.h"
#include "view/selection.h"

// One display line: the bytes from start up to, not including, end.
struct LineRange {
  FileOffset start = 0;  // first byte of the row
  FileOffset end = 0;    // one past the last byte of the row

  LineRange() = default;
  LineRange(FileOffset s, FileOffset e) : start(s), end(e) { assert(s <= e && "a display line cannot end before it starts"); }

  bool operator==(const LineRange&) const = default;
};

// Widths of the characters above U+007F of a UTF-8 document, measured the
// first time each is laid out or painted: 256 characters a page, a page
// allocated when one of its characters is first measured. At most every
// page of Unicode is held (4352 pages of 512 bytes, 2.2 MB, plus 35 KB of
// page pointers); a document holds the pages of its scripts.
class CodeWidths {
 public:
  static constexpr std::int16_t kUnknown = -1;
  // The width of code, or kUnknown.
  std::int32_t Find(char32_t code) const {
    const std::size_t page = code >> 8;
    return page < pages_.size() && pages_[page] ? (*pages_[page])[code & 0xFF] : kUnknown;
  }
  void Set(char32_t code, std::int32_t width);
  void Clear() { pages_.clear(); }

 private:
  std::vector<std::unique_ptr<std::array<std::int16_t, 256>>> pages_;
};

// The display font, its metrics and the 256 character widths measured once
// per measurement, so that layout and painting never ask the system to
// measure text. In a UTF-8 document the table serves the ASCII bytes; the
// other characters are measured once each into codeWidths.
struct FontState {
  std::array<std::int32_t, 256> charWidths{};  // width of each byte value; tab, LF and CR are 0
  TextEncoding encoding = TextEncoding::kWestern;  // what the document's bytes are read as
  CodeWidths codeWidths;                       // UTF-8: characters above U+007F
  TEXTMETRICW metrics{};                       // metrics of fontHandle
  HFONT fontHandle = nullptr;                  // created from the four values below
  std::int32_t tabWidth = 0;                   // 4 x the width of a space
  std::int32_t fontSize = 12;                  // "FontSize": cell height in pixels
  std::int32_t fontWeight = 500;               // "FontWeight": 0 to 900
  std::int32_t fontQuality = 0;                // "FontQuality": its low byte is the LOGFONT quality
  std::string fontFace = "Tahoma";             // "FontFace"

  // Deletes the previous font and creates one from the four values.
  void Create();
  // Fills metrics, charWidths and tabWidth for fontHandle, and forgets the
  // widths of codeWidths.
  void Measure(HDC dc);
  // The width of character c above U+007F of a UTF-8 document: no room for
  // a mark drawn on the character before (IsZeroWidth), else the font's
  // advance, measured on first use.
  std::int32_t WidthOf(char32_t c) {
    const std::int32_t known = codeWidths.Find(c);
    return known != CodeWidths::kUnknown ? known : MeasureCode(c);
  }
  // The width of character c of a UTF-8 document: the table's for ASCII,
  // WidthOf for the rest, U+FFFD's for a byte that is not UTF-8.
  std::int32_t Utf8Width(const TextChar& c) {
    if (!c.valid) return WidthOf(kReplacementCell);
    return c.code < 0x80 ? charWidths[c.code] : WidthOf(c.code);
  }

 private:
  std::int32_t MeasureCode(char32_t c);
};

// Display-line starts found inside long text lines, so that a move inside a
// text line of gigabytes wraps from a start near where it looks, not from the
// line's first byte.
//
// Every display line starts at x = 0, so where a display line ends depends
// only on where it starts: from any start that a wrap of the text line from
// its first byte would reach, wrapping again gives exactly that wrap's next
// lines. Wraps that begin at a text line's first byte or at a start kept here
// note the starts they pass, one about every `spacing` bytes; the starts up
// to `reached` are then known to within that spacing. The starts belong to
// one measure (text width, tab width, the 256 widths) and one document: a
// different measure forgets them all, and the view forgets them whenever it
// measures again (a new document, font, option or window size).
//
// Memory is bounded: at most kMaxHeld starts in all (512 KB), in at most
// kMaxLines text lines; the least recently used line goes first, and a line
// that alone would hold more keeps every other start and doubles its spacing.
struct WrapStarts {
  static constexpr std::size_t kMaxLines = 8;
  static constexpr std::size_t kMaxHeld = std::size_t{1} << 16;
  // Text lines shorter than this wrap whole quickly enough: none is kept.
  static constexpr FileOffset kLongLine = FileOffset{256} << 10;
  static constexpr FileOffset kFirstSpacing = FileOffset{64} << 10;

  // One long text line [start, end) and the starts known inside it.
  struct Line {
    FileOffset start = -1;             // the text line's first byte; -1 for an unused entry
    FileOffset end = 0;                // its line break, or the file size
    FileOffset reached = 0;            // the furthest display-line start noted
    FileOffset spacing = kFirstSpacing;  // least distance between two kept starts
    std::vector<FileOffset> starts;    // kept starts, ascending, each after start
    std::uint64_t lastUse = 0;         // for choosing the line to forget

    // The last kept start before offset, or the line's start.
    FileOffset Before(FileOffset offset) const;
    // The last kept start at or before offset, or the line's start.
    FileOffset AtOrBefore(FileOffset offset) const;
  };

  // What the starts were measured with.
  std::int32_t avail = 0;
  std::int32_t tabWidth = 0;
  std::array<std::int32_t, 256> widths{};
  TextEncoding encoding = TextEncoding::kWestern;
  FileOffset fileSize = -1;

  std::array<Line, kMaxLines> lines;  // fixed, so that a Line stays where it is
  std::size_t held = 0;               // starts kept in all lines
  std::uint64_t uses = 0;             // counts lookups, for lastUse

  // Forgets every start.
  void Clear();
  // The entry of the text line [start, end) for the measure given, made
  // when missing; null when the line is too short to need one. A measure
  // other than the one the starts belong to forgets them first.
  Line* For(FileOffset start, FileOffset end, std::int32_t availNow, std::int32_t tabWidthNow,
            const std::array<std::int32_t, 256>& widthsNow, TextEncoding encodingNow, FileOffset fileSizeNow);
  // A display-line start of line, found by a wrap that began at the line's
  // start or at one of its kept starts; starts are noted in file order.
  void Note(Line& line, FileOffset rowStart);

 private:
  // Room for one more start in line: forgets other lines, or thins line.
  void MakeRoom(Line& line);
};

// With word wrap a text line longer than this is wrapped in stretches: a
// display line never crosses a stretch cut, the first character boundary at
// or after a multiple of kWrapStretch (a file offset) that lies at least
// kWrapStretch past the text line's first byte; each stretch wraps from x = 0
// (see view/layout.cpp).
constexpr FileOffset kWrapStretch = FileOffset{1} << 20;

// "ScrollMode": the value that makes Up, Down and Enter move by page; any
// other value moves by line.
constexpr std::int32_t kScrollByPage = 1;

// The main window as the view sees it: the record's members the view uses,
// in the record's order, and the view's operations.
class TextView : public Window {
 public:
  // hwnd (from Window): the main window
  std::int32_t lineHeight = 0;        // height of one display line, pixels
  std::int32_t pageLines = 0;         // display lines the text area holds, a partly visible one counted
  std::int32_t clientWidth = 0;       // client width, pixels (without the scroll bar)
  std::int32_t clientHeight = 0;      // client height, pixels
  std::int32_t scrollScale = 1;       // file bytes per scroll-bar unit
  std::int32_t panelHeight = 0;       // pixels the panel at the top takes; 0 while none is open
  std::int32_t noticeHeight = 0;      // pixels the notice line takes along the bottom; 0 while none is shown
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
  std::int32_t lineNumbers = 0;       // "LineNumbers": 0 off, otherwise each text line's number left of it
  std::int32_t gutterWidth = 0;       // pixels the line numbers take between the margin and the text; 0 while off
  FontState font;                     // the font, its metrics and the four font values
  HDC paintDC = nullptr;              // device context while painting or measuring

  Selection selection{*this};         // the text selection and the drag that makes it
  DocumentEncoding encoding;          // the open document's encoding and the user's choice for it
  // "(default)" saved from a timer while scrolling (bookmarks/remembered_position.h)
  RememberedPosition rememberedPosition{[this](std::string* path, FileOffset* top) {
    *path = file.path;
    *top = topOffset;
    return documentLoaded;
  }};

  TextView();
  ~TextView() override;

  // Font, measuring, layout, scroll bar and repaint, redone.
  void Refresh();

  // Display-line layout (view/layout.cpp).
  void Layout(bool fill);
  void AddLines(FileOffset from, FileOffset to);
  void SplitIntoLines(FileOffset from, FileOffset to, std::vector<LineRange>& out);
  void SetTopForLastPage();
  std::int32_t NextTabStop(std::int32_t x) const;
  static bool IsBreakChar(std::uint8_t b);

  // The left edge of the text: the left margin and the line numbers' gutter.
  std::int64_t TextLeft() const { return std::int64_t{bufferLeft} + gutterWidth; }
  // The line numbers (view/gutter.cpp): the gutter's width for the page
  // about to be laid out from topOffset, and its numbers after a paint.
  void MeasureGutter();
  void PaintLineNumbers();

  // Painting (view/paint.cpp).
  void Measure();
  void Paint();
  // Row row: length bytes of text, which start at the document's offset
  // start, with marks (sorted, not overlapping) drawn inverted.
  void PaintLine(std::int32_t row, const std::uint8_t* text, std::int32_t length, FileOffset start,
                 const std::vector<TextMark>& marks);
  void FillRowGap(std::int32_t row, std::int32_t xFrom, std::int32_t xTo);
  void FillLeftMargin(std::int32_t row);
  // What painting draws inverted: source is asked for every row from now
  // on (it must outlive the view or be owned with it).
  void AddHighlightSource(HighlightSource* source);
  // The marks to draw inverted in the row of length bytes at start: what
  // every highlight source gives, sorted and merged where they overlap.
  void RowMarks(FileOffset start, FileOffset length, std::vector<TextMark>* marks);
  // The document was closed or another opened: every highlight source
  // forgets what it marked.
  void ForgetMarks();

  // Filtered view (view/filtered.cpp): while source filters, only the text
  // lines it passes are laid out, painted and scrolled through (it must
  // outlive the view or be owned with it; null: every line).
  void SetLineSource(LineSource* source);
  bool Filtered() const { return lineSource != nullptr && lineSource->Filtering(); }
  // While filtered: the first text line shown that starts at or after from.
  bool NextShownLine(FileOffset from, PassingLine* line) { return lineSource->NextLine(file, from, line); }
  // The source passes other lines now: lays out again from the same top
  // (the nearest passing line at or after it), sets the scroll bar and
  // repaints.
  void LinesChanged();

  // The boundary between bytes under a client point (view/selection.cpp).
  FileOffset OffsetAtPoint(std::int32_t x, std::int32_t y);

  // Scrolling and navigation (view/scroll.cpp).
  void Scroll(WORD request);
  void UpdateScrollBar();
  void OnKeyDown(WPARAM key);
  void OnMouseWheel(std::int16_t delta);
  // Puts the text line that holds offset at the top of the view (with word
  // wrap, the display line that holds it), as far as the end of the file
  // lets the page fill; then lays out, sets the scroll bar and repaints.
  void ShowAtTop(FileOffset offset);

  // The bookmark store (bookmarks/bookmarks.h): saves the open document's
  // path and topOffset under name, waiting a moment for another program that
  // is writing the registry, and says so in a box when that fails;
  // "(default)" is saved silently (rememberedPosition.SaveNow).
  void SaveBookmark(const std::string& name);

 private:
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

  // The filtered forms of the layout and of the moves up and down.
  void LayoutFiltered(bool fill);
  void SetTopForLastPageFiltered();
  void MoveUpFiltered(std::uint64_t count);
  void LineDownFiltered();
  bool ShowsEndFiltered();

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
  // line of any length can be measured. [from, to) lies inside one text
  // line, from at a display-line start.
  void WrapLines(FileOffset from, FileOffset to, LineSink& sink, WrapStarts::Line* known = nullptr);
  // WrapLines over [from, to) inside one stretch; false when the sink
  // stopped the wrap or nothing fits (the rest of the text line is not laid
  // out).
  bool WrapStretch(FileOffset from, FileOffset to, LineSink& sink, WrapStarts::Line* known);
  // The first character boundary at or after offset, below limit.
  FileOffset BoundaryAtOrAfter(FileOffset offset, FileOffset limit);
  // The first stretch cut after from and before to, or to.
  FileOffset NextStretchCut(FileOffset from, FileOffset to);
  // The last stretch cut of the text line that starts at lineStart that lies
  // before `before`, or lineStart.
  FileOffset LastStretchCutBefore(FileOffset lineStart, FileOffset before);
  // Up need display lines from *limit (a display-line start or the end of a
  // text line) through the stretch cuts before it, as long as they belong to
  // its text line, without looking for the line's start: true with *top set
  // when they hold enough; else false, with *limit moved to the last cut
  // passed (or left) and *need reduced by the lines it passed.
  bool RowsAboveByCuts(FileOffset* limit, std::uint64_t* need, FileOffset* top);
  // The stretch cut at or before offset of the text line that holds it (a
  // line break counts with the line after it), or -1 when that line has
  // none so far: found without looking for either end of the line.
  FileOffset CutAtOrBefore(FileOffset offset);
  // The start of the display line that holds offset, wrapping from cut, a
  // stretch cut at or before it in the same text line.
  FileOffset RowHoldingFromCut(FileOffset cut, FileOffset offset);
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
  // The top that shows need display lines that end with the last of line
  // (a passing line), counting up through the passing lines before it; the
  // first passing line's first row when there are fewer.
  FileOffset TopUpFiltered(TextLine line, std::uint64_t need);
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
  // A layout that is not the page's (FitsWithoutScrollBar's) keeps the
  // page's gutter.
  bool gutterKept = false;
  // What FitsWithoutScrollBar found last, and for what.
  struct ScrollBarFit {
    bool known = false;        // false: work it out again
    bool fits = false;         // the whole file fits without the bar
    std::int32_t avail = 0;    // text width without the bar
    std::int32_t pageLines = 0;
    std::int32_t wordWrap = 0;
    FileOffset fileSize = 0;
  } scrollBarFit;
  // What painting asks for the marks of each row, in the order given.
  std::vector<HighlightSource*> highlightSources;
  // What decides the lines of a filtered view; null when nothing filters.
  LineSource* lineSource = nullptr;
};
