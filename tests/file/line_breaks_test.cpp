// The searches over the line-break index and the iterator that walks it,
// against the linear scans they stand for and a brute-force reference.
#include "file/mapped_file.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "tests/base/fatal_guard.h"
#include "tests/file/file_fixture.h"

namespace {

using LineBreaksTest = FileFixture;
using LineBreaksDeathTest = FileFixture;

// The scans the bisections replace: from the first entry for
// FirstAtOrAfter, from the last for LastAtOrBefore, unsigned comparisons.
std::optional<std::int32_t> LinearFirstAtOrAfter(const std::vector<FileOffset>& breaks, FileOffset target) {
  for (std::size_t i = 0; i < breaks.size(); ++i) {
    if (static_cast<std::uint64_t>(breaks[i]) >= static_cast<std::uint64_t>(target)) return static_cast<std::int32_t>(i);
  }
  return std::nullopt;
}

std::optional<std::int32_t> LinearLastAtOrBefore(const std::vector<FileOffset>& breaks, FileOffset target) {
  for (std::size_t i = breaks.size(); i-- > 0;) {
    if (static_cast<std::uint64_t>(breaks[i]) <= static_cast<std::uint64_t>(target)) return static_cast<std::int32_t>(i);
  }
  return std::nullopt;
}

// Lists of one block each, the last one of the highest block there is;
// targets inside, before and after the list's block, and far off.
TEST(BlockIndexTest, SearchesGiveTheLinearScansResults) {
  const FileOffset g4 = FileOffset{1} << 32, top = (FileOffset{1} << 47) - 65536;
  const std::vector<std::vector<FileOffset>> lists = {
      {},
      {0},
      {7},
      {3, 7, 100},
      {0, 65535},
      {65536, 65537, 131071},
      {g4, g4 + 9},
      {g4 + 65535},
      {top, top + 300, top + 65535},
  };
  std::vector<FileOffset> targets = {-1, 0, 1, 3, 4, 6, 7, 8, 99, 100, 101, 65535, 65536, 65537, 131071, 131072,
                                     g4 - 1, g4, g4 + 1, g4 + 9, g4 + 10, g4 + 65535, g4 + 65536, INT64_MAX, INT64_MIN};
  for (FileOffset at : {top - 1, top, top + 1, top + 299, top + 300, top + 301, top + 65535, top + 65536}) {
    targets.push_back(at);
  }
  for (const auto& breaks : lists) {
    BlockIndex entry;
    entry.valid = true;
    entry.breaks = BreakList(breaks.data(), breaks.size());
    ASSERT_EQ(Offsets(entry.breaks), breaks);
    for (FileOffset target : targets) {
      std::int32_t position = -99;
      std::optional<std::int32_t> first = LinearFirstAtOrAfter(breaks, target);
      EXPECT_EQ(entry.FirstAtOrAfter(target, &position), first.has_value()) << target;
      if (first) {
        EXPECT_EQ(position, *first) << target;
      }
      position = -99;
      std::optional<std::int32_t> last = LinearLastAtOrBefore(breaks, target);
      EXPECT_EQ(entry.LastAtOrBefore(target, &position), last.has_value()) << target;
      if (last) {
        EXPECT_EQ(position, *last) << target;
      }
    }
  }
  // A negative target is a huge unsigned one: after every break.
  BlockIndex entry;
  const FileOffset two[] = {3, 7};
  entry.breaks = BreakList(two, 2);
  std::int32_t position = -99;
  EXPECT_FALSE(entry.FirstAtOrAfter(-1, &position));
  EXPECT_TRUE(entry.LastAtOrBefore(-1, &position));
  EXPECT_EQ(position, 1);
}

constexpr FileOffset kNone = -1;

// The budgets the answers must not depend on: the program's own; none, so
// that every scan drops every list outside the window; and one that holds
// the array's page and a few lists, so that some are kept and some dropped.
const std::size_t kBudgets[] = {kIndexBudgetBytes, 0, kIndexPageBytes + 3000};

// Every case with every budget.
template <typename Case>
std::vector<std::pair<Case, std::size_t>> WithEveryBudget(const std::vector<Case>& cases) {
  std::vector<std::pair<Case, std::size_t>> out;
  for (std::size_t budget : kBudgets) {
    for (const Case& c : cases) out.emplace_back(c, budget);
  }
  return out;
}

struct SearchCase {
  FileOffset target;
  FileOffset before;  // kNone: not valid
  FileOffset after;
};

struct SearchFile {
  const char* name;
  std::size_t size;
  std::set<std::int64_t> lfs;
  std::vector<SearchCase> cases;
};

TEST_F(LineBreaksTest, SearchesFromEveryKindOfPlace) {
  const FileOffset b = 65536;
  const std::vector<SearchFile> files = {
      {"first_and_last_line", 7, {3}, {{1, kNone, 3}, {3, 3, 3}, {5, 3, kNone}, {0, kNone, 3}}},
      {"begins_with_lf", 10, {0, 5}, {{0, 0, 0}, {1, 0, 5}, {9, 5, kNone}}},
      {"only_lf_at_65535", 100000, {65535}, {{65536, 65535, kNone}, {70000, 65535, kNone}, {65535, 65535, 65535}, {0, kNone, 65535}}},
      {"lf_at_65536", 100000, {65536}, {{65535, kNone, 65536}, {65536, 65536, 65536}}},
      // Block 5's breaks all lie after the target; blocks 3 and 4 have none.
      {"earlier_blocks_answer", 6 * 65536, {2 * b + 7, 5 * b + 100, 5 * b + 200},
       {{5 * b + 50, 2 * b + 7, 5 * b + 100}, {4 * b, 2 * b + 7, 5 * b + 100}, {5 * b + 200, 5 * b + 200, 5 * b + 200}}},
      {"no_lf", 200000, {}, {{0, kNone, kNone}, {65535, kNone, kNone}, {65536, kNone, kNone}, {199999, kNone, kNone}}},
      {"lf_is_the_last_byte_of_a_full_block", 131072, {131071}, {{131071, 131071, 131071}, {0, kNone, 131071}}},
  };
  for (const auto& [f, budget] : WithEveryBudget(files)) {
    SCOPED_TRACE(testing::Message() << f.name << ", budget " << budget);
    ASSERT_TRUE(file.Open(dir.WriteFile(f.name, Content(f.size, f.lfs, {}))));
    file.indexBudget = budget;
    for (const SearchCase& c : f.cases) {
      for (bool before : {true, false}) {
        LineBreakIterator it = before ? file.FindBreakBefore(c.target) : file.FindBreakAfter(c.target);
        FileOffset expected = before ? c.before : c.after;
        EXPECT_EQ(it.mappedFile, &file);
        ASSERT_EQ(it.valid, expected != kNone) << (before ? "before " : "after ") << c.target;
        if (!it.valid) continue;
        EXPECT_EQ(it.offset, expected) << c.target;
        EXPECT_EQ(it.block, static_cast<std::uint32_t>(expected >> 16)) << c.target;
        std::vector<FileOffset> breaks = BreaksOfBlock(f.lfs, it.block);
        EXPECT_EQ(it.index, std::distance(breaks.begin(), std::find(breaks.begin(), breaks.end(), expected)));
      }
    }
    ExpectIndexConsistent(file);
    file.Close();
  }
}

TEST_F(LineBreaksTest, WalksPassOverBlocksWithoutBreaks) {
  const FileOffset b = 65536;
  ASSERT_TRUE(file.Open(dir.WriteFile("f", Content(5 * b, {10, 65000, 3 * b + 5, 3 * b + 9}, {}))));

  LineBreakIterator it = file.FindBreakBefore(65535);
  ASSERT_TRUE(it.valid);
  EXPECT_EQ(it.offset, 65000);
  EXPECT_EQ(it.index, 1);
  it.Next();
  ASSERT_TRUE(it.valid);
  EXPECT_EQ(it.offset, 3 * b + 5);
  EXPECT_EQ(it.block, 3u);
  EXPECT_EQ(it.index, 0);
  EXPECT_TRUE(file.blockIndex[1].valid && file.blockIndex[2].valid);  // scanned on the way
  // The walk mapped the blocks from 1 to the end as one run and scanned
  // them up to the answer only.
  EXPECT_EQ(file.firstBlock, 1u);
  EXPECT_EQ(file.lastBlock, 4u);
  EXPECT_FALSE(file.blockIndex[4].valid);

  // Back over blocks that are all scanned: the window stays where it is,
  // unless the budget dropped block 0's list when the window left it.
  const bool kept = file.blockIndex[0].valid;
  const std::uint8_t* view = file.view;
  it.Previous();
  ASSERT_TRUE(it.valid);
  EXPECT_EQ(it.offset, 65000);
  EXPECT_EQ(it.block, 0u);
  EXPECT_EQ(it.index, 1);
  if (kept) {
    EXPECT_EQ(file.firstBlock, 1u);
    EXPECT_EQ(file.lastBlock, 4u);
    EXPECT_EQ(file.view, view);
  } else {
    EXPECT_LT(file.indexBudget, kIndexBudgetBytes);
    EXPECT_EQ(file.firstBlock, 0u);
  }
  it.Next();
  EXPECT_EQ(it.offset, 3 * b + 5);
  it.Next();
  EXPECT_EQ(it.offset, 3 * b + 9);
  it.Next();
  EXPECT_FALSE(it.valid);
}

TEST_F(LineBreaksTest, WalksEndPastTheFirstAndTheLastBreak) {
  ASSERT_TRUE(file.Open(dir.WriteFile("f", Content(200000, {10, 70000, 150000}, {}))));
  LineBreakIterator last = file.FindBreakBefore(199999);
  ASSERT_EQ(last.offset, 150000);
  last.Next();  // blocks 2 and 3 hold nothing more
  EXPECT_FALSE(last.valid);

  LineBreakIterator first = file.FindBreakAfter(0);
  ASSERT_EQ(first.offset, 10);
  first.Previous();
  EXPECT_FALSE(first.valid);
}

// A search with a limit reads the blocks up to the limit's and no further:
// across a stretch without line breaks it stops at the limit, not at the
// next break, and gives the same answer as the open search before it.
TEST_F(LineBreaksTest, ASearchWithALimitReadsNoBlockPastIt) {
  const FileOffset b = 65536;
  ASSERT_TRUE(file.Open(dir.WriteSparseFile("f", 100 * b, {{5, '\n'}, {40 * b + 3, '\n'}, {99 * b, '\n'}})));
  const struct {
    FileOffset target, limit, found;  // kNone: not valid
    std::uint32_t lastScanned;        // the last block read
  } cases[] = {
      {0, 5, kNone, 0},
      {0, 6, 5, 0},
      {5, 6, 5, 0},
      {6, 6, kNone, 0},        // an empty range reads nothing
      {6, 2, kNone, 0},        // nor one that ends before it starts
      {6, 3 * b, kNone, 2},
      {6, 3 * b + 1, kNone, 3},
      {6, 40 * b + 3, kNone, 40},
      {6, 40 * b + 4, 40 * b + 3, 40},
      {40 * b + 4, 200 * b, 99 * b, 99},  // a limit past the end of the file
      {99 * b + 1, 200 * b, kNone, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " to " << c.limit);
    const LineBreakIterator it = file.FindBreakAfter(c.target, c.limit);
    ASSERT_EQ(it.valid, c.found != kNone);
    if (it.valid) {
      EXPECT_EQ(it.offset, c.found);
      EXPECT_EQ(it.block, static_cast<std::uint32_t>(c.found / b));
      EXPECT_EQ(it.mappedFile, &file);
    }
    if (file.indexBudget >= kIndexBudgetBytes) {
      // Every block up to the last one read has been scanned, none after it.
      std::uint32_t last = 0;
      for (std::uint32_t k = 0; k < file.BlockCount(); ++k) {
        if (file.blockIndex[k].valid) last = k;
      }
      EXPECT_EQ(last, c.lastScanned);
    }
    const LineBreakIterator open = file.FindBreakAfter(c.target < c.limit ? c.target : c.limit);
    if (it.valid) {
      EXPECT_EQ(open.offset, it.offset);
    }
    file.Close();
    ASSERT_TRUE(file.Open(file.path));
  }
}

// Scanned blocks are read from the index alone: searches and walks over them
// leave the window where it is, inside it or not. Without a mapping object
// any remap would fail (and the guard would end the test).
TEST_F(LineBreaksTest, SearchesOverScannedBlocksLeaveTheWindowAlone) {
  file.indexBudget = kIndexBudgetBytes;  // the lists outside the window are kept
  ASSERT_TRUE(file.Open(dir.WriteFile("f", Content(200000, {10, 70000, 150000}, {}))));
  file.MapBlocks(0, 3);
  for (const auto& window : {std::pair<std::uint32_t, std::uint32_t>{0, 3}, {3, 3}, {2, 2}}) {
    SCOPED_TRACE(testing::Message() << "window " << window.first << ".." << window.second);
    file.MapBlocks(window.first, window.second);
    const std::uint8_t* view = file.view;
    HANDLE mapping = file.mappingHandle;
    file.mappingHandle = nullptr;
    EXPECT_EQ(file.FindBreakBefore(199999).offset, 150000);
    EXPECT_EQ(file.FindBreakBefore(69999).offset, 10);
    EXPECT_EQ(file.FindBreakAfter(11).offset, 70000);
    EXPECT_EQ(file.FindBreakAfter(65536).offset, 70000);
    EXPECT_FALSE(file.FindBreakAfter(150001).valid);
    LineBreakIterator it = file.FindBreakAfter(0);
    it.Next();
    it.Next();
    EXPECT_EQ(it.offset, 150000);
    it.Previous();
    it.Previous();
    EXPECT_EQ(it.offset, 10);
    file.mappingHandle = mapping;
    EXPECT_EQ(file.firstBlock, window.first);
    EXPECT_EQ(file.lastBlock, window.second);
    EXPECT_EQ(file.view, view);
  }
}

TEST_F(LineBreaksTest, SearchesAndWalksBeyondFourGigabytes) {
  const FileOffset size = FileOffset{5} << 30;
  const FileOffset g2 = FileOffset{1} << 31, g4 = FileOffset{1} << 32;
  const std::string path = dir.WriteSparseFile(
      "big", size, {{g2 - 1, '\n'}, {g2, '\n'}, {g2 + 65535, '\n'}, {g4 - 1, '\n'}, {g4, '\n'}, {size - 1, '\n'}});
  for (std::size_t budget : kBudgets) {
    SCOPED_TRACE(testing::Message() << "budget " << budget);
    ASSERT_TRUE(file.Open(path));
    file.indexBudget = budget;
    LineBreakIterator it = file.FindBreakBefore(g2 + 10);
    EXPECT_EQ(it.offset, g2);
    EXPECT_EQ(it.block, 32768u);
    EXPECT_EQ(it.index, 0);
    it.Previous();
    EXPECT_EQ(it.offset, g2 - 1);
    EXPECT_EQ(it.block, 32767u);
    it.Next();
    it.Next();
    EXPECT_EQ(it.offset, g2 + 65535);
    EXPECT_EQ(it.index, 1);

    EXPECT_EQ(file.FindBreakAfter(g2 + 1).offset, g2 + 65535);
    it = file.FindBreakAfter(g4 - 5);
    EXPECT_EQ(it.offset, g4 - 1);
    it.Next();
    EXPECT_EQ(it.offset, g4);
    EXPECT_EQ(it.block, 65536u);

    it = file.FindBreakBefore(size - 1);
    EXPECT_EQ(it.offset, size - 1);
    EXPECT_EQ(it.block, 81919u);
    it.Next();
    EXPECT_FALSE(it.valid);
    EXPECT_EQ(file.FindBreakAfter(size - 10).offset, size - 1);
    ExpectIndexConsistent(file);
    file.Close();
  }
}

TEST_F(LineBreaksDeathTest, MovingAnIteratorThatStandsNowhere) {
  ASSERT_TRUE(file.Open(dir.WriteFile("f", Content(1000, {500}, {}))));
  const std::string duff = BoxFor("Attempting to continue on a duff iterator", "0 - Success");
  EXPECT_FATAL_BOX(
      {
        LineBreakIterator it = file.FindBreakAfter(0);
        it.Next();  // past the last
        SetLastError(0);
        it.Next();
      },
      duff);
  EXPECT_FATAL_BOX(
      {
        LineBreakIterator it = file.FindBreakBefore(999);
        it.Previous();  // before the first
        SetLastError(0);
        it.Previous();
      },
      duff);
  EXPECT_FATAL_BOX(
      {
        LineBreakIterator it = file.FindBreakBefore(100);  // not found
        SetLastError(0);
        it.Next();
      },
      duff);
}

TEST_F(LineBreaksDeathTest, TargetsOutsideTheBlocks) {
  ASSERT_TRUE(file.Open(dir.WriteFile("f", Content(131072, {5}, {}))));
  const std::string lost = BoxFor("Lost data during int64 to int32 conversion");
  EXPECT_FATAL_BOX(file.FindBreakBefore(-1), lost);
  EXPECT_FATAL_BOX(file.FindBreakAfter((FileOffset{1} << 47) + 65536), lost);
  // fileSize itself lies in the block past the last one of this file.
  EXPECT_FATAL_BOX(file.FindBreakBefore(131072), BoxFor("Attempt to begin map a block outside of the file."));
}

// Random files against a brute-force list of their LFs.
std::vector<FileOffset> LfOffsets(const std::string& bytes) {
  std::vector<FileOffset> out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') out.push_back(static_cast<FileOffset>(i));
  }
  return out;
}

std::string RandomFile(std::mt19937_64& random) {
  // Up to 7 blocks, each with its own density: none, a few, lines, dense.
  std::size_t blocks = 1 + random() % 7;
  std::size_t size = (blocks - 1) * 65536 + 1 + random() % 65536;
  std::string bytes(size, 'x');
  const int densities[] = {0, 0, 1, 20, 300, 900};
  for (std::size_t b = 0; b < blocks; ++b) {
    int perTenThousand = densities[random() % std::size(densities)];
    for (std::size_t i = b * 65536; i < std::min(size, (b + 1) * 65536); ++i) {
      if (static_cast<int>(random() % 10000) < perTenThousand) bytes[i] = '\n';
    }
  }
  // LFs right at block edges are the interesting ones.
  for (int k = 0; k < 3; ++k) {
    std::size_t edge = (random() % blocks) * 65536 + (random() % 2 ? 0 : 65535);
    if (edge < size && random() % 2) bytes[edge] = '\n';
  }
  return bytes;
}

// An iterator kept aside, and the position in the reference it stands on.
struct Held {
  LineBreakIterator it;
  std::size_t at;
};

// Each round with one of the budgets: with the smaller ones every search
// and step may drop the lists of the blocks it leaves, and the iterators
// kept aside from earlier searches stand on blocks dropped since, which
// must be found again (scanned anew) when they move.
TEST_F(LineBreaksTest, RandomFilesAgreeWithABruteForceReference) {
  std::mt19937_64 random(20240611);
  for (int round = 0; round < 36; ++round) {
    const std::size_t budget = kBudgets[static_cast<std::size_t>(round) % std::size(kBudgets)];
    SCOPED_TRACE(testing::Message() << "round " << round << ", budget " << budget);
    std::string bytes = RandomFile(random);
    const std::vector<FileOffset> lfs = LfOffsets(bytes);
    std::string name = std::to_string(round);
    name.insert(0, 1, 'r');
    ASSERT_TRUE(file.Open(dir.WriteFile(name, bytes)));
    file.indexBudget = budget;
    const auto size = static_cast<FileOffset>(bytes.size());
    std::vector<Held> held;

    for (int k = 0; k < 200; ++k) {
      FileOffset target = static_cast<FileOffset>(random() % bytes.size());
      if (k < 4) target = k < 2 ? k : size - 1 - (k - 2);
      if (target >= size) target = size - 1;
      auto after = std::lower_bound(lfs.begin(), lfs.end(), target);
      auto upper = std::upper_bound(lfs.begin(), lfs.end(), target);

      LineBreakIterator a = file.FindBreakAfter(target);
      ASSERT_EQ(a.valid, after != lfs.end()) << target;
      if (a.valid) {
        ASSERT_EQ(a.offset, *after) << target;
        ASSERT_EQ(a.offset, file.blockIndex[a.block].BreakAt(a.index));
        if (held.size() < 8) held.push_back({a, static_cast<std::size_t>(after - lfs.begin())});
      }
      // The search that stops at a limit: up to a few blocks on, or past
      // the end of the file.
      const FileOffset limit = target + static_cast<FileOffset>(random() % (3 * 65536 + 2));
      LineBreakIterator within = file.FindBreakAfter(target, limit);
      const bool before = after != lfs.end() && *after < limit;
      ASSERT_EQ(within.valid, before) << target << " to " << limit;
      if (within.valid) {
        ASSERT_EQ(within.offset, *after);
        ASSERT_EQ(within.offset, file.blockIndex[within.block].BreakAt(within.index));
        LineBreakIterator it = within;
        it.Next();
        ASSERT_EQ(it.valid, std::next(after) != lfs.end());
        if (it.valid) {
          ASSERT_EQ(it.offset, *std::next(after));
        }
      }
      LineBreakIterator b = file.FindBreakBefore(target);
      ASSERT_EQ(b.valid, upper != lfs.begin()) << target;
      if (b.valid) {
        ASSERT_EQ(b.offset, *std::prev(upper)) << target;
        ASSERT_EQ(b.offset, file.blockIndex[b.block].BreakAt(b.index));
      }
      // A few steps either way from the found break.
      if (a.valid) {
        auto expected = after;
        LineBreakIterator it = a;
        for (int step = 0; step < 3 && it.valid; ++step) {
          it.Next();
          ++expected;
          ASSERT_EQ(it.valid, expected != lfs.end());
          if (it.valid) {
            ASSERT_EQ(it.offset, *expected);
          }
        }
      }
      if (b.valid) {
        auto expected = std::prev(upper);
        LineBreakIterator it = b;
        for (int step = 0; step < 3 && it.valid; ++step) {
          it.Previous();
          ASSERT_EQ(it.valid, expected != lfs.begin());
          if (it.valid) {
            ASSERT_EQ(it.offset, *--expected);
          }
        }
      }
      // One iterator kept aside moves a step; one that leaves the file is
      // put away.
      if (!held.empty()) {
        const std::size_t which = random() % held.size();
        Held& h = held[which];
        const bool forward = random() % 2 == 0;
        if (forward) {
          h.it.Next();
        } else {
          h.it.Previous();
        }
        const bool stays = forward ? h.at + 1 < lfs.size() : h.at > 0;
        ASSERT_EQ(h.it.valid, stays) << "kept iterator from " << lfs[h.at];
        if (stays) {
          h.at = forward ? h.at + 1 : h.at - 1;
          ASSERT_EQ(h.it.offset, lfs[h.at]);
          ASSERT_EQ(h.it.block, static_cast<std::uint32_t>(lfs[h.at] >> 16));
          ASSERT_EQ(h.it.offset, file.blockIndex[h.it.block].BreakAt(h.it.index));
        } else {
          held.erase(held.begin() + static_cast<std::ptrdiff_t>(which));
        }
      }
    }
    ExpectIndexConsistent(file);

    // The whole file, forwards and backwards.
    std::vector<FileOffset> forward;
    for (LineBreakIterator it = file.FindBreakAfter(0); it.valid; it.Next()) forward.push_back(it.offset);
    EXPECT_EQ(forward, lfs);
    std::vector<FileOffset> backward;
    for (LineBreakIterator it = file.FindBreakBefore(size - 1); it.valid; it.Previous()) backward.push_back(it.offset);
    EXPECT_EQ(backward, std::vector<FileOffset>(lfs.rbegin(), lfs.rend()));
    ExpectIndexConsistent(file);
    file.Close();
  }
}

}  // namespace
