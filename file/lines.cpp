#include "file/lines.h"

#include <algorithm>

#include "file/internal/block_number.h"
#include "file/internal/search_run.h"
#include "file/line_scan.h"
#include "platform/files.h"

namespace {

// Blocks one view of the background count covers: 4 MB, so that the pages
// it touches go with the view (a count holds no more than this of the file)
// and a view costs one mmap per 4 MB.
constexpr std::uint32_t kCountViewBlocks = 64;

DWORD HighWord(FileOffset value) { return static_cast<DWORD>(static_cast<std::uint64_t>(value) >> 32); }
DWORD LowWord(FileOffset value) { return static_cast<DWORD>(static_cast<std::uint64_t>(value)); }

FileOffset BlockStart(std::uint32_t block) { return static_cast<FileOffset>(std::uint64_t{block} << kBlockShift); }

// Line feeds of the scanned entry before offset, which lies in its block.
std::uint64_t BreaksBefore(const BlockIndex& entry, FileOffset offset) {
  std::int32_t position = 0;
  if (!entry.FirstAtOrAfter(offset, &position)) return entry.breaks.size();
  return static_cast<std::uint64_t>(position);
}

// The line of offset from the counts, with the block's entry when needed;
// null entry: offset is at its block's start (no entry needed).
std::optional<std::uint64_t> LineFrom(const MappedFile& file, FileOffset offset, const BlockIndex* entry) {
  const LineCounts& counts = file.lineCounts;
  if (offset >= file.fileSize) {
    const auto total = TotalLines(file);
    if (!total) return std::nullopt;
    // The end of a file that ends with a line feed belongs to its last line.
    return std::max<std::uint64_t>(*total, 1);
  }
  const std::uint32_t block = BlockOf(offset);
  if (block > counts.CountedBlocks()) return std::nullopt;
  const std::uint64_t before = counts.LineFeedsBefore(block);
  if (offset == BlockStart(block)) return before + 1;
  if (entry == nullptr) return std::nullopt;
  return before + BreaksBefore(*entry, offset) + 1;
}

}  // namespace

std::optional<std::uint64_t> KnownLineOf(const MappedFile& file, FileOffset offset) {
  if (offset < 0) return std::nullopt;
  if (offset >= file.fileSize) return LineFrom(file, offset, nullptr);
  const std::uint32_t block = BlockOf(offset);
  const BlockIndex& entry = file.blockIndex[block];
  return LineFrom(file, offset, entry.valid ? &entry : nullptr);
}

std::optional<std::uint64_t> LineOf(MappedFile& file, FileOffset offset) {
  if (offset < 0) return std::nullopt;
  if (offset >= file.fileSize) return LineFrom(file, offset, nullptr);
  const std::uint32_t block = BlockOf(offset);
  if (block > file.lineCounts.CountedBlocks()) return std::nullopt;
  if (offset == BlockStart(block)) return LineFrom(file, offset, nullptr);
  return LineFrom(file, offset, &IndexedEntry(file, block, Travel::kForward));
}

std::uint64_t EstimatedLineOf(const MappedFile& file, FileOffset offset) {
  const FileOffset counted = CountedBytes(file);
  if (counted <= 0) return 1;
  const long double perByte = static_cast<long double>(file.lineCounts.CountedLineFeeds()) / counted;
  return static_cast<std::uint64_t>(perByte * static_cast<long double>(offset)) + 1;
}

std::optional<std::uint64_t> TotalLines(const MappedFile& file) {
  const LineCounts& counts = file.lineCounts;
  if (file.fileSize <= 0) return 0;
  if (counts.CountedBlocks() < file.BlockCount() || !counts.EndKnown()) return std::nullopt;
  return counts.CountedLineFeeds() + (counts.EndsWithLineFeed() ? 0 : 1);
}

FileOffset CountedBytes(const MappedFile& file) {
  return std::min(file.fileSize, BlockStart(file.lineCounts.CountedBlocks()));
}

LineStartResult LineStart(MappedFile& file, std::uint64_t line) {
  LineStartResult result;
  if (line == 0) {
    result.found = LineStartResult::Found::kPastEnd;
    return result;
  }
  if (file.fileSize <= 0) {
    result.found = LineStartResult::Found::kPastEnd;
    return result;
  }
  if (line == 1) {
    result.found = LineStartResult::Found::kYes;
    return result;
  }
  std::uint32_t block = 0;
  std::uint64_t before = 0;
  if (!file.lineCounts.BlockOfLineFeed(line - 2, &block, &before)) {
    const auto total = TotalLines(file);
    if (total) result.found = LineStartResult::Found::kPastEnd;
    return result;
  }
  const BlockIndex& entry = IndexedEntry(file, block, Travel::kForward);
  const FileOffset start = entry.BreakAt(static_cast<std::int32_t>(line - 2 - before)) + 1;
  if (start >= file.fileSize) {
    // The line after the final line feed: there is none.
    result.found = LineStartResult::Found::kPastEnd;
    return result;
  }
  result.found = LineStartResult::Found::kYes;
  result.offset = start;
  return result;
}

FileOffset CountLinesAhead(MappedFile& file, FileOffset maxBytes) {
  LineCounts& counts = file.lineCounts;
  const std::uint32_t blocks = file.BlockCount();
  FileOffset read = 0;
  while (read < maxBytes && counts.CountedBlocks() < blocks) {
    const std::uint32_t first = counts.CountedBlocks();
    // No more blocks than the rest of maxBytes needs: a caller that keeps
    // to a time looks at the clock that often, whatever the disk's speed.
    const auto wanted = static_cast<std::uint32_t>(
        std::min<FileOffset>(kCountViewBlocks, (maxBytes - read + FileReadBlockSize - 1) / FileReadBlockSize));
    const std::uint32_t last = std::min(blocks - 1, first + wanted - 1);
    const FileOffset start = BlockStart(first);
    const FileOffset end = std::min(file.fileSize, BlockStart(last + 1));
    const auto* view = static_cast<const std::uint8_t*>(
        MapViewOfFile(file.mappingHandle, FILE_MAP_READ, HighWord(start), LowWord(start),
                      static_cast<SIZE_T>(end - start)));
    if (view == nullptr) return read;
    for (std::uint32_t b = first; b <= last; ++b) {
      if (counts.Known(b)) continue;
      const FileOffset from = BlockStart(b);
      const FileOffset to = std::min(file.fileSize, BlockStart(b + 1));
      const std::uint8_t* bytes = view + (from - start);
      counts.Record(b, static_cast<std::uint32_t>(CountLineFeeds(bytes, static_cast<std::size_t>(to - from))));
      if (to == file.fileSize) counts.RecordEnd(bytes[to - from - 1] == 10);
      read += to - from;
    }
    UnmapViewOfFile(view);
  }
  return read;
}
