// Line numbers from the per-block counts: the count itself against a plain
// loop, the counts' running totals against sums, and line numbers and line
// starts against a naive count of the file at random targets, for files of
// every shape (final LF or none, CR-LF, only LFs, no LF at all, lines across
// block edges), with a budget that drops lists, and as the file grows and
// shrinks.
#include <fcntl.h>
#include <unistd.h>

#include <numeric>
#include <random>

#include "file/line_scan.h"
#include "file/lines.h"
#include "tests/file/file_fixture.h"

namespace {

// Line starts of bytes, as `sed -n Np` numbers them: line n (from 1) starts
// at starts[n - 1]; a final line without LF is a line, an empty file has none.
std::vector<FileOffset> NaiveLineStarts(const std::string& bytes) {
  std::vector<FileOffset> starts;
  if (bytes.empty()) return starts;
  starts.push_back(0);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && i + 1 < bytes.size()) starts.push_back(static_cast<FileOffset>(i + 1));
  }
  return starts;
}

// The naive number of the line holding offset.
std::uint64_t NaiveLineOf(const std::vector<FileOffset>& starts, FileOffset offset) {
  return static_cast<std::uint64_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin());
}

void CountAll(MappedFile& file) {
  while (CountLinesAhead(file, FileOffset{1} << 20) > 0) {
  }
}

TEST(CountLineFeeds, EveryVariantAgreesWithAPlainLoop) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(70000);
  for (double density : {0.0, 0.01, 0.3, 1.0}) {
    std::bernoulli_distribution lf(density);
    for (auto& b : bytes) b = lf(random) ? 10 : static_cast<std::uint8_t>(random() % 256 == 10 ? 11 : random() % 256);
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{127}, std::size_t{128},
                             std::size_t{129}, std::size_t{8063}, std::size_t{8064}, std::size_t{32767},
                             std::size_t{65536}, std::size_t{69999}}) {
      for (std::size_t shift : {std::size_t{0}, std::size_t{1}}) {
        const std::uint8_t* p = bytes.data() + shift;
        const std::size_t n = std::min(size, bytes.size() - shift);
        const auto expected = static_cast<std::size_t>(std::count(p, p + n, std::uint8_t{10}));
        for (ScanVariant v : {ScanVariant::kPortable, ScanVariant::kSse2, ScanVariant::kAvx2}) {
          if (!ScanVariantSupported(v)) continue;
          EXPECT_EQ(CountLineFeedsWith(v, p, n), expected)
              << "variant " << static_cast<int>(v) << " density " << density << " size " << n;
        }
        EXPECT_EQ(CountLineFeeds(p, n), expected);
      }
    }
  }
}

// Counts recorded in any order: the prefix, its totals and the block of the
// n-th line feed, over several groups, a block counted again and one
// forgotten.
TEST(LineCounts, TotalsAndSearchAgreeWithSums) {
  constexpr std::uint32_t kBlocks = 1000;
  std::mt19937 random(3);
  std::vector<std::uint32_t> counts(kBlocks);
  for (auto& c : counts) c = random() % 4 == 0 ? 0 : random() % 3000;
  LineCounts lc;
  lc.Reset(kBlocks);
  std::vector<std::uint32_t> order(kBlocks);
  for (std::uint32_t b = 0; b < kBlocks; ++b) order[b] = b;
  std::shuffle(order.begin() + 1, order.end(), random);
  std::vector<bool> known(kBlocks);
  auto check = [&] {
    std::uint32_t prefix = 0;
    while (prefix < kBlocks && known[prefix]) ++prefix;
    ASSERT_EQ(lc.CountedBlocks(), prefix);
    std::uint64_t sum = 0;
    for (std::uint32_t b = 0; b <= prefix; b += 37) {
      EXPECT_EQ(lc.LineFeedsBefore(b), std::accumulate(counts.begin(), counts.begin() + b, std::uint64_t{0}));
    }
    for (std::uint32_t b = 0; b < prefix; ++b) sum += counts[b];
    EXPECT_EQ(lc.CountedLineFeeds(), sum);
    for (int k = 0; k < 50 && sum > 0; ++k) {
      const std::uint64_t n = random() % sum;
      std::uint32_t block = 0;
      std::uint64_t before = 0;
      ASSERT_TRUE(lc.BlockOfLineFeed(n, &block, &before));
      EXPECT_EQ(before, lc.LineFeedsBefore(block));
      EXPECT_LE(before, n);
      EXPECT_GT(before + counts[block], n);
    }
    std::uint32_t block = 0;
    std::uint64_t before = 0;
    EXPECT_FALSE(lc.BlockOfLineFeed(sum, &block, &before));
  };
  for (std::uint32_t i = 0; i < kBlocks; ++i) {
    lc.Record(order[i], counts[order[i]]);
    known[order[i]] = true;
    if (i % 97 == 0 || i == kBlocks - 1) check();
  }
  counts[kBlocks - 1] += 5;  // the last block grew
  lc.Record(kBlocks - 1, counts[kBlocks - 1]);
  check();
  lc.Forget(600);
  known[600] = false;
  check();
  lc.Record(600, counts[600]);
  known[600] = true;
  check();
  EXPECT_EQ(lc.Bytes() / kBlocks, 4u) << "4 bytes a block, and little for the groups";
}

using LinesTest = FileFixture;

// Every shape of file, counted by the background count: the line of random
// offsets and the start of random lines agree with a naive count, before
// and after counting (only what is counted is known), and the total is
// what `wc -l` gives plus a final line without LF.
TEST_F(LinesTest, LineNumbersAgreeWithANaiveCountOnEveryShapeOfFile) {
  struct Shape {
    const char* name;
    std::string bytes;
  };
  std::mt19937 random(11);
  auto text = [&](std::size_t size, const char* eol, bool finalEol) {
    std::string s;
    while (s.size() < size) {
      s.append(random() % 200, 'x');
      s += eol;
    }
    if (!finalEol) s += "tail";
    return s;
  };
  std::string edges(5 * 65536, 'y');
  for (std::int64_t at : {65535, 65536, 131071, 196608, 196609, 327679}) edges[static_cast<std::size_t>(at)] = '\n';
  const Shape shapes[] = {
      {"final LF", text(400000, "\n", true)},
      {"no final LF", text(400000, "\n", false)},
      {"CR-LF", text(400000, "\r\n", true)},
      {"only LFs", std::string(300000, '\n')},
      {"no LF", std::string(200000, 'z')},
      {"LFs on block edges", edges},
      {"one byte", "q"},
      {"one LF", "\n"},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const std::string path = dir.WriteFile("shape", shape.bytes);
    ASSERT_TRUE(file.Open(path));
    const std::vector<FileOffset> starts = NaiveLineStarts(shape.bytes);
    const auto size = static_cast<FileOffset>(shape.bytes.size());
    // Block 0 is scanned at Open: its lines are known at once.
    EXPECT_EQ(KnownLineOf(file, 0), std::optional<std::uint64_t>(1));
    if (file.BlockCount() > 2) {
      EXPECT_FALSE(KnownLineOf(file, size - 1).has_value()) << "nothing counted there yet";
      EXPECT_FALSE(TotalLines(file).has_value());
    }
    CountAll(file);
    EXPECT_EQ(CountedBytes(file), size);
    EXPECT_EQ(TotalLines(file), std::optional<std::uint64_t>(starts.size()));
    std::vector<FileOffset> targets = {0, size - 1, size};
    for (int k = 0; k < 200; ++k) targets.push_back(static_cast<FileOffset>(random() % static_cast<std::uint64_t>(size)));
    for (FileOffset at = 65535; at < size; at += 65536) targets.insert(targets.end(), {at, at + 1});
    for (FileOffset at : targets) {
      if (at > size) continue;
      const std::uint64_t expected = NaiveLineOf(starts, std::min(at, size - 1));
      EXPECT_EQ(LineOf(file, at), std::optional<std::uint64_t>(expected)) << "offset " << at;
      EXPECT_EQ(KnownLineOf(file, at).value_or(expected), expected) << "offset " << at;
    }
    std::vector<std::uint64_t> lines = {1, starts.size()};
    for (int k = 0; k < 200; ++k) lines.push_back(1 + random() % starts.size());
    for (std::uint64_t n : lines) {
      const LineStartResult start = LineStart(file, n);
      ASSERT_EQ(start.found, LineStartResult::Found::kYes) << "line " << n;
      EXPECT_EQ(start.offset, starts[n - 1]) << "line " << n;
    }
    EXPECT_EQ(LineStart(file, 0).found, LineStartResult::Found::kPastEnd);
    EXPECT_EQ(LineStart(file, starts.size() + 1).found, LineStartResult::Found::kPastEnd);
    ExpectIndexConsistent(file);
    file.Close();
  }
}

// Counts are never dropped by the budget: a walk through the file with an
// index budget of nothing counts every block as it scans it, and the
// counts stay when the lists go.
TEST_F(LinesTest, CountsOfScannedBlocksOutliveTheirBreakLists) {
  std::string bytes;
  while (bytes.size() < 20 * 65536) bytes += "line of a file that is read through\n";
  const std::string path = dir.WriteFile("walk", bytes);
  file.indexBudget = 0;
  ASSERT_TRUE(file.Open(path));
  for (std::uint32_t b = 0; b < file.BlockCount(); ++b) file.MapBlocks(b, b);
  EXPECT_EQ(file.lineCounts.CountedBlocks(), file.BlockCount());
  EXPECT_EQ(CountLinesAhead(file, FileOffset{1} << 30), 0) << "nothing was left to count";
  EXPECT_EQ(TotalLines(file), std::optional<std::uint64_t>(NaiveLineStarts(bytes).size()));
  file.MapBlocks(0, 0);
  const LineStartResult start = LineStart(file, 30000);
  ASSERT_EQ(start.found, LineStartResult::Found::kYes);
  EXPECT_EQ(start.offset, NaiveLineStarts(bytes)[29999]);
}

// Growth and shrinking: after each change, counted to the end, the counts
// agree with the file as it is now (the last partial block counted again),
// with the window at the end or left behind.
TEST_F(LinesTest, CountsFollowGrowthAndShrinking) {
  std::string bytes(65536 - 3, 'a');
  bytes += "\n";
  const std::string path = dir.WriteFile("grow", bytes);
  for (bool windowAtEnd : {true, false}) {
    SCOPED_TRACE(windowAtEnd ? "window at the end" : "window behind");
    std::string now = bytes;
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << now;
    }
    ASSERT_TRUE(file.Open(path));
    CountAll(file);
    const char* steps[] = {"b\n", "\n\n", "cc", "\nd"};
    std::string big(70000, 'e');
    big += "\nf";
    for (int i = 0; i < 6; ++i) {
      const std::string add = i < 4 ? std::string(steps[i]) : big;
      {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << add;
      }
      now += add;
      ASSERT_EQ(file.Refresh(), MappedFile::SizeChange::kGrown);
      if (windowAtEnd) {
        file.MapBlocks(file.BlockCount() - 1, file.BlockCount() - 1);
      } else {
        file.MapBlocks(0, 0);
      }
      CountAll(file);
      const auto starts = NaiveLineStarts(now);
      ASSERT_EQ(TotalLines(file), std::optional<std::uint64_t>(starts.size())) << "step " << i;
      EXPECT_EQ(LineOf(file, static_cast<FileOffset>(now.size()) - 1), std::optional<std::uint64_t>(starts.size()));
    }
    // Truncated and written again with fewer lines.
    now = std::string(1000, 'g') + "\n\n\nh";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << now;
    }
    ASSERT_EQ(file.Refresh(), MappedFile::SizeChange::kShrunk);
    CountAll(file);
    EXPECT_EQ(TotalLines(file), std::optional<std::uint64_t>(4));
    EXPECT_EQ(LineOf(file, 1001), std::optional<std::uint64_t>(2));
    file.Close();
  }
}

}  // namespace
