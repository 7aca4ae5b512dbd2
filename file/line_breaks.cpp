// Searches over the line-break index and the iterator that walks it.
//
// The view never counts lines. It asks for the nearest break at or before an
// offset, or at or after it, and steps from there to the neighbouring
// breaks. Each question is answered from the block that holds the offset;
// only when that block has no answer does the search move on to the
// neighbouring block, and so on until a block answers or the file ends.
// An entry that is scanned already is read without mapping its block (the
// answer needs only the stored breaks); an entry that is not is scanned on
// the way, the window moving to a run of blocks ahead of the search
// (search_run.h), so crossing a long stretch without line breaks maps one
// view per run, not one per block, and the second crossing maps nothing.
// A block's breaks are sorted, so within a block the answer is a bisection,
// which gives exactly the entry that a scan from the first (or from the
// last) entry would meet first. Offsets compare as unsigned 64-bit values
// throughout; a block keeps its breaks as 16-bit offsets inside it, so a
// target is first placed against the block's bounds and only a target
// inside the block is compared as 16 bits.
//
// The index may drop the list of a block away from the window to stay
// within its budget (mapped_file.cpp), and scans it again when it is next
// reached. So nothing here holds on to a list across a step that may scan:
// every step asks for its entry afresh, and an iterator, which stands on a
// block and a position, finds its list again, rescanned if need be, the
// next time it moves. A rescan gives the same list unless the file was
// changed under the viewer; then an iterator's position may lie past the
// new list's end, and a step backwards starts from that end instead.
//
// The window is a side effect only: callers that read bytes afterwards ask
// for them with EnsureMapped first.
#include "file/mapped_file.h"

#include <algorithm>

#include "core/fatal.h"
#include "file/internal/block_number.h"
#include "file/internal/search_run.h"

namespace {

const char kDuffIteratorMessage[] = "Attempting to continue on a duff iterator";

// The result of a search that found no break: not valid, on no offset.
LineBreakIterator NotFound(MappedFile* file) {
  LineBreakIterator result;
  result.valid = false;
  result.offset = 0;
  result.mappedFile = file;
  return result;
}

// The iterator on break i of block b's entry.
LineBreakIterator StandingOn(MappedFile* file, const BlockIndex& entry, std::uint32_t b, std::int32_t i) {
  LineBreakIterator result = NotFound(file);
  result.valid = true;
  result.offset = entry.BreakAt(i);
  result.block = b;
  result.index = i;
  return result;
}

}  // namespace

bool BlockIndex::FirstAtOrAfter(FileOffset target, std::int32_t* position) const {
  if (breaks.empty()) return false;
  const std::uint64_t base = static_cast<std::uint64_t>(breaks.Block()) << kBlockShift;
  const auto at = static_cast<std::uint64_t>(target);
  if (at < base) {
    *position = 0;
    return true;
  }
  if (at - base >= static_cast<std::uint64_t>(FileReadBlockSize)) return false;
  const std::uint16_t* it = std::lower_bound(breaks.begin(), breaks.end(), static_cast<std::uint16_t>(at - base));
  if (it == breaks.end()) return false;
  *position = static_cast<std::int32_t>(it - breaks.begin());
  return true;
}

bool BlockIndex::LastAtOrBefore(FileOffset target, std::int32_t* position) const {
  if (breaks.empty()) return false;
  const std::uint64_t base = static_cast<std::uint64_t>(breaks.Block()) << kBlockShift;
  const auto at = static_cast<std::uint64_t>(target);
  if (at < base) return false;
  if (at - base >= static_cast<std::uint64_t>(FileReadBlockSize)) {
    *position = static_cast<std::int32_t>(breaks.size()) - 1;
    return true;
  }
  const std::uint16_t* it = std::upper_bound(breaks.begin(), breaks.end(), static_cast<std::uint16_t>(at - base));
  if (it == breaks.begin()) return false;
  *position = static_cast<std::int32_t>(it - breaks.begin()) - 1;
  return true;
}

LineBreakIterator MappedFile::FindBreakBefore(FileOffset target) {
  std::uint32_t b = BlockOf(target);
  for (;;) {
    const BlockIndex& entry = IndexedEntry(*this, b, Travel::kBackward);
    std::int32_t i;
    if (entry.LastAtOrBefore(target, &i)) return StandingOn(this, entry, b, i);
    if (b == 0) return NotFound(this);
    --b;
  }
}

LineBreakIterator MappedFile::FindBreakAfter(FileOffset target) {
  std::uint32_t b = BlockOf(target);
  for (;;) {
    const BlockIndex& entry = IndexedEntry(*this, b, Travel::kForward);
    std::int32_t i;
    if (entry.FirstAtOrAfter(target, &i)) return StandingOn(this, entry, b, i);
    ++b;
    if (b >= BlockCount()) return NotFound(this);
  }
}

LineBreakIterator MappedFile::FindBreakAfter(FileOffset target, FileOffset limit) {
  if (static_cast<std::uint64_t>(limit) > static_cast<std::uint64_t>(fileSize)) limit = fileSize;
  if (static_cast<std::uint64_t>(target) >= static_cast<std::uint64_t>(limit)) return NotFound(this);
  std::uint32_t b = BlockOf(target);
  const std::uint32_t last = BlockOf(limit - 1);
  for (;;) {
    const BlockIndex& entry = IndexedEntry(*this, b, Travel::kForward);
    std::int32_t i;
    if (entry.FirstAtOrAfter(target, &i)) {
      if (static_cast<std::uint64_t>(entry.BreakAt(i)) >= static_cast<std::uint64_t>(limit)) return NotFound(this);
      return StandingOn(this, entry, b, i);
    }
    if (b == last) return NotFound(this);
    ++b;
  }
}

void LineBreakIterator::Next() {
  for (;;) {
    if (!valid) ReportFatalError(kDuffIteratorMessage);
    const BlockIndex& entry = IndexedEntry(*mappedFile, block, Travel::kForward);
    if (index + 1 < static_cast<std::int32_t>(entry.breaks.size())) {
      ++index;
      offset = entry.BreakAt(index);
      return;
    }
    offset = 0;
    ++block;
    index = -1;
    if (block >= mappedFile->BlockCount()) {
      valid = false;
      return;
    }
  }
}

void LineBreakIterator::Previous() {
  for (;;) {
    if (!valid) ReportFatalError(kDuffIteratorMessage);
    const BlockIndex& entry = IndexedEntry(*mappedFile, block, Travel::kBackward);
    const auto count = static_cast<std::int32_t>(entry.breaks.size());
    // A list rescanned from a file changed since is shorter than the
    // position: the step goes back from its end.
    if (index > count) index = count;
    if (index > 0) {
      --index;
      offset = entry.BreakAt(index);
      return;
    }
    if (block == 0) {
      valid = false;
      return;
    }
    offset = 0;
    --block;
    index = static_cast<std::int32_t>(IndexedEntry(*mappedFile, block, Travel::kBackward).breaks.size());
  }
}
