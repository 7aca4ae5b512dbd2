// The runs of blocks that searches and walks map ahead of themselves: where
// the window ends up, that only the blocks a search reaches are scanned (and
// each once), and that the answers across long stretches without line
// breaks are those of a brute-force reference.
#include "file/mapped_file.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file/internal/search_run.h"
#include "tests/base/fatal_guard.h"
#include "tests/file/file_fixture.h"

namespace {

using SearchRunTest = FileFixture;

constexpr FileOffset B = 65536;
constexpr FileOffset kNone = -1;

std::map<std::int64_t, char> LfBytes(const std::set<std::int64_t>& lfs) {
  std::map<std::int64_t, char> bytes;
  for (std::int64_t at : lfs) bytes[at] = '\n';
  return bytes;
}

// Writes one byte into the file behind the mapping, as another program would.
void WriteByte(const std::string& path, FileOffset at, char byte) {
  std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(at);
  out.put(byte);
}

// Every entry is valid exactly for the blocks in scanned, each entry holds
// exactly the LFs of its block, and each scanned block that holds any was
// scanned once (the blocks without breaks hold no list and are not listed).
void ExpectScanned(const MappedFile& file, const std::set<std::uint32_t>& scanned,
                   const std::set<std::int64_t>& lfs) {
  std::vector<std::uint32_t> holding;
  for (std::uint32_t b = 0; b < file.BlockCount(); ++b) {
    const BlockIndex& entry = file.blockIndex[b];
    ASSERT_EQ(entry.valid, scanned.count(b) == 1) << "block " << b;
    if (entry.valid) {
      ASSERT_EQ(Offsets(entry.breaks), BreaksOfBlock(lfs, b)) << "block " << b;
      if (!entry.breaks.empty()) holding.push_back(b);
    } else {
      ASSERT_TRUE(entry.breaks.empty()) << "block " << b;
    }
  }
  std::vector<std::uint32_t> recorded = file.scannedBlocks;
  std::sort(recorded.begin(), recorded.end());
  EXPECT_EQ(recorded, holding);
  ExpectIndexConsistent(file);
}

std::set<std::uint32_t> Blocks(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> ranges) {
  std::set<std::uint32_t> out;
  for (const auto& [from, to] : ranges) {
    for (std::uint32_t b = from; b <= to; ++b) out.insert(b);
  }
  return out;
}

enum class Op { kAfter, kBefore, kNext, kPrevious };

struct RunCase {
  const char* name;
  std::set<std::int64_t> lfs;
  std::vector<std::uint32_t> mappedFirst;  // blocks mapped (and scanned) one by one before
  Op op;
  FileOffset target;  // of the search; for a walk, of the search that places the iterator
  FileOffset answer;  // kNone: not valid
  std::uint32_t first, last;  // the window after
  std::set<std::uint32_t> scanned;
};

// A file of 1000 blocks: runs of 16 blocks, growing while they cross blocks
// without breaks, stopping at the answer, at an already scanned block and
// at either end of the file.
TEST_F(SearchRunTest, SearchesMapRunsAheadAndScanOnlyUpToTheAnswer) {
  ASSERT_EQ(kSearchRunBlocks, 16u);
  ASSERT_EQ(kLongestSearchRunBlocks, 256u);
  file.indexBudget = kIndexBudgetBytes;  // blocks scanned stay scanned
  const std::vector<RunCase> cases = {
      // Runs from 1 on, each after the first twice as long up to 256
      // blocks: 1..16, 17..48, 49..112, 113..240, 241..496, 497..752.
      {"after_crosses_many_runs", {600 * B + 5}, {}, Op::kAfter, B, 600 * B + 5, 497, 752, Blocks({{0, 600}})},
      // Runs from 999 down: 984..999, 952..983, 888..951, 760..887,
      // 504..759, 248..503, 1..247 (block 0 is scanned).
      {"before_from_the_last_block", {100 * B + 7}, {}, Op::kBefore, 1000 * B - 1, 100 * B + 7, 1, 247,
       Blocks({{0, 0}, {100, 999}})},
      // ... 113..240, then 241..283, which ends before 284.
      {"after_run_ends_before_a_scanned_block", {280 * B + 1}, {284}, Op::kAfter, B, 280 * B + 1, 241, 283,
       Blocks({{0, 280}, {284, 284}})},
      // 241..299 ends before 300; past it the runs start again at 16
      // blocks: 301..316, 317..348, 349..412, 413..540, 541..796.
      {"after_passes_a_scanned_block", {600 * B + 5}, {300}, Op::kAfter, B, 600 * B + 5, 541, 796,
       Blocks({{0, 600}})},
      // Runs from 900 down: 885..900, 853..884, 789..852; then 696..788,
      // which ends above 695.
      {"before_run_ends_before_a_scanned_block", {700 * B}, {695}, Op::kBefore, 900 * B, 700 * B, 696, 788,
       Blocks({{0, 0}, {695, 695}, {700, 900}})},
      {"after_run_ends_at_the_last_block", {}, {}, Op::kAfter, 900 * B + 3, kNone, 948, 999, Blocks({{0, 0}, {900, 999}})},
      {"before_run_ends_at_block_1", {}, {}, Op::kBefore, 200 * B, kNone, 1, 88, Blocks({{0, 200}})},
      {"answer_in_the_first_block_of_its_run", {450 * B + 9}, {}, Op::kAfter, 450 * B, 450 * B + 9, 450, 465,
       Blocks({{0, 0}, {450, 450}})},
      {"next_from_a_scanned_block", {100 * B + 7, 600 * B + 5}, {100}, Op::kNext, 100 * B + 7, 600 * B + 5, 597, 852,
       Blocks({{0, 0}, {100, 600}})},
      {"previous_from_a_scanned_block", {100 * B + 7, 600 * B + 5}, {600}, Op::kPrevious, 600 * B + 5, 100 * B + 7, 1,
       103, Blocks({{0, 0}, {100, 600}})},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(file.Open(dir.WriteSparseFile(c.name, 1000 * B, LfBytes(c.lfs))));
    for (std::uint32_t b : c.mappedFirst) file.MapBlocks(b, b);
    LineBreakIterator it;
    switch (c.op) {
      case Op::kAfter:
        it = file.FindBreakAfter(c.target);
        break;
      case Op::kBefore:
        it = file.FindBreakBefore(c.target);
        break;
      case Op::kNext:
      case Op::kPrevious:
        it = file.FindBreakAfter(c.target);  // on a scanned block: maps nothing
        ASSERT_TRUE(it.valid);
        ASSERT_EQ(file.firstBlock, c.mappedFirst.back());
        if (c.op == Op::kNext) {
          it.Next();
        } else {
          it.Previous();
        }
        break;
    }
    ASSERT_EQ(it.valid, c.answer != kNone);
    if (it.valid) {
      EXPECT_EQ(it.offset, c.answer);
      EXPECT_EQ(it.block, static_cast<std::uint32_t>(c.answer / B));
      EXPECT_EQ(it.index, 0);
    }
    EXPECT_EQ(file.firstBlock, c.first);
    EXPECT_EQ(file.lastBlock, c.last);
    EXPECT_EQ(file.loadedStart, static_cast<FileOffset>(c.first) * B);
    EXPECT_EQ(file.loadedEnd, static_cast<FileOffset>(c.last + 1) * B);
    ExpectScanned(file, c.scanned, c.lfs);
    file.Close();
  }
}

// The blocks of a run that the search did not reach are scanned when a
// later search reaches them, from the bytes as they are then, and blocks
// scanned once are never scanned again.
TEST_F(SearchRunTest, BlocksOfARunAreScannedWhenReachedAndOnlyOnce) {
  file.indexBudget = kIndexBudgetBytes;  // blocks scanned stay scanned
  std::set<std::int64_t> lfs = {600 * B + 5};
  const std::string path = dir.WriteSparseFile("f", 1000 * B, LfBytes(lfs));
  ASSERT_TRUE(file.Open(path));
  ASSERT_EQ(file.FindBreakAfter(B).offset, 600 * B + 5);
  ASSERT_EQ(file.firstBlock, 497u);
  ASSERT_EQ(file.lastBlock, 752u);

  // Block 605 is in the window, not scanned; block 500 was scanned.
  WriteByte(path, 605 * B + 1, '\n');
  WriteByte(path, 500 * B + 1, '\n');
  // Reading bytes inside the window neither moves it nor scans.
  const std::uint8_t* view = file.view;
  file.EnsureMapped(605 * B, 605 * B + 3);
  EXPECT_EQ(file.view, view);
  EXPECT_EQ(*file.PointerAt(605 * B + 1), '\n');
  EXPECT_FALSE(file.blockIndex[605].valid);

  EXPECT_EQ(file.FindBreakAfter(400 * B).offset, 600 * B + 5);  // 500 is not scanned again
  EXPECT_EQ(file.FindBreakAfter(601 * B).offset, 605 * B + 1);  // 605 is scanned now, with the new LF
  EXPECT_EQ(file.view, view);
  lfs.insert(605 * B + 1);
  EXPECT_FALSE(file.FindBreakAfter(605 * B + 2).valid);
  EXPECT_FALSE(file.FindBreakBefore(B - 1).valid);

  // Everything has been visited now, each block once: its breaks are those
  // it had when it was scanned (500's new LF came too late).
  std::set<std::uint32_t> all;
  for (std::uint32_t b = 0; b < 1000; ++b) all.insert(b);
  ExpectScanned(file, all, lfs);
  EXPECT_EQ(file.scannedBlocks.size(), 2u);  // only 600 and 605 hold breaks
  // Mapping scanned blocks again scans nothing.
  file.MapBlocks(998, 999);
  ExpectScanned(file, all, lfs);
}

// Sparse files of 300 to 1200 blocks with a few clusters of LFs: stretches
// without a break run across many runs, and blocks scanned beforehand cut
// runs short. Every search and step against a sorted list of the LFs, with
// the program's budget for the index, with none (every list outside the
// window dropped at each scan) and with room for a few lists.
TEST_F(SearchRunTest, LongStretchesWithoutBreaksAgreeWithABruteForceReference) {
  std::mt19937_64 random(20240612);
  const std::size_t budgets[] = {kIndexBudgetBytes, 0, 5 * kIndexPageBytes + 1000};
  for (int round = 0; round < 9; ++round) {
    const std::size_t budget = budgets[round % 3];
    SCOPED_TRACE(testing::Message() << "round " << round << ", budget " << budget);
    const std::uint64_t blocks = 300 + random() % 900;
    const FileOffset size = static_cast<FileOffset>((blocks - 1) * 65536 + 1 + random() % 65536);
    std::set<std::int64_t> lfs;
    const int clusters = static_cast<int>(random() % 6);
    for (int k = 0; k < clusters; ++k) {
      const FileOffset at = static_cast<FileOffset>(random() % static_cast<std::uint64_t>(size));
      const int n = 1 + static_cast<int>(random() % 40);
      for (int i = 0; i < n; ++i) lfs.insert(std::min<FileOffset>(size - 1, at + static_cast<FileOffset>(random() % 200000)));
    }
    // Block edges, and the first and last byte, now and then.
    for (int k = 0; k < 3; ++k) {
      const FileOffset edge = static_cast<FileOffset>(random() % blocks) * B + (random() % 2 ? 0 : B - 1);
      if (edge < size && random() % 2) lfs.insert(edge);
    }
    if (random() % 3 == 0) lfs.insert(0);
    if (random() % 3 == 0) lfs.insert(size - 1);
    const std::vector<FileOffset> sorted(lfs.begin(), lfs.end());

    ASSERT_TRUE(file.Open(dir.WriteSparseFile("r" + std::to_string(round), size, LfBytes(lfs))));
    file.indexBudget = budget;
    for (int k = static_cast<int>(random() % 4); k > 0; --k) {
      const auto b = static_cast<std::uint32_t>(random() % blocks);
      file.MapBlocks(b, std::min<std::uint32_t>(b + static_cast<std::uint32_t>(random() % 3), static_cast<std::uint32_t>(blocks - 1)));
    }

    for (int k = 0; k < 150; ++k) {
      FileOffset target = static_cast<FileOffset>(random() % static_cast<std::uint64_t>(size));
      if (k % 5 == 0 && !sorted.empty()) target = sorted[random() % sorted.size()] + static_cast<FileOffset>(random() % 3) - 1;
      target = std::clamp<FileOffset>(target, 0, size - 1);
      const auto after = std::lower_bound(sorted.begin(), sorted.end(), target);
      const auto upper = std::upper_bound(sorted.begin(), sorted.end(), target);

      LineBreakIterator a = file.FindBreakAfter(target);
      ASSERT_EQ(a.valid, after != sorted.end()) << "after " << target;
      if (a.valid) {
        ASSERT_EQ(a.offset, *after) << "after " << target;
        ASSERT_EQ(a.offset, file.blockIndex[a.block].BreakAt(a.index));
        auto expected = after;
        for (int step = 0; step < 3 && a.valid; ++step) {
          a.Next();
          ++expected;
          ASSERT_EQ(a.valid, expected != sorted.end());
          if (a.valid) {
            ASSERT_EQ(a.offset, *expected);
          }
        }
      }
      LineBreakIterator b = file.FindBreakBefore(target);
      ASSERT_EQ(b.valid, upper != sorted.begin()) << "before " << target;
      if (b.valid) {
        auto expected = std::prev(upper);
        ASSERT_EQ(b.offset, *expected) << "before " << target;
        ASSERT_EQ(b.offset, file.blockIndex[b.block].BreakAt(b.index));
        for (int step = 0; step < 3 && b.valid; ++step) {
          b.Previous();
          ASSERT_EQ(b.valid, expected != sorted.begin());
          if (b.valid) {
            ASSERT_EQ(b.offset, *--expected);
          }
        }
      }
    }

    std::vector<FileOffset> forward;
    for (LineBreakIterator it = file.FindBreakAfter(0); it.valid; it.Next()) forward.push_back(it.offset);
    EXPECT_EQ(forward, sorted);
    std::vector<FileOffset> backward;
    for (LineBreakIterator it = file.FindBreakBefore(size - 1); it.valid; it.Previous()) backward.push_back(it.offset);
    EXPECT_EQ(backward, std::vector<FileOffset>(sorted.rbegin(), sorted.rend()));

    // The whole file has been walked: every block scanned, each once, or
    // within a smaller budget the lists outside the window dropped.
    if (budget == kIndexBudgetBytes) {
      std::set<std::uint32_t> all;
      for (std::uint32_t blk = 0; blk < blocks; ++blk) all.insert(blk);
      ExpectScanned(file, all, lfs);
    } else {
      for (std::uint32_t blk = 0; blk < blocks; ++blk) {
        if (file.blockIndex[blk].valid) {
          ASSERT_EQ(Offsets(file.blockIndex[blk].breaks), BreaksOfBlock(lfs, blk)) << "block " << blk;
        }
      }
      ExpectIndexConsistent(file);
    }
    file.Close();
  }
}

}  // namespace
