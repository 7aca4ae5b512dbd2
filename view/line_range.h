// One display line: the bytes from start up to, not including, end.
#pragma once

#include <cassert>

#include "file/mapped_file.h"

struct LineRange {
  FileOffset start = 0;  // first byte of the row
  FileOffset end = 0;    // one past the last byte of the row

  LineRange() = default;
  LineRange(FileOffset s, FileOffset e) : start(s), end(e) { assert(s <= e && "a display line cannot end before it starts"); }

  bool operator==(const LineRange&) const = default;
};
