// A reference model of the display-line layout and the line and page moves,
// for comparing with MainWindow on small files.
//
// The model works on the whole document held in memory and follows the rules
// in the plainest way: line breaks are found with string searches, a range is
// measured in one piece, every split keeps its whole list. It shares no code
// with the viewer (no mapped window, no line-break index, no bounded wrap), so
// a fault in the viewer's bounded runs, ring of kept entries or chunk
// boundaries shows as a difference.
//
// With word wrap the moves up, the last page and the thumb inside a long
// text line are written over the list of every display line of the document
// (AllRows): a move up by n lines is n entries back in that list, the last
// page is the last page's worth of entries. The viewer walks text lines up
// from the top and keeps starts inside long lines instead, so the two
// formulations check each other.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <string>
#include <vector>

#include "view/view.h"

namespace view_test {

struct LayoutModel {
  // The document and what the layout reads.
  std::string data;
  std::array<std::int32_t, 256> widths{};
  std::int32_t tabWidth = 4;
  std::int32_t avail = 0;  // clientWidth - bufferLeft - bufferRight
  std::int32_t pageLines = 0;
  bool wordWrap = true;
  std::int32_t scrollLines = 2;
  // A UTF-8 document: characters above U+007F take codeWidths (every one the
  // document holds must be there), a byte that is not UTF-8 that of U+FFFD.
  bool utf8 = false;
  std::map<char32_t, std::int32_t> codeWidths;

  // What the layout writes.
  FileOffset topOffset = 0;
  std::vector<LineRange> lines;
  FileOffset firstLineStart = 0;
  FileOffset lastLineEnd = 0;
  bool scrollBarNeeded = false;

  FileOffset Size() const { return static_cast<FileOffset>(data.size()); }
  std::int32_t NextTabStop(std::int32_t x) const;
  // Every display line of [from, to) (inside one text line, from a
  // display-line start), each stretch measured in one piece.
  void Split(FileOffset from, FileOffset to, std::vector<LineRange>& out) const;
  // The first character boundary at or after m.
  FileOffset Boundary(FileOffset m) const;
  // [from, to) measured in one piece; false when nothing fits.
  bool SplitStretch(FileOffset from, FileOffset to, std::vector<LineRange>& out) const;
  void Layout(bool fill);
  void SetTopForLastPage();
  // The requests that need no scroll bar: SB_LINEUP, SB_LINEDOWN, SB_PAGEUP,
  // SB_PAGEDOWN, SB_TOP, SB_BOTTOM (others move nothing).
  void Scroll(int request);
  // The thumb request with the byte position p (already scaled), followed by
  // its layout.
  void Thumb(FileOffset p);

  // One display line of the whole document as the layout shows it from the
  // top of the file (word wrap on), and the top that shows it first.
  struct Row {
    LineRange range;
    FileOffset top = 0;
  };
  // Every display line of the document, text line by text line, each
  // wrapped from its first byte; the empty text line before a break at the
  // very start is never shown and has none.
  std::vector<Row> AllRows() const;
  // The whole document fits in the page from its top.
  bool WholeFileFits();

 private:
  std::size_t Capacity() const { return pageLines > 0 ? static_cast<std::size_t>(pageLines) : 1; }
  void AddLines(FileOffset from, FileOffset to);
  // Offset of the last LF at or before t, or -1.
  FileOffset BreakBefore(FileOffset t) const;
  // Offset of the first LF at or after t, or -1.
  FileOffset BreakAfter(FileOffset t) const;
  // The top that shows laid-out entry i first (line and page down).
  FileOffset TopForEntry(std::size_t i) const;
  // With word wrap: up count display lines from the top.
  void MoveUp(std::int64_t count);
  // The top the thumb request sets.
  void ThumbTop(FileOffset p);
};

}  // namespace view_test
