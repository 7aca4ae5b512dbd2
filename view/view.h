// The text view of the main window: its public types, and what it needs of
// the window it draws into.
//
// Layout, painting and scrolling are operations of MainWindow (the hub's
// record, app/main_window.h): they read and write its members directly and
// nothing is notified. This header keeps in one place the types they share
// with the rest of the program and the part of the hub they use, so that the
// view can be read, built (nimbrel_view) and tested on its own.
//
// What the view reads of MainWindow: hwnd (GetDC, GetClientRect,
// InvalidateRect, the WS_VSCROLL style and the scroll bar), documentLoaded,
// file (the mapped window, its line-break index and fileSize), scrollScale,
// panelHeight, the four margins bufferLeft/Top/Right/Bottom, wordWrap,
// scrollMode, scrollLines and autoSavePos, font's four option values, and
// for the highlighting textSearch (its query, through MatchesIn),
// highlightMatches, haveMatch and currentMatch.
// What it writes: topOffset, lines, firstLineStart, lastLineEnd,
// scrollBarNeeded, lineHeight, pageLines, clientWidth, clientHeight,
// paintDC (while measuring) and font's handle, metrics and widths,
// rowMatches and rowStart (while painting), and its own private records (the kept wrap starts, the scroll bar's fit). With
// autoSavePos set, every scroll request ends by asking the bookmark store
// below it to save the remembered position "(default)", which it does from a
// timer (rememberedPosition, bookmarks/remembered_position.h).
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file/mapped_file.h"
#include "platform/gdi.h"

// One display line: the bytes from start up to, not including, end.
struct LineRange {
  FileOffset start = 0;  // first byte of the row
  FileOffset end = 0;    // one past the last byte of the row

  LineRange() = default;
  LineRange(FileOffset s, FileOffset e) : start(s), end(e) { assert(s <= e && "a display line cannot end before it starts"); }

  bool operator==(const LineRange&) const = default;
};

// The display font, its metrics and the 256 character widths measured once
// per measurement, so that layout and painting never ask the system to
// measure text.
struct FontState {
  std::array<std::int32_t, 256> charWidths{};  // width of each byte value; tab, LF and CR are 0
  TEXTMETRICW metrics{};                       // metrics of fontHandle
  HFONT fontHandle = nullptr;                  // created from the four values below
  std::int32_t tabWidth = 0;                   // 4 x the width of a space
  std::int32_t fontSize = 12;                  // "FontSize": cell height in pixels
  std::int32_t fontWeight = 500;               // "FontWeight": 0 to 900
  std::int32_t fontQuality = 0;                // "FontQuality": its low byte is the LOGFONT quality
  std::string fontFace = "Tahoma";             // "FontFace"

  // Deletes the previous font and creates one from the four values.
  void Create();
  // Fills metrics, charWidths and tabWidth for fontHandle.
  void Measure(HDC dc);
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
            const std::array<std::int32_t, 256>& widthsNow, FileOffset fileSizeNow);
  // A display-line start of line, found by a wrap that began at the line's
  // start or at one of its kept starts; starts are noted in file order.
  void Note(Line& line, FileOffset rowStart);

 private:
  // Room for one more start in line: forgets other lines, or thins line.
  void MakeRoom(Line& line);
};

// "ScrollMode": the value that makes Up, Down and Enter move by page; any
// other value moves by line.
constexpr std::int32_t kScrollByPage = 1;
