// A file that changes size while it is open: Refresh follows growth by
// scanning only the new bytes, and a shrink by reading again from the
// start. After every step the index must agree with a naive scan of the
// file as it is now.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/file/file_fixture.h"

namespace {

// The offsets of the LF bytes of the file at path, read plainly.
std::vector<FileOffset> NaiveBreaks(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<FileOffset> breaks;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') breaks.push_back(static_cast<FileOffset>(i));
  }
  return breaks;
}

// Every break of the file as the index finds them: a search from the start
// and the iterator's steps to the end, then the same walk backwards.
std::vector<FileOffset> IndexedBreaks(MappedFile& file) {
  std::vector<FileOffset> forward;
  for (LineBreakIterator it = file.FindBreakAfter(0); it.valid; it.Next()) forward.push_back(it.offset);
  std::vector<FileOffset> backward;
  for (LineBreakIterator it = file.FindBreakBefore(file.fileSize - 1); it.valid; it.Previous()) {
    backward.push_back(it.offset);
  }
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, backward) << "the walks disagree";
  return forward;
}

void Append(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

using GrowthTest = FileFixture;

// One byte at a time over the edge of block 0 into block 1: LFs just
// before, on and just after the edge, and plain bytes, with the window on
// the growing end (as a view following the file keeps it) or left on
// block 0 while the end moves on.
TEST_F(GrowthTest, OneByteAtATimeAcrossABlockEdgeAgreesWithANaiveScan) {
  struct Case {
    const char* what;
    bool windowAtEnd;
  } cases[] = {{"window at the end", true}, {"window left behind", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.WriteFile(std::string("grow-") + (c.windowAtEnd ? "end" : "behind"),
                                           Content(65530, {10, 40000, 65529}, {}));
    ASSERT_TRUE(file.Open(path));
    file.MapBlocks(0, 0);
    for (FileOffset at = 65530; at < 65536 + 12; ++at) {
      const bool lf = at == 65534 || at == 65535 || at == 65536 || at == 65540 || at % 7 == 0;
      Append(path, lf ? "\n" : "x");
      ASSERT_EQ(file.Refresh(), MappedFile::SizeChange::kGrown) << "at " << at;
      ASSERT_EQ(file.fileSize, at + 1);
      ASSERT_EQ(file.BlockCount(), static_cast<std::uint32_t>(at / 65536 + 1));
      if (c.windowAtEnd) file.EnsureMapped(at, at);
      ASSERT_EQ(IndexedBreaks(file), NaiveBreaks(path)) << "after the byte at " << at;
      ExpectIndexConsistent(file);
      if (!c.windowAtEnd) file.MapBlocks(0, 0);
    }
    EXPECT_EQ(file.Refresh(), MappedFile::SizeChange::kSame);
    file.Close();
  }
}

// Growth reads nothing but the new bytes' blocks when they are reached:
// the blocks before the old end keep their entries, the new ones are not
// scanned until a search comes to them.
TEST_F(GrowthTest, NewBlocksAreScannedOnlyWhenReached) {
  const std::string path = dir.WriteFile("log", Content(3 * 65536 + 100, {5, 70000, 140000, 196700}, {}));
  ASSERT_TRUE(file.Open(path));
  file.MapBlocks(0, 3);
  Append(path, Content(5 * 65536, {65536 * 4 + 1}, {}));
  ASSERT_EQ(file.Refresh(), MappedFile::SizeChange::kGrown);
  EXPECT_EQ(file.BlockCount(), 9u);
  for (std::uint32_t b = 0; b <= 3; ++b) EXPECT_TRUE(file.blockIndex[b].valid) << b;
  for (std::uint32_t b = 4; b < 9; ++b) EXPECT_FALSE(file.blockIndex[b].valid) << b;
  EXPECT_EQ(IndexedBreaks(file), NaiveBreaks(path));
  ExpectIndexConsistent(file);
}

// Shrinking reads again from the start: to a size inside the file, to
// nothing (the file stays open without blocks), and growing from nothing.
TEST_F(GrowthTest, ShrinkingReadsAgainAndNothingIsAFileWithoutBlocks) {
  const std::string path = dir.WriteFile("log", Content(200000, {100, 999, 70000, 150000}, {}));
  ASSERT_TRUE(file.Open(path));
  file.MapBlocks(1, 3);
  ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
  ASSERT_EQ(file.Refresh(), MappedFile::SizeChange::kShrunk);
  EXPECT_EQ(file.fileSize, 1000);
  EXPECT_EQ(file.BlockCount(), 1u);
  EXPECT_EQ(IndexedBreaks(file), (std::vector<FileOffset>{100, 999}));
  ExpectIndexConsistent(file);

  // Truncated and written again with other bytes, smaller than before:
  // nothing read before is trusted.
  dir.WriteFile("log", Content(500, {3, 4}, {}));
  ASSERT_EQ(file.Refresh(), MappedFile::SizeChange::kShrunk);
  EXPECT_EQ(IndexedBreaks(file), (std::vector<FileOffset>{3, 4}));

  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  ASSERT_EQ(file.Refresh(), MappedFile::SizeChange::kShrunk);
  EXPECT_EQ(file.fileSize, 0);
  EXPECT_EQ(file.BlockCount(), 0u);
  EXPECT_EQ(file.view, nullptr);
  EXPECT_EQ(file.Refresh(), MappedFile::SizeChange::kSame);

  Append(path, "a\nb\n");
  ASSERT_EQ(file.Refresh(), MappedFile::SizeChange::kGrown);
  EXPECT_EQ(file.fileSize, 4);
  EXPECT_EQ(IndexedBreaks(file), (std::vector<FileOffset>{1, 3}));
  ExpectIndexConsistent(file);
}

// Growth past the room the array was made with moves the lists to a larger
// array; what was found stays found and the bookkeeping stays exact.
TEST_F(GrowthTest, GrowingPastTheArraysRoomKeepsTheIndex) {
  const std::string path = dir.WriteFile("log", Content(65536 + 10, {7, 65537}, {}));
  ASSERT_TRUE(file.Open(path));
  const std::size_t room = file.blockIndex.capacity();
  file.MapBlocks(0, 1);
  // A sparse stretch of zeros to past the room, an LF near its end.
  const FileOffset size = static_cast<FileOffset>(room + 3) * 65536 + 5;
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ASSERT_EQ(::pwrite(fd, "\n", 1, size - 3), 1);
  ::close(fd);
  ASSERT_EQ(file.Refresh(), MappedFile::SizeChange::kGrown);
  EXPECT_GT(file.blockIndex.capacity(), room);
  EXPECT_EQ(file.fileSize, size);
  EXPECT_TRUE(file.blockIndex[0].valid);
  ExpectIndexConsistent(file);
  const LineBreakIterator last = file.FindBreakBefore(size - 1);
  ASSERT_TRUE(last.valid);
  EXPECT_EQ(last.offset, size - 3);
  const LineBreakIterator first = file.FindBreakAfter(0);
  ASSERT_TRUE(first.valid);
  EXPECT_EQ(first.offset, 7);
  EXPECT_EQ(file.FindBreakAfter(8).offset, 65537);
  ExpectIndexConsistent(file);
}

}  // namespace
