// How many line feeds each 64 KB block of the document holds, and the line
// numbers that follow from them.
//
// A block's count is recorded whenever the block is scanned for the index
// (the scan finds every LF anyway) or counted by the background count
// (CountLinesAhead, file/lines.h). The counts are a compact array of their
// own, 4 bytes a block (6.4 MB for 100 GB), apart from the break lists:
// the index's budget drops lists, never counts. A zero entry is a block
// not counted yet (the array is zero-filled pages that are never written
// until used, like the index's), so opening costs nothing per block.
//
// Line numbers need every block before the one asked about: the counted
// prefix is the run of counted blocks from block 0 on. The running total of
// line feeds is kept at the start of each group of kGroupBlocks blocks of
// the prefix, so a total up to any block adds at most kGroupBlocks - 1
// counts, and the block that holds the n-th line feed is found by a binary
// search over the groups and a walk inside one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "file/internal/zero_filled_allocator.h"

class LineCounts {
 public:
  static constexpr std::uint32_t kGroupBlocks = 256;

  // blocks blocks, none counted.
  void Reset(std::uint32_t blocks);
  // The file grew to blocks blocks: the new ones are not counted.
  void Grow(std::uint32_t blocks);
  // Block holds lineFeeds line feeds (again, when the last block grew).
  void Record(std::uint32_t block, std::uint32_t lineFeeds);
  // Whether the file's last byte is a line feed, found by whoever read it
  // (a final line without one is a line too); unknown after Reset and Grow.
  void RecordEnd(bool lineFeed) { end_ = lineFeed ? 1 : 0; }
  bool EndKnown() const { return end_ >= 0; }
  bool EndsWithLineFeed() const { return end_ == 1; }
  // Block's count no longer holds (the block is to be scanned again).
  void Forget(std::uint32_t block);

  std::uint32_t Blocks() const { return static_cast<std::uint32_t>(counts_.size()); }
  bool Known(std::uint32_t block) const { return block < counts_.size() && counts_[block] != 0; }
  // The count of a known block.
  std::uint32_t Count(std::uint32_t block) const { return counts_[block] - 1; }
  // Blocks 0 to CountedBlocks() - 1 are all counted.
  std::uint32_t CountedBlocks() const { return prefix_; }
  // Line feeds in the counted prefix.
  std::uint64_t CountedLineFeeds() const { return total_; }
  // Line feeds in blocks 0 to block - 1; block <= CountedBlocks().
  std::uint64_t LineFeedsBefore(std::uint32_t block) const;
  // The block of the prefix that holds line feed n (0 for the first), and
  // the line feeds before that block; false when the prefix holds n or fewer.
  bool BlockOfLineFeed(std::uint64_t n, std::uint32_t* block, std::uint64_t* before) const;
  // Memory the counts take: 4 bytes a block of the array's size, and the
  // group totals.
  std::size_t Bytes() const;

 private:
  void Advance();

  // Entry b: block b's line feeds + 1; 0 while not counted.
  std::vector<std::uint32_t, ZeroFilledAllocator<std::uint32_t>> counts_;
  // groupStarts_[g]: line feeds before block g * kGroupBlocks, for every g
  // with g * kGroupBlocks <= prefix_.
  std::vector<std::uint64_t> groupStarts_{0};
  std::uint32_t prefix_ = 0;
  std::uint64_t total_ = 0;
  std::int8_t end_ = -1;  // RecordEnd's value, -1 unknown
};
