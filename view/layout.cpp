// Display-line layout: turns topOffset into the display lines that fill the
// window, with or without word wrap, and finds the top of the last page.
//
// The layout never reads the file from its start. It asks the line-break
// index for the break at or after the top and steps from break to break, so
// its cost follows the window, not the file. Without word wrap a text line is
// one display line and no text byte is read at all. With word wrap the bytes
// of a text line are measured with the font's width table, one display line
// after another, and the cutting stops as soon as the caller has what it
// needs: a page stops at pageLines entries; the last page and the scrolling
// keep only the few entries they use (WrapTail), so a text line that wraps
// into millions of display lines never becomes a list of millions.
//
// Nor does a wrapped layout look for the end of a text line further than the
// page needs: a page inside a text line of gigabytes would otherwise read the
// rest of the line to find its break. The layout asks for the break only
// within a stretch (a block and the next kFirstStretch bytes, the search with
// a limit of the line-break index). When the text line goes on past it, the
// display lines of the stretch that end before its end are those of the
// whole text line, since each ends at the first byte that does not fit or
// at a break character before it and the next begins at x = 0; the one that
// reaches the stretch's end is wrapped again from its start with a stretch
// twice as long, until the page is full or the break is found. The page
// then holds exactly the display lines that wrapping each text line whole
// gives, and lastLineEnd and scrollBarNeeded follow from them as before: a
// page that ends inside a text line ends short of the file's end. Without
// word wrap a text line is one display line up to its break, which must be
// found, however far it is.
//
// A text line may be longer than the mapped window can hold (a multi-GB file
// without a line break), so the measuring never maps a text line whole:
// WrapLines maps a run of blocks at a time, starting with one block and
// growing to at most kMaxWrapChunk bytes, and carries x and the last break
// character across the run boundaries. Its cuts are exactly those of
// measuring the whole range in one piece.
//
// The last page, and the moves up of the scrolling, count display lines
// upward from the end or the top. Each text line is wrapped from its first
// byte, exactly as the layout from the top of the file wraps it, the file's
// first text line included, so that what they find is a display line the
// reader sees going down; the top for a text line's first display line is
// the break before it (0 for the first one). A move inside a text line of
// gigabytes would wrap it from its start each time: WrapStarts keeps starts
// found inside long text lines (one about every 64 KB), and the wrap resumes
// from the nearest one, since every display line starts at x = 0 and its cut
// depends on nothing before it.
//
// A text line longer than kWrapStretch is wrapped in independent stretches:
// at each stretch cut (the first character boundary at or after a multiple
// of kWrapStretch, as a file offset, that lies a whole stretch or more past
// the text line's first byte) a display line ends and the next begins at
// x = 0. Without them no bounded step could tell where a display line deep
// inside a line of gigabytes starts; with them the display lines around any
// offset follow from the cut before it, at most a stretch of measuring. A
// cut needs no knowledge of the text line's start: m is one exactly when
// [m - kWrapStretch, m) holds no line break, a bounded look in the index.
// Lines of at most kWrapStretch bytes have no cut.
//
// Small pages: pageLines can be 0 or below when the margins and the options
// panel are as tall as the window. Layout and the last page then treat the
// page as one display line (PageCapacity), so a layout never runs on to the
// end of the file and the last page never takes an entry past its list.
//
// The last page always shows the file's last text line: when the page is so
// short (one or two rows) that the last page would start at the file's final
// line break and show nothing, it starts one text line earlier; and a layout
// that finds nothing after its top (a top on the final line break) is
// replaced by the last page like any other layout that falls short at the end.
// That replacement only ever moves the top up, toward the start of the file.
//
// The scroll bar is needed unless the whole file is laid out. A file that
// begins with a line break never shows that first, empty, text line, and one
// that ends with a break has no display line after it, so "the whole file"
// is a layout from the top of the file down to its end or its final break.
#include "view/view.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "core/fatal.h"
#include "encoding/characters.h"
#include "platform/utf.h"

namespace {

// The first run of blocks a wrap maps; each further run of the same call
// doubles, up to kMaxWrapChunk.
constexpr FileOffset kFirstWrapChunk = FileReadBlockSize;
constexpr FileOffset kMaxWrapChunk = FileOffset{16} << 20;

// The next tab stop after x for stops every t pixels. A font whose space has
// no width has no tab stops either: a tab then takes no room, like the space
// it is measured from.
std::int32_t TabStopAfter(std::int32_t x, std::int32_t t) { return t > 0 ? t * ((x + t) / t) : x; }

// Adds the widths of the bytes from p on to *x until x passes avail (the
// byte that did not fit is returned) or end is reached (end is returned).
// A tab of no width moves x to the next tab stop. The loop is kept apart, with
// everything it reads in locals, so that it runs from registers.
const std::uint8_t* MeasureRun(const std::uint8_t* p, const std::uint8_t* end, const std::int32_t* widths,
                               std::int32_t tabWidth, std::int32_t avail, std::int32_t* xInOut) {
  std::int32_t x = *xInOut;
  for (; p != end; ++p) {
    const std::uint8_t b = *p;
    x += widths[b];
    if (b == 0x09 && widths[b] == 0) [[unlikely]] {
      x = TabStopAfter(x, tabWidth);
    }
    if (x > avail) [[unlikely]] break;
  }
  *xInOut = x;
  return p;
}

// MeasureRun for a UTF-8 document: character by character, each with its
// width (FontState::Utf8Width), ASCII bytes straight from the table. The
// character that did not fit is returned (its first byte), or end. A
// character that the end cuts short is not measured when more bytes follow
// (more: end is not the end of the range): then *cut is set and its first
// byte returned, to be measured whole from the next run; at the end of the
// range its bytes are each a byte that is not UTF-8.
const std::uint8_t* MeasureUtf8Run(const std::uint8_t* p, const std::uint8_t* end, FontState& font, bool more,
                                   std::int32_t avail, std::int32_t* xInOut, bool* cut) {
  const std::int32_t* const widths = font.charWidths.data();
  const std::int32_t tabWidth = font.tabWidth;
  std::int32_t x = *xInOut;
  *cut = false;
  while (p != end) {
    const std::uint8_t b = *p;
    if (b < 0x80) {
      x += widths[b];
      if (b == 0x09 && widths[b] == 0) [[unlikely]] {
        x = TabStopAfter(x, tabWidth);
      }
      if (x > avail) [[unlikely]] break;
      ++p;
      continue;
    }
    const auto available = static_cast<std::size_t>(end - p);
    const TextChar c = CharAt(TextEncoding::kUtf8, p, available);
    if (!c.valid && more && host::utf::IsCutShort(p, available)) {
      *cut = true;
      break;
    }
    x += font.Utf8Width(c);
    if (x > avail) break;
    p += c.length;
  }
  *xInOut = x;
  return p;
}

// The stretch of a text line that a wrapped layout reads beyond the block it
// starts in, before it looks further (see Layout).
constexpr FileOffset kFirstStretch = FileReadBlockSize;

// Set by the last WrapTail: its wrap met a display line that starts at or
// after its limit (RowsBefore, which may be given a text line cut short,
// needs to know; the view runs on one thread).
bool tailMetLimit = false;

// Steps back from the file's last break that the unwrapped last page takes
// fewer than its rows (see SetTopForLastPage).
constexpr std::int64_t kLastPageSpareRows = 2;

// Start of the block that holds offset.
FileOffset BlockStart(FileOffset offset) { return offset & ~(FileReadBlockSize - 1); }

// One past the last byte of the block that holds offset.
FileOffset BlockEnd(FileOffset offset) { return BlockStart(offset) + FileReadBlockSize; }

// The start of the UTF-8 character that holds offset (at most 3 bytes
// back): a top that came from elsewhere (a bookmark, a position saved while
// the document was read as Western) is moved onto a character boundary.
FileOffset CharacterStartIn(MappedFile& file, FileOffset offset) {
  if (offset <= 0 || offset >= file.fileSize) return offset;
  const FileOffset from = std::max<FileOffset>(0, offset - 3);
  const FileOffset last = std::min(file.fileSize - 1, offset + 3);
  file.EnsureMapped(from, last);
  const std::uint8_t* bytes = file.PointerAt(from);
  if (bytes == nullptr) ReportFatalError("Error getting pointer into memory for word wrap calculations");
  return from + static_cast<FileOffset>(host::utf::CharacterStart(bytes, static_cast<std::size_t>(last + 1 - from),
                                                                 static_cast<std::size_t>(offset - from)));
}

}  // namespace

bool TextView::IsBreakChar(std::uint8_t b) { return b == 0x20 || b == 0x0D || b == 0x0A; }

std::int32_t TextView::NextTabStop(std::int32_t x) const { return TabStopAfter(x, font.tabWidth); }

std::size_t TextView::PageCapacity() const {
  return pageLines > 0 ? static_cast<std::size_t>(pageLines) : std::size_t{1};
}

// The first character boundary at or after offset, below limit: offset in
// a Western document; in a UTF-8 one the first of offset..offset+3 whose byte
// is not a continuation byte (10xxxxxx), or offset when all four are, since no
// character holds four of them (each is then a byte that is not UTF-8).
FileOffset TextView::BoundaryAtOrAfter(FileOffset offset, FileOffset limit) {
  if (font.encoding != TextEncoding::kUtf8 || offset >= limit) return offset;
  const FileOffset last = std::min(limit, offset + 4) - 1;
  file.EnsureMapped(offset, last);
  const std::uint8_t* bytes = file.PointerAt(offset);
  if (bytes == nullptr) ReportFatalError("Error getting pointer into memory for word wrap calculations");
  for (FileOffset i = 0; i <= last - offset; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return offset + i;
  }
  return last - offset == 3 ? offset : last + 1;
}

FileOffset TextView::NextStretchCut(FileOffset from, FileOffset to) {
  for (FileOffset m = (from / kWrapStretch + 1) * kWrapStretch; m < to; m += kWrapStretch) {
    // m is a cut when the text line started at least a stretch before it:
    // no line break in [m - kWrapStretch, m). [from, m) lies in the text
    // line, so only the bytes before from can hold one.
    if (m - kWrapStretch < from && file.FindBreakAfter(m - kWrapStretch, from).valid) continue;
    const FileOffset cut = BoundaryAtOrAfter(m, to);
    return cut < to ? cut : to;
  }
  return to;
}

FileOffset TextView::LastStretchCutBefore(FileOffset lineStart, FileOffset before) {
  if (before - lineStart <= kWrapStretch) return lineStart;
  for (FileOffset m = ((before - 1) / kWrapStretch) * kWrapStretch; m - kWrapStretch >= lineStart;
       m -= kWrapStretch) {
    const FileOffset cut = BoundaryAtOrAfter(m, file.fileSize);
    if (cut < before) return cut;
  }
  return lineStart;
}

bool TextView::RowsAboveByCuts(FileOffset* limit, std::uint64_t* need, FileOffset* top) {
  if (*limit <= kWrapStretch) return false;
  // A text line that ends within a stretch of limit has no cut there: the
  // common case is answered from the blocks near limit alone.
  const FileOffset near = std::max<FileOffset>(0, *limit - FileReadBlockSize);
  if (file.FindBreakAfter(near, *limit).valid) return false;
  FileOffset clearFrom = near;  // [clearFrom, *limit) holds no line break
  for (FileOffset m = ((*limit - 1) / kWrapStretch) * kWrapStretch; m >= kWrapStretch; m -= kWrapStretch) {
    // A cut of the text line when [m - kWrapStretch, limit) holds no break.
    if (m - kWrapStretch < clearFrom && file.FindBreakAfter(m - kWrapStretch, clearFrom).valid) return false;
    clearFrom = std::min(clearFrom, m - kWrapStretch);
    const FileOffset cut = BoundaryAtOrAfter(m, *limit);
    if (cut >= *limit) continue;
    const WrapTailResult rows = WrapTail(cut, *limit, *limit, static_cast<std::size_t>(*need));
    if (rows.count >= *need) {
      *top = rows.start;
      return true;
    }
    *need -= rows.count;
    *limit = cut;
  }
  return false;
}

FileOffset TextView::CutAtOrBefore(FileOffset offset) {
  // A line break near offset answers for most text lines at once.
  const FileOffset near = std::max<FileOffset>(0, offset - FileReadBlockSize);
  if (file.FindBreakAfter(near, offset + 1).valid) return -1;
  FileOffset clearFrom = near;  // [clearFrom, offset] holds no line break
  // The multiple at or before offset; in UTF-8 its cut may lie past offset,
  // and then the one before is the cut.
  for (FileOffset m = offset / kWrapStretch * kWrapStretch, tries = 0; m >= kWrapStretch && tries < 2;
       m -= kWrapStretch, ++tries) {
    if (m - kWrapStretch < clearFrom && file.FindBreakAfter(m - kWrapStretch, clearFrom).valid) return -1;
    clearFrom = std::min(clearFrom, m - kWrapStretch);
    const FileOffset cut = BoundaryAtOrAfter(m, file.fileSize);
    if (cut <= offset) return cut;
  }
  return -1;
}

FileOffset TextView::RowHoldingFromCut(FileOffset cut, FileOffset offset) {
  struct HoldingSink final : LineSink {
    HoldingSink(FileOffset offset, FileOffset from) : offset(offset), holder(from) {}
    bool Take(const LineRange& row) override {
      if (row.start > offset) return false;
      holder = row.start;
      return true;
    }
    FileOffset offset;
    FileOffset holder;
  } sink(offset, cut);
  // The rows up to offset are decided by the bytes before them: the wrap
  // needs the text line only a stretch past offset.
  const FileOffset reach = std::min(file.fileSize, offset + kWrapStretch + 4);
  const LineBreakIterator e = file.FindBreakAfter(offset, reach);
  WrapLines(cut, e.valid ? e.offset : reach, sink);
  return sink.holder;
}

void TextView::WrapLines(FileOffset from, FileOffset to, LineSink& sink, WrapStarts::Line* known) {
  assert(from <= to && "a range to wrap cannot end before it starts");
  // An empty range reads no byte: it is one empty display line.
  if (from == to) {
    sink.Take(LineRange(from, from));
    return;
  }
  for (FileOffset start = from;;) {
    const FileOffset cut = NextStretchCut(start, to);
    if (!WrapStretch(start, cut, sink, known) || cut == to) return;
    start = cut;
  }
}

bool TextView::WrapStretch(FileOffset from, FileOffset to, LineSink& sink, WrapStarts::Line* known) {
  // Hands one display line on, noting its start for the text line first.
  auto take = [&](const LineRange& line) {
    if (known != nullptr) wrapStarts.Note(*known, line.start);
    return sink.Take(line);
  };

  const std::int32_t avail = ClampPixels(std::int64_t{clientWidth} - TextLeft() - bufferRight);
  const std::int32_t* const widths = font.charWidths.data();
  const std::int32_t tabWidth = font.tabWidth;
  const bool utf8 = font.encoding == TextEncoding::kUtf8;

  // The bytes [spanStart, spanEnd) are addressable from base. A search or an
  // iterator step may move the mapped window, but none happens inside this
  // loop, so the span stays valid until the next EnsureMapped here.
  FileOffset spanStart = 0;
  FileOffset spanEnd = 0;
  const std::uint8_t* base = nullptr;
  FileOffset chunk = kFirstWrapChunk;

  FileOffset lineStart = from;
  for (;;) {
    std::int32_t x = 0;
    FileOffset lastBreak = -1;  // last break character after the line's first byte
    FileOffset pos = lineStart;
    bool overflow = false;
    while (pos < to && !overflow) {
      if (pos < spanStart || pos >= spanEnd) {
        const FileOffset last = (to - pos > chunk) ? pos + chunk - 1 : to - 1;
        file.EnsureMapped(pos, last);
        spanStart = BlockStart(pos);
        spanEnd = BlockEnd(last) < to ? BlockEnd(last) : to;
        base = file.PointerAt(spanStart);
        if (base == nullptr) ReportFatalError("Error getting pointer into memory for word wrap calculations");
        if (chunk < kMaxWrapChunk) chunk *= 2;
      }
      const std::uint8_t* const first = base + (pos - spanStart);
      const std::uint8_t* const end = base + (spanEnd - spanStart);
      bool cut = false;
      const std::uint8_t* const stop =
          utf8 ? MeasureUtf8Run(first, end, font, spanEnd < to, avail, &x, &cut)
               : MeasureRun(first, end, widths, tabWidth, avail, &x);
      overflow = stop != end && !cut;
      // The last break character measured in this span, the byte that did
      // not fit included and the line's first byte excluded, looked for
      // backwards as the rule reads; one found in an earlier span of the
      // same line stays when this span has none.
      const std::ptrdiff_t low = lineStart == pos ? 1 : 0;
      for (std::ptrdiff_t i = (overflow ? stop : end - 1) - first; i >= low; --i) {
        if (IsBreakChar(first[i])) {
          lastBreak = pos + i;
          break;
        }
      }
      pos = spanStart + (stop - base);
      // A character cut by the end of the span is measured from the next
      // span, which starts with it.
      if (cut) spanEnd = pos;
    }
    if (!overflow) return take(LineRange(lineStart, to));
    // pos is the first byte that does not fit. A break character at or
    // before it ends the line (even when it is that byte); without one the
    // byte begins the next line.
    const FileOffset cut = lastBreak >= 0 ? lastBreak + 1 : pos;
    if (!take(LineRange(lineStart, cut))) return false;
    // Nothing fits (a glyph wider than the text area): the rest of the
    // stretch is not laid out; the next stretch, if any, is. Or the cut
    // reached the end of the range.
    if (cut == lineStart) return true;
    if (cut == to) return true;
    lineStart = cut;
  }
}

TextView::WrapTailResult TextView::WrapTail(FileOffset from, FileOffset to, FileOffset limit,
                                                std::size_t keep, WrapStarts::Line* known) {
  assert(keep >= 1 && "WrapTail keeps at least one display line");
  tailMetLimit = false;
  // The starts of the last `keep` display lines before the limit, in a ring.
  struct TailSink final : LineSink {
    TailSink(FileOffset limit, std::size_t keep) : limit(limit), starts(keep) {}
    bool Take(const LineRange& line) override {
      if (line.start >= limit) {
        tailMetLimit = true;
        return false;
      }
      starts[next] = line.start;
      next = next + 1 == starts.size() ? 0 : next + 1;
      ++result.count;
      return true;
    }
    FileOffset limit;
    std::vector<FileOffset> starts;  // ring; entry count % keep is written next
    std::size_t next = 0;
    WrapTailResult result;
  } sink(limit, keep);
  WrapLines(from, to, sink, known);
  if (sink.result.count >= keep) sink.result.start = sink.starts[(sink.result.count - keep) % keep];
  return sink.result;
}

FileOffset TextView::TopForRow(const TextLine& line, FileOffset rowStart) {
  if (rowStart != line.start) return rowStart;
  return line.start == 0 ? 0 : line.start - 1;
}

WrapStarts::Line* TextView::KnownStarts(const TextLine& line) {
  return wrapStarts.For(line.start, line.end, ClampPixels(std::int64_t{clientWidth} - TextLeft() - bufferRight),
                        font.tabWidth, font.charWidths, font.encoding, file.fileSize);
}

TextView::WrapTailResult TextView::RowsBefore(const TextLine& line, FileOffset limit, std::size_t keep) {
  // The display lines of [line.start, line.end) before limit, and whether
  // the first wrap met one that starts at or after limit.
  auto rowsBefore = [this, limit](const TextLine& upTo, std::size_t wanted, bool* metLimit) {
    WrapStarts::Line* known = KnownStarts(upTo);
    tailMetLimit = false;
    if (known == nullptr) {
      const WrapTailResult rows = WrapTail(upTo.start, upTo.end, limit, wanted);
      *metLimit = tailMetLimit;
      return rows;
    }
    // From the last kept start before the limit; when the lines between it
    // and the limit are too few, the ones before it, back to the line's start.
    // A stretch cut is a display-line start like a kept one: the nearer wins.
    auto startBefore = [&](FileOffset offset) {
      return std::max(known->Before(offset), LastStretchCutBefore(upTo.start, std::min(offset, upTo.end)));
    };
    WrapTailResult total;
    FileOffset before = limit;
    FileOffset from = startBefore(limit);
    for (;;) {
      const WrapTailResult part = WrapTail(from, upTo.end, before, wanted, known);
      if (before == limit) *metLimit = tailMetLimit;
      total.count += part.count;
      if (part.count >= wanted) {
        total.start = part.start;
        return total;
      }
      wanted -= static_cast<std::size_t>(part.count);
      if (from == upTo.start) return total;
      before = from;
      from = startBefore(from);
    }
  };
  // line.end may be a bound short of the text line's break, from a caller
  // that looked only so far (see MoveUpDisplayLines). The starts before limit
  // are those of the whole line once the wrap meets a display line that
  // starts at or after limit before the bound (every start up to that one
  // is decided by the bytes before it); until it does, the bound moves on,
  // a stretch twice as long each time, up to the line's break.
  TextLine upTo = line;
  FileOffset stretch = kFirstStretch;
  for (;;) {
    bool metLimit = false;
    const WrapTailResult rows = rowsBefore(upTo, keep, &metLimit);
    if (metLimit || upTo.end == file.fileSize || file.FindBreakAfter(upTo.end, upTo.end + 1).valid) return rows;
    const FileOffset bound = file.fileSize - upTo.end > stretch ? upTo.end + stretch : file.fileSize;
    const LineBreakIterator e = file.FindBreakAfter(upTo.end, bound);
    upTo.end = e.valid ? e.offset : bound;
    stretch *= 2;
  }
}

FileOffset TextView::RowHolding(const TextLine& line, FileOffset offset) {
  struct HoldingSink final : LineSink {
    explicit HoldingSink(FileOffset offset, FileOffset from) : offset(offset), holder(from) {}
    bool Take(const LineRange& row) override {
      if (row.start > offset) return false;
      holder = row.start;
      return true;
    }
    FileOffset offset;
    FileOffset holder;
  };
  WrapStarts::Line* known = KnownStarts(line);
  const FileOffset from = std::max(known != nullptr ? known->AtOrBefore(offset) : line.start,
                                   LastStretchCutBefore(line.start, std::min(offset + 1, line.end)));
  HoldingSink sink(offset, from);
  WrapLines(from, line.end, sink, known);
  return sink.holder;
}

bool TextView::HasMoreRowsThan(const TextLine& line, std::size_t count) {
  struct CountSink final : LineSink {
    explicit CountSink(std::size_t most) : most(most) {}
    bool Take(const LineRange&) override { return ++seen <= most; }
    std::size_t most;
    std::size_t seen = 0;
  } sink(count);
  WrapLines(line.start, line.end, sink, KnownStarts(line));
  return sink.seen > count;
}

void TextView::SplitIntoLines(FileOffset from, FileOffset to, std::vector<LineRange>& out) {
  struct AppendSink final : LineSink {
    explicit AppendSink(std::vector<LineRange>& out) : out(out) {}
    bool Take(const LineRange& line) override {
      out.push_back(line);
      return true;
    }
    std::vector<LineRange>& out;
  } sink(out);
  WrapLines(from, to, sink);
}

void TextView::AddLines(FileOffset from, FileOffset to) {
  if (wordWrap == 0) {
    lines.emplace_back(from, to);
    return;
  }
  // Every call appends at least one display line and stops once the page is
  // full.
  struct PageSink final : LineSink {
    PageSink(std::vector<LineRange>& lines, std::size_t capacity) : lines(lines), capacity(capacity) {}
    bool Take(const LineRange& line) override {
      lines.push_back(line);
      return lines.size() < capacity;
    }
    std::vector<LineRange>& lines;
    std::size_t capacity;
  } sink(lines, PageCapacity());
  WrapLines(from, to, sink);
}

bool TextView::ShowsEndOfFile() {
  if (Filtered()) return ShowsEndFiltered();
  const FileOffset fileSize = file.fileSize;
  if (lastLineEnd == fileSize) return true;
  if (lastLineEnd != fileSize - 1) return false;
  return file.FindBreakAfter(fileSize - 1, fileSize).valid;
}

void TextView::Layout(bool fill) {
  lines.clear();
  if (!documentLoaded) return;
  if (file.fileSize == 0) {
    // An open file that is empty (emptied while it was read): no line.
    topOffset = firstLineStart = lastLineEnd = 0;
    scrollBarNeeded = false;
    return;
  }
  const FileOffset fileSize = file.fileSize;
  MeasureGutter();
  if (static_cast<std::uint64_t>(topOffset) >= static_cast<std::uint64_t>(fileSize)) SetTopForLastPage();
  if (font.encoding == TextEncoding::kUtf8 && wordWrap != 0) topOffset = CharacterStartIn(file, topOffset);

  const std::size_t capacity = PageCapacity();
  lines.reserve(capacity);

  if (Filtered()) {
    LayoutFiltered(fill);
  } else if (wordWrap != 0) {
    // A stretch of the text line at a time, so that a page inside a text
    // line of gigabytes reads what it shows, not the rest of the line (see
    // the top of this file).
    struct StretchSink final : LineSink {
      StretchSink(std::vector<LineRange>& lines, std::size_t capacity, FileOffset limit)
          : lines(lines), capacity(capacity), limit(limit) {}
      bool Take(const LineRange& line) override {
        if (line.end >= limit) {
          open = line.start;
          reachedLimit = true;
          return false;
        }
        lines.push_back(line);
        nothingFits = line.start == line.end;
        return lines.size() < capacity;
      }
      std::vector<LineRange>& lines;
      std::size_t capacity;
      FileOffset limit;
      FileOffset open = 0;        // start of the display line that reaches the limit
      bool reachedLimit = false;  // there is one: more bytes may make it longer
      bool nothingFits = false;   // the last display line taken is empty: nothing fits
    };
    FileOffset from = topOffset;
    // A top on a break denotes the text line after it: nothing for the break.
    if (file.FindBreakAfter(topOffset, topOffset + 1).valid) from = topOffset + 1;
    FileOffset stretch = kFirstStretch;
    while (lines.size() < capacity && from < fileSize) {
      const FileOffset limit = fileSize - BlockEnd(from) > stretch ? BlockEnd(from) + stretch : fileSize;
      const LineBreakIterator end = file.FindBreakAfter(from, limit);
      if (end.valid || limit == fileSize) {
        // The rest of the text line lies before limit.
        const FileOffset to = end.valid ? end.offset : fileSize;
        AddLines(from, to);
        from = to + 1;
        continue;
      }
      // The text line goes on past limit. Its display lines that end before
      // limit are decided: each ends at the first byte that does not fit or
      // at a break character before it, all before limit, and begins at
      // x = 0. The one that reaches limit may go on: it is wrapped again
      // from its start with a longer stretch.
      StretchSink sink(lines, capacity, limit);
      WrapLines(from, limit, sink);
      if (sink.nothingFits && !sink.reachedLimit && lines.size() < capacity) {
        // Nothing fits: the rest of the stretch is not laid out. What
        // follows is the next cut, or the next text line when its break
        // comes first; a cut lies within two stretches of any byte of a
        // text line that goes on that far.
        const FileOffset s = lines.back().start;
        const FileOffset reach = std::min(fileSize, s + 2 * kWrapStretch + 4);
        const LineBreakIterator e = file.FindBreakAfter(s, reach);
        const FileOffset end = e.valid ? e.offset : reach;
        const FileOffset cut = NextStretchCut(s, end);
        from = cut < end ? cut : (e.valid ? end + 1 : fileSize);
        stretch = kFirstStretch;
        continue;
      }
      if (!sink.reachedLimit) break;  // the page is full
      from = sink.open;
      // Doubling: a display line that is long itself (bytes of no width)
      // is measured about twice over in all, never once per stretch.
      stretch *= 2;
    }
  } else {
    LineBreakIterator it = file.FindBreakAfter(topOffset);
    FileOffset next = topOffset;
    if (it.valid) {
      // A top on a break denotes the text line after it: nothing for the break.
      if (it.offset > topOffset) AddLines(topOffset, it.offset);
      next = it.offset + 1;
    }
    while (it.valid && lines.size() < capacity) {
      it.Next();
      if (it.valid) {
        AddLines(next, it.offset);
        next = it.offset + 1;
      }
    }
    // The last text line of a file that does not end with a line break.
    if (lines.size() < capacity && next < fileSize) AddLines(next, fileSize);
  }
  if (Filtered()) return;

  firstLineStart = lines.empty() ? 0 : lines.front().start;
  lastLineEnd = lines.empty() ? 0 : lines.back().end;
  // The whole file is laid out when the layout starts at the top of the file
  // (its first line starts at 0, or at 1 after a leading break) and reaches
  // its end (the last line ends at the file size, or at a final break).
  scrollBarNeeded = !(topOffset == 0 && ShowsEndOfFile());

  // The window is short of lines at the end of the file: lay out the last
  // page instead, which fills the window from above. An empty list means the
  // top was the final line break, with nothing after it, which is the end of
  // the file as well. A last page that would start further down than this
  // layout shows less of the file, not more (a file one line shorter than the
  // window would lose its first line): this layout then stays.
  const bool reachedEnd = lines.empty() || lastLineEnd >= fileSize - 1;
  if (fill && reachedEnd && lines.size() < capacity) {
    const FileOffset shownTop = topOffset;
    SetTopForLastPage();
    if (topOffset < shownTop) {
      Layout(false);
    } else {
      topOffset = shownTop;
    }
  }
}

void TextView::SetTopForLastPage() {
  if (Filtered()) {
    SetTopForLastPageFiltered();
    return;
  }
  const FileOffset fileSize = file.fileSize;
  const bool endsWithBreak = file.FindBreakAfter(fileSize - 1, fileSize).valid;

  if (wordWrap == 0) {
    LineBreakIterator it = file.FindBreakBefore(fileSize - 1);
    // Each step back from the last break adds one text line above it. The
    // walk stops kLastPageSpareRows short of pageLines: the last page then
    // holds pageLines - 1 text lines when the file does not end with a break
    // (its last line follows the last break) and pageLines - 2 when it does,
    // leaving a row free below the end, as the unwrapped view always has.
    std::int64_t k = 0;
    while (it.valid && k < std::int64_t{pageLines} - kLastPageSpareRows) {
      it.Previous();
      ++k;
    }
    // A page of one or two rows would start at the final break and show
    // nothing: start at the text line before it instead.
    if (it.valid && it.offset == fileSize - 1) it.Previous();
    topOffset = it.valid ? it.offset : 0;
    return;
  }

  // Text lines from the last one up, each wrapped from its first byte as the
  // layout wraps it, the first one of the file included. The final break of
  // a file that ends with one counts as a display line of its own, which
  // leaves the last row free; not on a page of one row, which it would leave
  // empty.
  std::size_t need = PageCapacity();
  TextLine line;
  line.end = fileSize;
  if (endsWithBreak) {
    if (need > 1) --need;
    line.end = fileSize - 1;
  }
  // A last text line longer than the stretch: its last display lines follow
  // from its last cuts, without looking for its start.
  FileOffset limit = line.end;
  std::uint64_t left = need;
  FileOffset top = 0;
  if (RowsAboveByCuts(&limit, &left, &top)) {
    topOffset = top;
    return;
  }
  need = static_cast<std::size_t>(left);
  // The break before the text line, if there is one (it stands on it).
  LineBreakIterator it = limit > 0 ? file.FindBreakBefore(limit - 1) : LineBreakIterator{};
  line.start = it.valid ? it.offset + 1 : 0;
  // Reaching the file's first text line ends at 0 whatever it holds, so the
  // empty one before a break at the very start, never shown, never counts.
  for (;;) {
    const WrapTailResult rows = RowsBefore(line, limit < line.end ? limit : line.end + 1, need);
    if (rows.count >= need) {
      topOffset = TopForRow(line, rows.start);
      return;
    }
    need -= static_cast<std::size_t>(rows.count);
    if (line.start == 0) break;
    line.end = line.start - 1;
    limit = line.end;
    left = need;
    if (RowsAboveByCuts(&limit, &left, &top)) {
      topOffset = top;
      return;
    }
    need = static_cast<std::size_t>(left);
    if (limit < line.end) {
      it = file.FindBreakBefore(limit);
    } else {
      it.Previous();
    }
    line.start = it.valid ? it.offset + 1 : 0;
  }
  topOffset = 0;
}

// ---- WrapStarts ----------------------------------------------------------

FileOffset WrapStarts::Line::Before(FileOffset offset) const {
  auto after = std::lower_bound(starts.begin(), starts.end(), offset);
  return after == starts.begin() ? start : *(after - 1);
}

FileOffset WrapStarts::Line::AtOrBefore(FileOffset offset) const {
  auto after = std::upper_bound(starts.begin(), starts.end(), offset);
  return after == starts.begin() ? start : *(after - 1);
}

void WrapStarts::Clear() {
  for (Line& line : lines) {
    line.start = -1;
    line.starts = {};
  }
  held = 0;
  fileSize = -1;
}

WrapStarts::Line* WrapStarts::For(FileOffset start, FileOffset end, std::int32_t availNow, std::int32_t tabWidthNow,
                                  const std::array<std::int32_t, 256>& widthsNow, TextEncoding encodingNow,
                                  FileOffset fileSizeNow) {
  if (end - start < kLongLine) return nullptr;
  if (availNow != avail || tabWidthNow != tabWidth || fileSizeNow != fileSize || widthsNow != widths ||
      encodingNow != encoding) {
    Clear();
    avail = availNow;
    tabWidth = tabWidthNow;
    widths = widthsNow;
    encoding = encodingNow;
    fileSize = fileSizeNow;
  }
  ++uses;
  Line* unused = nullptr;
  Line* oldest = nullptr;
  for (Line& line : lines) {
    // A text line is known by its start; its end as given may be a bound
    // short of its break (RowsBefore), which the longest one seen stands for.
    if (line.start == start) {
      if (end > line.end) line.end = end;
      line.lastUse = uses;
      return &line;
    }
    if (line.start < 0) {
      if (unused == nullptr) unused = &line;
    } else if (oldest == nullptr || line.lastUse < oldest->lastUse) {
      oldest = &line;
    }
  }
  Line* line = unused != nullptr ? unused : oldest;
  held -= line->starts.size();
  *line = Line{};
  line->start = start;
  line->end = end;
  line->reached = start;
  line->lastUse = uses;
  return line;
}

void WrapStarts::Note(Line& line, FileOffset rowStart) {
  // Starts up to reached were noted by an earlier wrap; those after it come
  // in file order, each a display line after the one before.
  if (rowStart <= line.reached) return;
  line.reached = rowStart;
  const FileOffset last = line.starts.empty() ? line.start : line.starts.back();
  if (rowStart - last < line.spacing) return;
  if (held >= kMaxHeld) MakeRoom(line);
  line.starts.push_back(rowStart);
  ++held;
}

void WrapStarts::MakeRoom(Line& line) {
  // The least recently used other lines go first.
  while (held >= kMaxHeld) {
    Line* oldest = nullptr;
    for (Line& other : lines) {
      if (&other == &line || other.start < 0) continue;
      if (oldest == nullptr || other.lastUse < oldest->lastUse) oldest = &other;
    }
    if (oldest == nullptr) break;
    held -= oldest->starts.size();
    *oldest = Line{};
  }
  if (held < kMaxHeld) return;
  // The line alone is at the bound: every other start goes, and the spacing
  // doubles, so the starts still cover the line evenly.
  std::size_t kept = 0;
  for (std::size_t i = 1; i < line.starts.size(); i += 2) line.starts[kept++] = line.starts[i];
  held -= line.starts.size() - kept;
  line.starts.resize(kept);
  line.starts.shrink_to_fit();
  line.spacing *= 2;
}
