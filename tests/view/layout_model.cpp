// The reference model: the layout rules written out with string searches
// over the whole document, one step of the rule to a line.
#include "tests/view/layout_model.h"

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

void LayoutModel::Split(FileOffset from, FileOffset to, std::vector<LineRange>& out) const {
  for (;;) {
    const FileOffset n = to - from;
    std::int32_t x = 0;
    FileOffset overflowAt = -1;
    for (FileOffset i = 0; i < n; ++i) {
      const unsigned char b = static_cast<unsigned char>(data[static_cast<std::size_t>(from + i)]);
      if (widths[b] != 0) {
        x += widths[b];
      } else if (b == 0x09) {
        x = NextTabStop(x);
      }
      if (x > avail) {
        overflowAt = i;
        break;
      }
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
    if (k == n || k == 0) return;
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
  std::size_t need = Capacity();
  FileOffset end = Size();
  FileOffset it = last;
  if (it == Size() - 1 && need == 1) {
    end = it;
    it = it > 0 ? BreakBefore(it - 1) : -1;
  }
  while (it >= 0) {
    std::vector<LineRange> out;
    Split(it, end, out);
    if (out.size() >= need) {
      topOffset = out[out.size() - need].start;
      return;
    }
    need -= out.size();
    end = it;
    it = it > 0 ? BreakBefore(it - 1) : -1;
  }
  topOffset = 0;
}

void LayoutModel::Scroll(int request) {
  const FileOffset old = topOffset;
  bool fill = true;
  switch (request) {
    case 0: {  // line up
      fill = false;
      if (topOffset == 0) break;
      FileOffset it = BreakBefore(topOffset);
      if (it >= 0 && (it == topOffset || it == topOffset - 1)) it = it > 0 ? BreakBefore(it - 1) : -1;
      const FileOffset b = it >= 0 ? it : 0;
      if (!wordWrap) {
        topOffset = b;
      } else {
        std::vector<LineRange> out;
        Split(b, topOffset, out);
        topOffset = out.back().start;
      }
      break;
    }
    case 1: {  // line down
      if (lines.size() >= 2) {
        topOffset = lines[1].start;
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
      if (target < 1) target = 1;
      std::int64_t moved = 0;
      while (moved < target) {
        if (topOffset == 0) break;
        FileOffset it = BreakBefore(topOffset);
        if (it < 0) {
          topOffset = 0;
          break;
        }
        if (it == topOffset || it == topOffset - 1) {
          it = it > 0 ? BreakBefore(it - 1) : -1;
          if (it < 0) {
            topOffset = 0;
            break;
          }
        }
        if (!wordWrap) {
          topOffset = it;
          ++moved;
          continue;
        }
        FileOffset e = BreakAfter(it);
        if (e == it) e = BreakAfter(it + 1);
        // The last text line of a file without a final break runs to its end.
        const FileOffset lineEnd = e >= 0 ? e : Size();
        std::vector<LineRange> out;
        Split(it, lineEnd, out);
        std::int64_t k = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
          if (out[i].start >= topOffset) {
            k = static_cast<std::int64_t>(i);
            break;
          }
        }
        if (k + moved >= target) {
          topOffset = out[static_cast<std::size_t>(k + moved - target)].start;
          break;
        }
        topOffset = it;
        moved += k + 1;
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
      topOffset = lines[static_cast<std::size_t>(k)].start;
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
