// The text lines a filtered view shows.
//
// While a filter is on, the view lays out, paints and scrolls over the text
// lines that pass it and no other; everything else about a line (its wrap,
// its marks, its offsets) is as in the whole file. The view never holds a
// list of those lines: it asks its source for the passing line after or
// before an offset, as it asks the line-break index for the next break, so
// what it costs follows the lines it shows. The source decides what passes
// and how it finds it (view/view.h: TextView::SetLineSource).
#pragma once

#include "file/mapped_file.h"

// One text line: its first byte, and its line break or the file size.
struct PassingLine {
  FileOffset start = 0;
  FileOffset end = 0;
};

class LineSource {
 public:
  // Whether lines are being filtered at all; when not, the view shows every
  // text line and asks nothing else.
  virtual bool Filtering() const = 0;
  // The first passing text line of file that starts at or after from;
  // false when there is none (or the look was stopped).
  virtual bool NextLine(MappedFile& file, FileOffset from, PassingLine* line) = 0;
  // The last passing text line of file that starts before `before`; false
  // when there is none (or the look was stopped).
  virtual bool PreviousLine(MappedFile& file, FileOffset before, PassingLine* line) = 0;

 protected:
  ~LineSource() = default;
};
