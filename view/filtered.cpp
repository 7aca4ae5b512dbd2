// The filtered view: the layout and the moves of the view over the text
// lines a line source passes (view/line_source.h).
//
// The top keeps its meaning: a break offset denotes the text line after it,
// any other offset the display line that starts there. A filtered layout
// shows the passing line that the top falls in, from the top's display line
// on, or, when that text line does not pass, the first passing line after
// it from its first display line. Each passing line is wrapped as the
// layout wraps any text line (AddLines, RowsBefore), so its rows are those
// of the whole file, and the top the layout leaves denotes the row it shows
// first: the top a view without the filter shows at its top as well, which
// is how turning the filter off keeps the place, and turning it on shows
// the nearest passing line at or after the top.
//
// Moves down take their top from the laid-out rows as always; moves up
// count display lines back through the passing lines before the top; the
// last page counts them back from the end. The thumb, Home, Go to and the
// bookmarks set a top in the whole file and the layout goes on from there
// to the next passing line. No list of passing lines is kept here: the
// source is asked for the next or previous one each time, and it keeps
// what makes those answers cheap.
#include "view/view.h"

#include <cstdint>
#include <vector>

void TextView::SetLineSource(LineSource* source) { lineSource = source; }

void TextView::LinesChanged() {
  scrollBarFit.known = false;
  if (!documentLoaded) return;
  Layout(true);
  UpdateScrollBar();
  InvalidateRect(hwnd, nullptr, FALSE);
}

void TextView::LayoutFiltered(bool fill) {
  const FileOffset fileSize = file.fileSize;
  const std::size_t capacity = PageCapacity();
  // The text line the top falls in, and the row it shows first.
  FileOffset from = topOffset;
  if (from < fileSize && file.FindBreakAfter(from, from + 1).valid) from = from + 1;
  PassingLine line;
  bool any = false;
  if (from < fileSize) {
    const LineBreakIterator before = from > 0 ? file.FindBreakBefore(from - 1) : LineBreakIterator{};
    const FileOffset holdingStart = before.valid ? before.offset + 1 : 0;
    any = lineSource->NextLine(file, holdingStart, &line);
    if (any && line.start != holdingStart) from = line.start;
  }
  bool endReached = !any;
  const FileOffset firstTextStart = line.start;
  if (any) {
    topOffset = TopForRow(TextLine{line.start, line.end}, from);
    for (;;) {
      AddLines(from, line.end);
      if (lines.size() >= capacity) break;
      if (line.end >= fileSize || !lineSource->NextLine(file, line.end + 1, &line)) {
        endReached = true;
        break;
      }
      from = line.start;
    }
  }
  firstLineStart = lines.empty() ? 0 : lines.front().start;
  lastLineEnd = lines.empty() ? 0 : lines.back().end;
  // The whole filtered file is laid out when nothing passes before the
  // first row's text line and the rows reach past the last passing line.
  PassingLine above;
  const bool fromFirst = lines.empty() || (firstLineStart == firstTextStart &&
                                           (firstTextStart == 0 || !lineSource->PreviousLine(file, firstTextStart, &above)));
  scrollBarNeeded = !(fromFirst && ShowsEndFiltered());

  if (fill && endReached && lines.size() < capacity) {
    const FileOffset shownTop = topOffset;
    SetTopForLastPageFiltered();
    if (topOffset < shownTop) {
      lines.clear();
      LayoutFiltered(false);
    } else {
      topOffset = shownTop;
    }
  }
}

bool TextView::ShowsEndFiltered() {
  if (lines.empty()) return true;
  const FileOffset end = lines.back().end;
  if (end >= file.fileSize) return true;
  // The last row ends inside its text line: more of it follows.
  if (!file.FindBreakAfter(end, end + 1).valid) return false;
  PassingLine next;
  return end + 1 >= file.fileSize || !lineSource->NextLine(file, end + 1, &next);
}

void TextView::SetTopForLastPageFiltered() {
  PassingLine last;
  // Nothing passes: the top stays where it was, for when the filter goes.
  if (!lineSource->PreviousLine(file, file.fileSize, &last)) return;
  // The last page leaves its last row free, as the unfiltered one does, so
  // that the last passing line is wholly in sight.
  std::size_t need = PageCapacity();
  if (need > 1) --need;
  topOffset = TopUpFiltered(TextLine{last.start, last.end}, need);
}

FileOffset TextView::TopUpFiltered(TextLine line, std::uint64_t need) {
  for (;;) {
    WrapTailResult rows;
    if (wordWrap != 0) {
      rows = RowsBefore(line, line.end + 1, static_cast<std::size_t>(need));
    } else {
      rows.count = 1;
      rows.start = line.start;
    }
    if (rows.count >= need) return TopForRow(line, rows.start);
    need -= rows.count;
    PassingLine up;
    if (!lineSource->PreviousLine(file, line.start, &up)) return TopForRow(line, line.start);
    line = TextLine{up.start, up.end};
  }
}

void TextView::MoveUpFiltered(std::uint64_t count) {
  if (lines.empty()) return;
  // The text line of the first row, and where that row starts in it.
  const FileOffset shownFrom = lines.front().start;
  const LineBreakIterator before = shownFrom > 0 ? file.FindBreakBefore(shownFrom - 1) : LineBreakIterator{};
  TextLine line;
  line.start = before.valid ? before.offset + 1 : 0;
  const LineBreakIterator after = file.FindBreakAfter(shownFrom);
  line.end = after.valid ? after.offset : file.fileSize;
  std::uint64_t need = count;
  if (wordWrap != 0 && shownFrom > line.start) {
    const WrapTailResult rows = RowsBefore(line, shownFrom, static_cast<std::size_t>(need));
    if (rows.count >= need) {
      topOffset = TopForRow(line, rows.start);
      return;
    }
    need -= rows.count;
  }
  PassingLine up;
  if (!lineSource->PreviousLine(file, line.start, &up)) {
    topOffset = TopForRow(line, line.start);
    return;
  }
  topOffset = TopUpFiltered(TextLine{up.start, up.end}, need);
}

void TextView::LineDownFiltered() {
  // A page of one row: the next row of its text line, or the first of the
  // next passing line.
  if (lines.empty()) return;
  const LineRange row = lines.front();
  if (row.end < file.fileSize && !file.FindBreakAfter(row.end, row.end + 1).valid) {
    topOffset = row.end;
    return;
  }
  PassingLine next;
  if (row.end + 1 < file.fileSize && lineSource->NextLine(file, row.end + 1, &next)) {
    topOffset = TopForRow(TextLine{next.start, next.end}, next.start);
  } else {
    SetTopForLastPageFiltered();
  }
}
