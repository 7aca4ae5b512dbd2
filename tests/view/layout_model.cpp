// The reference model: the layout rules written out with string searches
// over the whole document, one step of the rule to a line.
#include "tests/view/layout_model.h"

#include "platform/utf.h"

namespace view_test {

namespace {

bool IsBreak(unsigned char b) { return b == 0x20 || b == 0x0D || b == 0x0A; }

}  // namespace

std::int32_t LayoutModel::NextTabStop(std::int32_t x) const {
  if (tabWidth <= 0) return x;
  return tabWidth * ((x + tabWidth) / tabWidth);
}

FileOffset LayoutModel::BreakBefore(FileOffset t) const {
  if (t < 0) return -1;
  const std::size_t found = data.rfind('\n', static_cast<std::size_t>(t));
  return found == std::string::npos ? -1 : static_cast<FileOffset>(found);
}

FileOffset LayoutModel::BreakAfter(FileOffset t) const {
  const std::size_t found = data.find('\n', static_cast<std::size_t>(t));
  return found == std::string::npos ? -1 : static_cast<FileOffset>(found);
}

FileOffset LayoutModel::Boundary(FileOffset m) const {
  if (!utf8) return m;
  for (FileOffset i = m; i < m + 4 && i < Size(); ++i) {
    if ((static_cast<unsigned char>(data[static_cast<std::size_t>(i)]) & 0xC0) != 0x80) return i;
  }
  return m + 4 <= Size() ? m : Size();
}

void LayoutModel::Split(FileOffset from, FileOffset to, std::vector<LineRange>& out) const {
  // A text line longer than the stretch: a display line never crosses a
  // cut, the character boundary at or after a multiple of the stretch that
  // lies a whole stretch or more past the text line's start.
  const FileOffset lineStart = from == 0 ? 0 : BreakBefore(from - 1) + 1;
  const FileOffset b = kWrapStretch;
  for (FileOffset m = (lineStart / b + 1) * b; m < to; m += b) {
    if (m - b < lineStart) continue;
    const FileOffset cut = Boundary(m);
    if (cut <= from || cut >= to) continue;
    // Nothing fits: the rest of the stretch is not laid out.
    SplitStretch(from, cut, out);
    from = cut;
  }
  SplitStretch(from, to, out);
}

bool LayoutModel::SplitStretch(FileOffset from, FileOffset to, std::vector<LineRange>& out) const {
  for (;;) {
    const FileOffset n = to - from;
    std::int32_t x = 0;
    FileOffset overflowAt = -1;
    for (FileOffset i = 0; i < n;) {
      const unsigned char b = static_cast<unsigned char>(data[static_cast<std::size_t>(from + i)]);
      std::int32_t w = widths[b];
      FileOffset length = 1;
      if (utf8 && b >= 0x80) {
        // Decoded within the range: a character cut by its end is bytes
        // that are not UTF-8.
        const host::utf::Utf8Char c = host::utf::DecodeUtf8(
            reinterpret_cast<const unsigned char*>(data.data()) + from + i, static_cast<std::size_t>(n - i));
        w = codeWidths.at(c.valid ? c.code : 0xFFFD);
        length = c.length;
      }
      if (w != 0) {
        x += w;
      } else if (b == 0x09) {
        x = NextTabStop(x);
      }
      if (x > avail) {
        overflowAt = i;
        break;
      }
      i += length;
    }
    FileOffset k = n;
    if (overflowAt >= 0) {
      k = overflowAt;
      for (FileOffset j = overflowAt; j >= 1; --j) {
        if (IsBreak(static_cast<unsigned char>(data[static_cast<std::size_t>(from + j)]))) {
          k = j + 1;
          break;
        }
      }
    }
    out.emplace_back(from, from + k);
    if (k == n) return true;
    if (k == 0) return false;
    from += k;
  }
}

void LayoutModel::AddLines(FileOffset from, FileOffset to) {
  if (!wordWrap) {
    lines.emplace_back(from, to);
    return;
  }
  std::vector<LineRange> all;
  Split(from, to, all);
  for (const LineRange& line : all) {
    lines.push_back(line);
    if (lines.size() >= Capacity()) return;
  }
}

void LayoutModel::Layout(bool fill) {
  lines.clear();
  if (static_cast<std::uint64_t>(topOffset) >= static_cast<std::uint64_t>(Size())) SetTopForLastPage();
  FileOffset it = BreakAfter(topOffset);
  FileOffset next = topOffset;
  if (it >= 0) {
    if (it > topOffset) AddLines(topOffset, it);
    next = it + 1;
  }
  while (it >= 0 && lines.size() < Capacity()) {
    it = BreakAfter(it + 1);
    if (it >= 0) {
      AddLines(next, it);
      next = it + 1;
    }
  }
  if (lines.size() < Capacity() && next < Size()) AddLines(next, Size());
  firstLineStart = lines.empty() ? 0 : lines.front().start;
  lastLineEnd = lines.empty() ? 0 : lines.back().end;
  // The whole file: from its top down to its end or its final break.
  const bool atEnd = lastLineEnd == Size() || (lastLineEnd == Size() - 1 && data.back() == '\n');
  scrollBarNeeded = !(topOffset == 0 && atEnd);
  if (fill && (lines.empty() || lastLineEnd >= Size() - 1) && lines.size() < Capacity()) {
    // Only ever back toward the start: a last page further down shows less.
    const FileOffset shownTop = topOffset;
    SetTopForLastPage();
    if (topOffset < shownTop) {
      Layout(false);
    } else {
      topOffset = shownTop;
    }
  }
}

void LayoutModel::SetTopForLastPage() {
  const FileOffset last = BreakBefore(Size() - 1);
  if (!wordWrap) {
    FileOffset it = last;
    for (std::int64_t k = 0; it >= 0 && k < std::int64_t{pageLines} - 2; ++k) it = it > 0 ? BreakBefore(it - 1) : -1;
    // Never a last page that starts at the final break and shows nothing.
    if (it >= 0 && it == Size() - 1) it = it > 0 ? BreakBefore(it - 1) : -1;
    topOffset = it >= 0 ? it : 0;
    return;
  }
  // The last page holds the last Capacity() display lines, the final break
  // of a file that ends with one counted as a line of its own (but never as
  // the whole page).
  const std::vector<Row> rows = AllRows();
  std::size_t need = Capacity();
  if (need > 1 && !data.empty() && data.back() == '\n') --need;
  topOffset = rows.size() > need ? rows[rows.size() - need].top : 0;
}

std::vector<LayoutModel::Row> LayoutModel::AllRows() const {
  std::vector<Row> rows;
  FileOffset start = 0;
  while (start <= Size()) {
    const FileOffset brk = BreakAfter(start);
    const FileOffset end = brk >= 0 ? brk : Size();
    // No text line after a final break; none before a break at offset 0.
    if (start == Size() && brk < 0) break;
    if (!(start == 0 && end == 0)) {
      std::vector<LineRange> out;
      Split(start, end, out);
      for (const LineRange& range : out) {
        const FileOffset top = range.start != start ? range.start : (start == 0 ? 0 : start - 1);
        rows.push_back({range, top});
      }
    }
    if (brk < 0) break;
    start = brk + 1;
  }
  return rows;
}

bool LayoutModel::WholeFileFits() {
  const FileOffset top = topOffset;
  topOffset = 0;
  Layout(false);
  const bool fits = !scrollBarNeeded;
  topOffset = top;
  Layout(false);
  return fits;
}

FileOffset LayoutModel::TopForEntry(std::size_t i) const {
  const LineRange& entry = lines[i];
  // An empty text line: its start is its own break; the break before it
  // shows it.
  if (entry.start == entry.end && entry.start > 0 && data[static_cast<std::size_t>(entry.start)] == '\n') {
    return entry.start - 1;
  }
  return entry.start;
}

void LayoutModel::MoveUp(std::int64_t count) {
  if (topOffset == 0 || topOffset >= Size()) return;
  // Where the view starts: after a break the top stands on, else at it.
  const FileOffset shownFrom = data[static_cast<std::size_t>(topOffset)] == '\n' ? topOffset + 1 : topOffset;
  const std::vector<Row> rows = AllRows();
  std::int64_t above = 0;
  for (const Row& row : rows) above += row.range.start < shownFrom ? 1 : 0;
  const std::int64_t index = above > count ? above - count : 0;
  topOffset = rows.empty() ? 0 : rows[static_cast<std::size_t>(index)].top;
}

void LayoutModel::Thumb(FileOffset p) {
  const FileOffset old = topOffset;
  ThumbTop(p);
  if (topOffset != old) Layout(true);
}

void LayoutModel::ThumbTop(FileOffset p) {
  if (p > Size()) p = Size();
  const FileOffset q = p == Size() ? Size() - 1 : p;
  const FileOffset before = BreakBefore(q);
  if (wordWrap) {
    // The text line that holds q; when it wraps to more lines than a page,
    // the display line that holds q.
    const FileOffset start = before + 1;
    if (start < Size()) {
      const FileOffset brk = BreakAfter(start);
      const FileOffset end = brk >= 0 ? brk : Size();
      std::vector<LineRange> out;
      Split(start, end, out);
      // At or past a stretch cut of the line, as when it is longer than a page.
      bool pastCut = false;
      for (FileOffset m = (start / kWrapStretch + 1) * kWrapStretch; m <= q; m += kWrapStretch) {
        const FileOffset cut = Boundary(m);
        pastCut = pastCut || (m - kWrapStretch >= start && cut < end && cut <= q);
      }
      if (out.size() > Capacity() || pastCut) {
        FileOffset holder = start;
        for (const LineRange& row : out) {
          if (row.start <= q) holder = row.start;
        }
        topOffset = holder != start ? holder : (start == 0 ? 0 : start - 1);
        return;
      }
    }
  }
  // The text line above the one that holds q.
  if (before < 0) {
    topOffset = 0;
  } else {
    const FileOffset above = before > 0 ? BreakBefore(before - 1) : -1;
    topOffset = above >= 0 ? above : before;
  }
}

void LayoutModel::Scroll(int request) {
  const FileOffset old = topOffset;
  bool fill = true;
  switch (request) {
    case 0: {  // line up
      fill = false;
      if (topOffset == 0) break;
      if (wordWrap) {
        MoveUp(1);
        break;
      }
      FileOffset it = BreakBefore(topOffset);
      if (it >= 0 && (it == topOffset || it == topOffset - 1)) it = it > 0 ? BreakBefore(it - 1) : -1;
      topOffset = it >= 0 ? it : 0;
      break;
    }
    case 1: {  // line down
      if (lines.size() >= 2) {
        topOffset = TopForEntry(1);
        break;
      }
      FileOffset it = BreakAfter(topOffset);
      if (it >= 0 && it == topOffset) it = BreakAfter(it + 1);
      if (it >= 0) {
        topOffset = it;
      } else {
        SetTopForLastPage();
      }
      break;
    }
    case 2: {  // page up
      fill = false;
      std::int64_t target = std::int64_t{pageLines} - scrollLines;
      if (target > pageLines) target = pageLines;
      if (target < 1) target = 1;
      if (wordWrap) {
        MoveUp(target);
        break;
      }
      for (std::int64_t moved = 0; moved < target && topOffset != 0; ++moved) {
        FileOffset it = BreakBefore(topOffset);
        if (it >= 0 && (it == topOffset || it == topOffset - 1)) it = it > 0 ? BreakBefore(it - 1) : -1;
        topOffset = it >= 0 ? it : 0;
      }
      break;
    }
    case 3: {  // page down
      const std::int64_t n = static_cast<std::int64_t>(lines.size());
      if (n <= 1) {
        Scroll(1);
        break;
      }
      std::int64_t k = n - scrollLines;
      if (k < 0 || k >= n) k = n - 1;
      topOffset = TopForEntry(static_cast<std::size_t>(k));
      break;
    }
    case 6:
      topOffset = 0;
      break;
    case 7:
      SetTopForLastPage();
      break;
    default:
      break;
  }
  if (topOffset != old) Layout(fill);
}

}  // namespace view_test
