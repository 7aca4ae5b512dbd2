// The budget of the line-break index: which lists are dropped when the lists
// outgrow it (those farthest from the window; never the window's, never a
// block without breaks, which holds none), that what is held stays within
// it over a walk through a file many times larger, that iterators standing
// on dropped blocks find them again, and that a block rescanned from a file
// changed since its first scan leaves no iterator reading past its list.
#include "file/mapped_file.h"

#include <cstdint>
#include <fstream>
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

using IndexBudgetTest = FileFixture;

constexpr FileOffset B = 65536;

// The blocks whose entries hold a list, ascending.
std::set<std::uint32_t> Holding(const MappedFile& file) {
  std::set<std::uint32_t> out;
  for (std::uint32_t b = 0; b < file.BlockCount(); ++b) {
    if (!file.blockIndex[b].breaks.empty()) out.insert(b);
  }
  return out;
}

// Writes bytes at offset into the file behind the mapping, as another
// program would.
void WriteBytes(const std::string& path, FileOffset at, const std::string& bytes) {
  std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(at);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// 20 blocks of 1000 LFs each but block 15, which has none. The budget holds
// the array's one page and four lists; a trim goes down to three quarters
// of it, which is the page and three lists. Each step maps a window and
// names the blocks that hold a list afterwards.
TEST_F(IndexBudgetTest, TheListsFarthestFromTheWindowAreDropped) {
  std::set<std::int64_t> lfs;
  for (std::int64_t b = 0; b < 20; ++b) {
    if (b == 15) continue;
    for (std::int64_t i = 0; i < 1000; ++i) lfs.insert(b * B + 50 + 60 * i);
  }
  ASSERT_TRUE(file.Open(dir.WriteFile("f", Content(20 * B, lfs, {}))));
  const std::size_t list = MappedFile::IndexCost(1000);
  file.indexBudget = kIndexPageBytes + 4 * list + 3 * list / 4;
  ASSERT_LT(file.indexBudget, kIndexPageBytes + 5 * list);
  ASSERT_GE(file.indexBudget * 3 / 4, kIndexPageBytes + 3 * list);
  ASSERT_LT(file.indexBudget * 3 / 4, kIndexPageBytes + 4 * list);

  const struct {
    const char* name;
    std::uint32_t first, last;
    std::set<std::uint32_t> holding;
  } steps[] = {
      {"two", 1, 1, {0, 1}},
      {"", 2, 2, {0, 1, 2}},
      {"four_fit", 3, 3, {0, 1, 2, 3}},
      {"no_breaks_cost_nothing", 15, 15, {0, 1, 2, 3}},
      {"the_fifth_drops_the_two_farthest", 10, 10, {2, 3, 10}},
      {"", 1, 1, {1, 2, 3, 10}},
      {"farthest_first_again", 11, 11, {3, 10, 11}},
      {"", 5, 5, {3, 5, 10, 11}},
      {"both_sides_a_tie_drops_the_lower", 7, 7, {5, 7, 10}},
      {"a_window_of_four_keeps_its_own", 16, 19, {16, 17, 18, 19}},
      {"", 2, 2, {2, 16, 17}},
      {"a_window_larger_than_the_budget", 10, 14, {10, 11, 12, 13, 14}},
      {"the_window_moving_away_trims", 15, 15, {12, 13, 14}},
  };
  bool fifteenScanned = false;
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << step.name << " " << step.first << ".." << step.last);
    file.MapBlocks(step.first, step.last);
    fifteenScanned |= step.first <= 15 && 15 <= step.last;
    EXPECT_EQ(Holding(file), step.holding);
    for (std::uint32_t b = 0; b < 20; ++b) {
      const bool expected = step.holding.count(b) == 1 || (b == 15 && fifteenScanned);
      EXPECT_EQ(file.blockIndex[b].valid, expected) << "block " << b;
      if (file.blockIndex[b].valid) {
        EXPECT_EQ(Offsets(file.blockIndex[b].breaks), BreaksOfBlock(lfs, b)) << "block " << b;
      }
    }
    ExpectIndexConsistent(file);
  }
  // Block 15 was scanned once and, holding nothing, was never dropped.
  EXPECT_TRUE(file.blockIndex[15].valid);

  // A dropped block is scanned again when a search reaches it.
  LineBreakIterator it = file.FindBreakAfter(0);
  ASSERT_TRUE(it.valid);
  EXPECT_EQ(it.offset, 50);
  EXPECT_TRUE(file.blockIndex[0].valid);
  it = file.FindBreakBefore(4 * B - 1);
  EXPECT_EQ(it.offset, 3 * B + 50 + 60 * 999);
  EXPECT_EQ(it.index, 999);
}

// A page of the array of entries counts against the budget once one of its
// 256 entries is written, blocks without breaks included, and stays counted
// when lists are dropped: it stays resident until the next Open. Here the
// budget holds four pages and two lists, and the blocks lie 300 apart.
TEST_F(IndexBudgetTest, EachWrittenPageOfTheArrayCountsAgainstTheBudget) {
  std::set<std::int64_t> lfs;
  for (std::int64_t b : {0, 300, 600, 900}) {
    for (std::int64_t i = 0; i < 10; ++i) lfs.insert(b * B + 7 * i);
  }
  std::map<std::int64_t, char> bytes;
  for (std::int64_t at : lfs) bytes[at] = '\n';
  ASSERT_TRUE(file.Open(dir.WriteSparseFile("f", 2000 * B, bytes)));
  const std::size_t page = kIndexPageBytes, list = MappedFile::IndexCost(10);
  file.indexBudget = 4 * page + 2 * list;
  EXPECT_EQ(file.indexBytes, page + list);

  const struct {
    std::uint32_t block;
    std::size_t bytes;
    std::set<std::uint32_t> holding;
  } steps[] = {
      {300, 2 * page + 2 * list, {0, 300}},
      {600, 3 * page + 3 * list, {0, 300, 600}},
      // Four pages are more than the three quarters of the budget that a
      // trim goes down to: every list outside the window goes.
      {900, 4 * page + list, {900}},
      {1500, 5 * page, {}},  // a block without breaks writes its entry too
      {301, 5 * page, {}},   // and 301 shares 300's page
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "block " << step.block);
    file.MapBlocks(step.block, step.block);
    EXPECT_EQ(file.indexBytes, step.bytes);
    EXPECT_EQ(Holding(file), step.holding);
    ExpectIndexConsistent(file);
  }
  EXPECT_EQ(file.FindBreakAfter(301 * B).offset, 600 * B);  // 600 scanned again
  EXPECT_EQ(file.indexBytes, 5 * page + list);
}

// Iterators on blocks whose lists were dropped since: each step finds the
// block again, mapped alone if need be, and stands where a brute-force
// reference says.
TEST_F(IndexBudgetTest, IteratorsOnDroppedBlocksFindTheirBlocksAgain) {
  const std::set<std::int64_t> lfs = {10, 3000, B + 5, B + 6, B + 60000, 3 * B + 1, 5 * B + 2, 5 * B + 9};
  ASSERT_TRUE(file.Open(dir.WriteFile("f", Content(6 * B, lfs, {}))));
  file.indexBudget = 0;

  LineBreakIterator middle = file.FindBreakAfter(B + 6);
  ASSERT_EQ(middle.offset, B + 6);
  ASSERT_EQ(middle.index, 1);
  file.MapBlocks(5, 5);  // the window leaves block 1, and its list goes
  EXPECT_FALSE(file.blockIndex[1].valid);
  LineBreakIterator last = file.FindBreakBefore(6 * B - 1);
  ASSERT_EQ(last.offset, 5 * B + 9);

  LineBreakIterator ahead = middle;
  ahead.Next();
  EXPECT_EQ(ahead.offset, B + 60000);
  EXPECT_EQ(ahead.block, 1u);
  EXPECT_EQ(ahead.index, 2);
  ahead.Next();
  EXPECT_EQ(ahead.offset, 3 * B + 1);

  LineBreakIterator behind = middle;
  behind.Previous();
  EXPECT_EQ(behind.offset, B + 5);
  behind.Previous();
  EXPECT_EQ(behind.offset, 3000);
  EXPECT_EQ(behind.block, 0u);
  EXPECT_EQ(behind.index, 1);

  EXPECT_FALSE(file.blockIndex[5].valid);
  last.Previous();
  EXPECT_EQ(last.offset, 5 * B + 2);
  last.Previous();
  EXPECT_EQ(last.offset, 3 * B + 1);
  last.Next();
  last.Next();
  last.Next();
  EXPECT_FALSE(last.valid);
  ExpectIndexConsistent(file);
}

// A block scanned again after its list was dropped is scanned from the
// bytes as they are then. When another program took LFs out of it, an
// iterator kept from before stands past the end of the new list: a step
// back goes to the list's last break and a step forward to the next
// block, and nothing is read outside the list.
TEST_F(IndexBudgetTest, AnIteratorPastTheEndOfARescannedListStaysInsideIt) {
  std::set<std::int64_t> lfs = {10, 2 * B + 7};
  for (std::int64_t i = 0; i < 10; ++i) lfs.insert(B + 100 * i);
  const std::string path = dir.WriteFile("f", Content(3 * B, lfs, {}));
  ASSERT_TRUE(file.Open(path));
  file.indexBudget = 0;

  LineBreakIterator back = file.FindBreakBefore(B + 950);
  ASSERT_EQ(back.offset, B + 900);
  ASSERT_EQ(back.index, 9);
  LineBreakIterator forward = back;
  file.MapBlocks(2, 2);
  ASSERT_FALSE(file.blockIndex[1].valid);
  for (std::int64_t i = 2; i < 10; ++i) WriteBytes(path, B + 100 * i, "x");

  back.Previous();
  ASSERT_TRUE(back.valid);
  EXPECT_EQ(back.offset, B + 100);
  EXPECT_EQ(back.index, 1);
  EXPECT_EQ(Offsets(file.blockIndex[1].breaks), (std::vector<FileOffset>{B, B + 100}));
  file.MapBlocks(2, 2);
  ASSERT_FALSE(file.blockIndex[1].valid);
  forward.Next();
  ASSERT_TRUE(forward.valid);
  EXPECT_EQ(forward.offset, 2 * B + 7);
  EXPECT_EQ(forward.index, 0);
}

// About 100-byte lines over 400 blocks (26 MB), walked through forwards and
// backwards with a budget of 32 KiB, the array's pages and a dozen blocks'
// lists: every break comes as the reference has it, and the index outside
// the window never costs more than the budget, nor does the heap grow by
// more than the budget and the lists of the window's own blocks.
TEST_F(IndexBudgetTest, AWalkThroughAFileMuchLargerThanTheBudgetStaysWithinIt) {
  const std::size_t blocks = 400;
  std::mt19937 random(7);
  std::string bytes(blocks * B, 'x');
  std::vector<FileOffset> lfs;
  for (std::size_t at = static_cast<std::size_t>(random() % 140); at < bytes.size(); at += 60 + random() % 80) {
    bytes[at] = '\n';
    lfs.push_back(static_cast<FileOffset>(at));
  }
  const std::string path = dir.WriteFile("log", bytes);
  const std::string small = dir.WriteFile("small", "a\nb\n");
  ASSERT_TRUE(file.Open(small));  // whatever the first scan makes once is made
  const std::size_t before = HeapInUse();
  ASSERT_TRUE(file.Open(path));
  file.indexBudget = 32 * 1024;  // 8 KiB of it for the two pages of the array

  std::size_t mostHeld = 0, mostListed = 0;
  auto check = [&] {
    std::size_t window = 0;
    for (std::uint32_t b = file.firstBlock; b <= file.lastBlock; ++b) {
      window += MappedFile::IndexCost(file.blockIndex[b].breaks.size());
    }
    const std::size_t held = HeapInUse() - before;
    EXPECT_LE(held, file.indexBudget + window + 64 * 1024);
    mostHeld = std::max(mostHeld, held);
    mostListed = std::max(mostListed, file.scannedBlocks.size());
    ExpectIndexConsistent(file);
  };

  std::size_t n = 0;
  for (LineBreakIterator it = file.FindBreakAfter(0); it.valid; it.Next(), ++n) {
    ASSERT_LT(n, lfs.size());
    ASSERT_EQ(it.offset, lfs[n]);
    if (n % 4000 == 0) check();
  }
  EXPECT_EQ(n, lfs.size());
  for (LineBreakIterator it = file.FindBreakBefore(static_cast<FileOffset>(bytes.size()) - 1); it.valid;
       it.Previous()) {
    ASSERT_GT(n, 0u);
    ASSERT_EQ(it.offset, lfs[--n]);
    if (n % 4000 == 0) check();
  }
  EXPECT_EQ(n, 0u);
  // The whole file's lists would take 16 times the budget; a run's worth of
  // blocks at most is listed beside the budget's (every block holds more
  // than 400 breaks).
  EXPECT_LT(mostHeld, blocks * MappedFile::IndexCost(650) / 5);
  EXPECT_LE(mostListed, kSearchRunBlocks + file.indexBudget / MappedFile::IndexCost(400));
  ASSERT_TRUE(file.Open(small));
  EXPECT_LT(HeapInUse(), before + 16 * 1024);
}

}  // namespace
