#include "file/line_counts.h"

#include <algorithm>

namespace {

// Room the array keeps for a growing file, as the index's array does: address
// space only until used.
std::size_t RoomFor(std::uint32_t blocks) {
  return std::size_t{blocks} + std::max<std::size_t>(blocks / 4, std::size_t{16384});
}

}  // namespace

void LineCounts::Reset(std::uint32_t blocks) {
  decltype(counts_) fresh;
  fresh.reserve(RoomFor(blocks));
  fresh.resize(blocks);
  counts_ = std::move(fresh);
  groupStarts_.assign(1, 0);
  prefix_ = 0;
  total_ = 0;
  end_ = -1;
}

void LineCounts::Grow(std::uint32_t blocks) {
  if (blocks < counts_.size()) return;
  end_ = -1;
  if (blocks > counts_.capacity()) {
    decltype(counts_) grown;
    grown.reserve(RoomFor(blocks));
    grown.resize(blocks);
    std::copy(counts_.begin(), counts_.end(), grown.begin());
    counts_ = std::move(grown);
  } else {
    counts_.resize(blocks);
  }
  Advance();
}

void LineCounts::Record(std::uint32_t block, std::uint32_t lineFeeds) {
  if (block >= counts_.size()) return;
  if (block < prefix_) {
    // A counted block counted again: only the last, partial block grows.
    const std::uint64_t old = Count(block);
    counts_[block] = lineFeeds + 1;
    total_ = total_ - old + lineFeeds;
    for (std::size_t g = block / kGroupBlocks + 1; g < groupStarts_.size(); ++g) {
      groupStarts_[g] = groupStarts_[g] - old + lineFeeds;
    }
    return;
  }
  counts_[block] = lineFeeds + 1;
  if (block == prefix_) Advance();
}

void LineCounts::Forget(std::uint32_t block) {
  if (block >= counts_.size()) return;
  counts_[block] = 0;
  if (block >= prefix_) return;
  total_ = LineFeedsBefore(block);
  prefix_ = block;
  groupStarts_.resize(block / kGroupBlocks + 1);
}

void LineCounts::Advance() {
  const std::uint32_t blocks = Blocks();
  while (prefix_ < blocks && counts_[prefix_] != 0) {
    total_ += counts_[prefix_] - 1;
    ++prefix_;
    if (prefix_ % kGroupBlocks == 0) groupStarts_.push_back(total_);
  }
}

std::uint64_t LineCounts::LineFeedsBefore(std::uint32_t block) const {
  const std::uint32_t group = block / kGroupBlocks;
  std::uint64_t sum = groupStarts_[group];
  for (std::uint32_t b = group * kGroupBlocks; b < block; ++b) sum += counts_[b] - 1;
  return sum;
}

bool LineCounts::BlockOfLineFeed(std::uint64_t n, std::uint32_t* block, std::uint64_t* before) const {
  if (n >= total_) return false;
  // The last group that starts at or before n.
  const auto after = std::upper_bound(groupStarts_.begin(), groupStarts_.end(), n);
  std::uint32_t b = static_cast<std::uint32_t>(after - groupStarts_.begin() - 1) * kGroupBlocks;
  std::uint64_t sum = groupStarts_[b / kGroupBlocks];
  while (sum + (counts_[b] - 1) <= n) {
    sum += counts_[b] - 1;
    ++b;
  }
  *block = b;
  *before = sum;
  return true;
}

std::size_t LineCounts::Bytes() const {
  return counts_.size() * sizeof(std::uint32_t) + groupStarts_.capacity() * sizeof(std::uint64_t);
}
