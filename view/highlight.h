// What the view draws inverted over the text, and who tells it.
//
// Painting knows nothing of searches or selections: for each row it asks
// every highlight source the view was given for the runs of bytes to draw
// inverted there, merges what they give and draws it. A component that
// marks text (the selection, the find controller's matches, and any later
// one) implements HighlightSource and is added to the view once, by the
// object that owns both (TextView::AddHighlightSource).
#pragma once

#include <vector>

#include "file/mapped_file.h"

// A run of bytes [start, end) of the document.
struct TextMark {
  FileOffset start = 0;  // first byte
  FileOffset end = 0;    // one past the last byte
};

class HighlightSource {
 public:
  // Appends to marks the runs of this source that overlap [start, end),
  // in any order: the painter sorts and merges what every source gives.
  // It may map the document (the view maps the row again afterwards).
  virtual void AddMarks(FileOffset start, FileOffset end, std::vector<TextMark>* marks) = 0;
  // The document was closed or another opened: whatever this source marked
  // belonged to the old one.
  virtual void ForgetDocument() = 0;

 protected:
  ~HighlightSource() = default;
};
