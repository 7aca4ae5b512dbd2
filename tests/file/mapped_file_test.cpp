// MappedFile: opening, the window of blocks, the lazy scan into the index,
// the index's storage (zero-filled, never resident where untouched, 2 bytes
// a break, freed entry by entry for the scanned blocks only), closing and
// reopening, files beyond 4 GiB, and its fatal conditions.
#include "file/mapped_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/files.h"
#include "tests/base/fatal_guard.h"
#include "tests/support/temp_dir.h"
#include "tests/file/file_fixture.h"

NIMBREL_INSTALL_FATAL_GUARD();

namespace {

using MappedFileTest = FileFixture;
using MappedFileDeathTest = FileFixture;

struct LayoutCase {
  const char* name;
  std::size_t size;
  std::set<std::int64_t> lfs;
  std::set<std::int64_t> crs;
  std::uint32_t blocks;
};

// Descriptors this process has open: a file that MappedFile holds is one.
int OpenDescriptorCount() {
  int count = 0;
  for (int fd = 0; fd < 4096; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}

// Whether some view of the file at path is mapped into this process.
bool IsMapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) return true;
  }
  return false;
}

std::set<std::int64_t> Every(std::int64_t step, std::int64_t from, std::int64_t size) {
  std::set<std::int64_t> out;
  for (std::int64_t i = from; i < size; i += step) out.insert(i);
  return out;
}

const std::vector<LayoutCase>& LayoutCases() {
  static const std::vector<LayoutCase> cases = {
      {"single_lf", 1, {0}, {}, 1},
      {"exactly_one_block", 65536, {0, 65535}, {}, 1},
      {"one_block_and_one_byte", 65537, {65535, 65536}, {}, 2},
      {"two_hundred_thousand", 200000, {100, 65535, 65536, 131071, 199999}, {}, 4},
      {"multiple_of_the_block_size", 131072, {65536, 131071}, {}, 2},
      {"crlf_line_ends", 1000, Every(10, 9, 1000), Every(10, 8, 1000), 1},
      {"cr_only_line_ends", 1000, {}, Every(10, 9, 1000), 1},
      {"no_lf", 150000, {}, {}, 3},
      {"every_byte_lf", 70000, Every(1, 0, 70000), {}, 2},
  };
  return cases;
}

TEST_F(MappedFileTest, NewObjectHoldsNothingAndClosesQuietly) {
  EXPECT_EQ(file.fileHandle, nullptr);
  EXPECT_EQ(file.mappingHandle, nullptr);
  EXPECT_EQ(file.view, nullptr);
  EXPECT_EQ(file.path, "");
  EXPECT_EQ(file.fileSize, 0);
  EXPECT_EQ(file.BlockCount(), 0u);
  EXPECT_TRUE(file.scannedBlocks.empty());
  file.Close();
  file.Close();
  EXPECT_EQ(file.fileHandle, nullptr);
  EXPECT_EQ(file.view, nullptr);
}

TEST_F(MappedFileTest, OpenMapsBlockZeroAndScansEveryBlockOnce) {
  for (const LayoutCase& c : LayoutCases()) {
    SCOPED_TRACE(c.name);
    std::string bytes = Content(c.size, c.lfs, c.crs);
    ASSERT_TRUE(file.Open(dir.WriteFile(c.name, bytes)));
    EXPECT_EQ(file.path, dir.Path(c.name));
    EXPECT_EQ(file.fileSize, static_cast<FileOffset>(c.size));
    ASSERT_EQ(file.BlockCount(), c.blocks);

    // The window is block 0 alone, and only block 0 is scanned.
    EXPECT_EQ(file.firstBlock, 0u);
    EXPECT_EQ(file.lastBlock, 0u);
    EXPECT_EQ(file.loadedStart, 0);
    EXPECT_EQ(file.loadedEnd, std::min<FileOffset>(65536, c.size));
    EXPECT_EQ(file.loadedSize, file.loadedEnd);
    ASSERT_NE(file.view, nullptr);
    EXPECT_TRUE(file.blockIndex[0].valid);
    for (std::uint32_t b = 1; b < c.blocks; ++b) EXPECT_FALSE(file.blockIndex[b].valid) << b;
    EXPECT_EQ(Offsets(file.blockIndex[0].breaks), BreaksOfBlock(c.lfs, 0));

    // The whole file in the window: every block valid with exactly its LFs.
    file.MapBlocks(0, c.blocks - 1);
    EXPECT_EQ(file.loadedEnd, static_cast<FileOffset>(c.size));
    for (std::uint32_t b = 0; b < c.blocks; ++b) {
      const BlockIndex& entry = file.blockIndex[b];
      EXPECT_TRUE(entry.valid) << b;
      EXPECT_EQ(Offsets(entry.breaks), BreaksOfBlock(c.lfs, b)) << b;
    }
    ExpectIndexConsistent(file);
    // Every byte is where PointerAt says.
    for (FileOffset at : {FileOffset{0}, static_cast<FileOffset>(c.size) - 1, FileOffset{65535}, FileOffset{65536}}) {
      if (at >= static_cast<FileOffset>(c.size)) continue;
      EXPECT_EQ(*file.PointerAt(at), static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(at)])) << at;
    }
    file.Close();
  }
}

TEST_F(MappedFileTest, WindowOverTheLastBlocks) {
  std::string bytes = Content(200000, {65536, 199999}, {});
  ASSERT_TRUE(file.Open(dir.WriteFile("f", bytes)));
  file.MapBlocks(1, 3);
  EXPECT_EQ(file.firstBlock, 1u);
  EXPECT_EQ(file.lastBlock, 3u);
  EXPECT_EQ(file.loadedStart, 65536);
  EXPECT_EQ(file.loadedEnd, 200000);
  EXPECT_EQ(file.loadedSize, 134464);
  EXPECT_EQ(*file.PointerAt(65536), '\n');
  EXPECT_EQ(*file.PointerAt(199999), '\n');
  EXPECT_EQ(*file.PointerAt(199998), static_cast<std::uint8_t>(bytes[199998]));
  const struct {
    std::uint32_t block;
    bool mapped;
  } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, false}, {0xFFFFFFFF, false}};
  for (const auto& c : cases) EXPECT_EQ(file.IsBlockMapped(c.block), c.mapped) << c.block;
}

TEST_F(MappedFileTest, FilesThatDoNotOpen) {
  // An empty file is opened, found empty and released again by the failed
  // Open itself: nothing is held afterwards, not even until Close.
  const int before = OpenDescriptorCount();
  ASSERT_FALSE(file.Open(dir.WriteFile("empty", "")));
  EXPECT_EQ(file.path, dir.Path("empty"));
  EXPECT_EQ(file.view, nullptr);
  EXPECT_EQ(file.mappingHandle, nullptr);
  EXPECT_EQ(file.fileHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenDescriptorCount(), before);
  file.Close();
  EXPECT_EQ(file.fileHandle, INVALID_HANDLE_VALUE);

  mkdir(dir.Path("folder").c_str(), 0755);
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0644), 0);
  for (const char* name : {"missing", "folder", "fifo"}) {
    EXPECT_FALSE(file.Open(dir.Path(name))) << name;
    EXPECT_EQ(file.path, dir.Path(name));
    EXPECT_EQ(file.fileHandle, INVALID_HANDLE_VALUE) << name;
    EXPECT_EQ(file.view, nullptr) << name;
    file.Close();
    EXPECT_EQ(file.fileHandle, INVALID_HANDLE_VALUE) << name;
  }

  // A regular file that the system will not map (one of /sys) fails at the
  // Open with the system's reason, holding nothing, not at the first read.
  const char* unmappable = "/sys/class/net/lo/address";
  if (access(unmappable, R_OK) == 0) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(file.Open(unmappable));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_UNIT));
    EXPECT_EQ(file.view, nullptr);
    EXPECT_EQ(file.mappingHandle, nullptr);
    EXPECT_EQ(file.fileHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenDescriptorCount(), before);
    // And the next file opens as ever.
    ASSERT_TRUE(file.Open(dir.WriteFile("after", "text\n")));
    EXPECT_EQ(*file.PointerAt(0), 't');
    file.Close();
  }
}

TEST_F(MappedFileTest, NothingIsLeftHeldByReopeningOrByDestruction) {
  const std::string first = dir.WriteFile("first", Content(200000, {10, 70000}, {}));
  const std::string second = dir.WriteFile("second", Content(1000, {5}, {}));
  const int before = OpenDescriptorCount();
  {
    MappedFile reopened;
    ASSERT_TRUE(reopened.Open(first));
    const int held = OpenDescriptorCount();
    EXPECT_GT(held, before);
    reopened.MapBlocks(0, 3);
    EXPECT_TRUE(IsMapped(first));
    // Open on a file that is still open releases the old view and handles.
    ASSERT_TRUE(reopened.Open(second));
    EXPECT_FALSE(IsMapped(first));
    EXPECT_TRUE(IsMapped(second));
    EXPECT_EQ(OpenDescriptorCount(), held);
    // So does a failed Open of a file that is still open.
    EXPECT_FALSE(reopened.Open(dir.Path("missing")));
    EXPECT_FALSE(IsMapped(second));
    EXPECT_EQ(OpenDescriptorCount(), before);
    ASSERT_TRUE(reopened.Open(first));
    EXPECT_EQ(OpenDescriptorCount(), held);
  }
  // Destroyed while open: the file, its mapping and the view are given back.
  EXPECT_FALSE(IsMapped(first));
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(MappedFileTest, EnsureMappedMovesTheWindowOnlyWhenABlockIsMissing) {
  ASSERT_TRUE(file.Open(dir.WriteFile("f", Content(200000, {10, 70000, 140000}, {}))));
  const struct {
    const char* name;
    std::uint32_t first, last;  // the window before
    FileOffset start, end;
    std::uint32_t newFirst, newLast;
    bool moves;
  } cases[] = {
      {"inside_whole_window", 0, 3, 70000, 199999, 0, 3, false},
      {"inside_at_the_edges", 1, 2, 65536, 196607, 1, 2, false},
      {"start_block_after_end_block", 2, 2, 140000, 70000, 2, 2, false},
      {"start_outside", 1, 2, 0, 70000, 0, 1, true},
      {"end_outside", 1, 1, 65536, 199999, 1, 3, true},
      {"smaller_than_the_old_window", 1, 3, 0, 65535, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    file.MapBlocks(c.first, c.last);
    const std::uint8_t* before = file.view;
    HANDLE mapping = file.mappingHandle;
    // Without a mapping object any remap would fail (and the guard would end
    // the test): a window that must not move is not even remapped.
    if (!c.moves) file.mappingHandle = nullptr;
    file.EnsureMapped(c.start, c.end);
    file.mappingHandle = mapping;
    EXPECT_EQ(file.firstBlock, c.newFirst);
    EXPECT_EQ(file.lastBlock, c.newLast);
    if (!c.moves) {
      EXPECT_EQ(file.view, before);
    }
    EXPECT_EQ(file.loadedStart, static_cast<FileOffset>(c.newFirst) * 65536);
    EXPECT_EQ(file.loadedEnd, std::min<FileOffset>((c.newLast + 1) * FileOffset{65536}, 200000));
  }
}

TEST_F(MappedFileTest, BlocksAreScannedOnceWhateverTheWindowDoes) {
  file.indexBudget = kIndexBudgetBytes;  // what a budget that holds every list keeps
  std::string path = dir.WriteFile("f", Content(200000, {5, 70000, 140000}, {}));
  ASSERT_TRUE(file.Open(path));
  file.MapBlocks(1, 1);
  file.MapBlocks(0, 2);
  file.MapBlocks(2, 3);
  file.MapBlocks(0, 0);
  EXPECT_EQ(Offsets(file.blockIndex[0].breaks), (std::vector<FileOffset>{5}));
  EXPECT_EQ(Offsets(file.blockIndex[1].breaks), (std::vector<FileOffset>{70000}));
  EXPECT_EQ(Offsets(file.blockIndex[2].breaks), (std::vector<FileOffset>{140000}));

  // An LF written into block 1 after its scan shows in the view but not in
  // the index: the block is not scanned again.
  {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(80000);
    out.put('\n');
  }
  file.MapBlocks(1, 1);
  EXPECT_EQ(*file.PointerAt(80000), '\n');
  EXPECT_EQ(Offsets(file.blockIndex[1].breaks), (std::vector<FileOffset>{70000}));
}

TEST_F(MappedFileTest, CloseReleasesEverythingAndOpenRebuildsTheIndex) {
  file.indexBudget = kIndexBudgetBytes;  // every list kept, so that the numbers can be named
  ASSERT_TRUE(file.Open(dir.WriteFile("first", Content(200000, Every(1000, 0, 200000), {}))));
  file.MapBlocks(0, 3);
  const std::uint8_t* oldView = file.view;
  HANDLE oldFile = file.fileHandle;
  HANDLE oldMapping = file.mappingHandle;
  file.Close();
  EXPECT_EQ(file.view, nullptr);
  EXPECT_EQ(file.fileHandle, nullptr);
  EXPECT_EQ(file.mappingHandle, nullptr);
  EXPECT_FALSE(UnmapViewOfFile(oldView));
  EXPECT_FALSE(CloseHandle(oldFile));
  EXPECT_FALSE(CloseHandle(oldMapping));
  // Close keeps the index and the numbers; the next Open replaces them.
  EXPECT_EQ(file.BlockCount(), 4u);
  EXPECT_TRUE(file.blockIndex[3].valid);
  file.Close();

  ASSERT_TRUE(file.Open(dir.WriteFile("second", Content(70000, {3, 66000}, {}))));
  EXPECT_EQ(file.path, dir.Path("second"));
  EXPECT_EQ(file.fileSize, 70000);
  ASSERT_EQ(file.BlockCount(), 2u);
  EXPECT_EQ(Offsets(file.blockIndex[0].breaks), (std::vector<FileOffset>{3}));
  EXPECT_FALSE(file.blockIndex[1].valid);
  EXPECT_TRUE(file.blockIndex[1].breaks.empty());
  EXPECT_EQ(file.scannedBlocks, (std::vector<std::uint32_t>{0}));
  file.MapBlocks(1, 1);
  EXPECT_EQ(Offsets(file.blockIndex[1].breaks), (std::vector<FileOffset>{66000}));
  EXPECT_EQ(file.scannedBlocks, (std::vector<std::uint32_t>{0, 1}));
}

// The index's array is never constructed entry by entry: its memory comes
// as zero bytes, which must be an empty entry with this standard library.
TEST(BlockIndexStorageTest, ZeroBytesAreAnEmptyEntry) {
  const BlockIndex made{};
  const unsigned char zeros[sizeof(BlockIndex)] = {};
  EXPECT_EQ(std::memcmp(&made.valid, zeros, sizeof made.valid), 0);
  EXPECT_EQ(std::memcmp(&made.breaks, zeros, sizeof made.breaks), 0);

  BlockIndexArray array(3);
  ASSERT_EQ(array.size(), 3u);
  EXPECT_EQ(std::memcmp(array.data(), zeros, sizeof zeros), 0);
  for (const BlockIndex& entry : array) {
    EXPECT_FALSE(entry.valid);
    EXPECT_TRUE(entry.breaks.empty());
    EXPECT_EQ(entry.breaks.size(), 0u);
    EXPECT_EQ(entry.breaks.begin(), entry.breaks.end());
  }
  const FileOffset offsets[] = {3 * 65536 + 5, 3 * 65536 + 9, 3 * 65536 + 65535};
  array[1].breaks = BreakList(offsets, 3);
  array[1].valid = true;
  EXPECT_EQ(array[1].breaks.Block(), 3u);
  EXPECT_EQ(Offsets(array[1].breaks), (std::vector<FileOffset>{3 * 65536 + 5, 3 * 65536 + 9, 3 * 65536 + 65535}));
  EXPECT_EQ(array[1].breaks[2], 65535);
  EXPECT_EQ(array[1].BreakAt(1), 3 * 65536 + 9);
  array[1].breaks.Release();  // the owner frees what an entry holds
  EXPECT_TRUE(array[1].breaks.empty());
}

// Pages of [data, data + bytes) that are resident.
std::size_t ResidentPages(const void* data, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
  std::vector<unsigned char> pages((to - from) / page);
  EXPECT_EQ(mincore(reinterpret_cast<void*>(from), to - from, pages.data()), 0);
  return static_cast<std::size_t>(std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
}

// 100 GiB, sparse: 1.6 million entries (25 MB) of which Open writes one and
// a search from the end reads one run's worth; the rest is never resident.
TEST_F(MappedFileTest, UntouchedEntriesOfAHugeIndexAreNotResident) {
  const FileOffset size = FileOffset{100} << 30;
  const std::string path = dir.WriteSparseFile("huge", size, {{size - 1, '\n'}});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(testing::Message() << "open " << round);
    ASSERT_TRUE(file.Open(path));
    ASSERT_EQ(file.BlockCount(), 1638400u);
    const std::size_t bytes = file.blockIndex.size() * sizeof(BlockIndex);
    ASSERT_GT(bytes / 4096, 6000u);
    EXPECT_LE(ResidentPages(file.blockIndex.data(), bytes), 2u);
    const LineBreakIterator last = file.FindBreakBefore(size - 1);
    EXPECT_EQ(last.offset, size - 1);
    EXPECT_LE(ResidentPages(file.blockIndex.data(), bytes), 2u + 4u);
    EXPECT_FALSE(file.blockIndex[1000000].valid);
    file.Close();
  }
}

// The index holds 2 bytes a break: 32 blocks of nothing but LFs, 4 MiB of
// breaks, take that much of the heap and hardly more. Replacing the index,
// at the next Open or when the object goes, frees the breaks of every
// scanned entry.
TEST_F(MappedFileTest, TheIndexHoldsTwoBytesABreakAndReplacingItFreesThem) {
  const std::size_t breakBytes = std::size_t{32} * 65536 * 2;
  const std::string dense = dir.WriteFile("dense", std::string(32 * 65536, '\n'));
  const std::string small = dir.WriteFile("small", "a\nb\n");
  ASSERT_TRUE(file.Open(small));  // whatever the first scan makes once is made
  file.Close();
  const std::size_t before = HeapInUse();

  ASSERT_TRUE(file.Open(dense));
  file.MapBlocks(0, 31);
  ASSERT_EQ(file.scannedBlocks.size(), 32u);
  EXPECT_GE(HeapInUse(), before + breakBytes);
  EXPECT_LE(HeapInUse(), before + breakBytes + 64 * 1024);
  EXPECT_EQ(file.indexBytes, 32 * MappedFile::IndexCost(65536) + kIndexPageBytes);
  file.Close();
  EXPECT_GE(HeapInUse(), before + breakBytes);  // Close keeps the index
  ASSERT_TRUE(file.Open(small));
  EXPECT_LT(HeapInUse(), before + breakBytes / 16);
  EXPECT_EQ(file.scannedBlocks, (std::vector<std::uint32_t>{0}));
  file.Close();

  {
    MappedFile other;
    ASSERT_TRUE(other.Open(dense));
    other.MapBlocks(0, 31);
    other.Close();
    EXPECT_GE(HeapInUse(), before + breakBytes);
  }
  EXPECT_LT(HeapInUse(), before + breakBytes / 16);
}

TEST_F(MappedFileTest, ATruncatedFileReadsAsZerosPastItsNewEnd) {
  std::string path = dir.WriteFile("f", Content(200000, Every(100, 0, 200000), {}));
  ASSERT_TRUE(file.Open(path));
  ASSERT_EQ(truncate(path.c_str(), 70000), 0);
  file.MapBlocks(1, 3);
  EXPECT_EQ(Offsets(file.blockIndex[1].breaks), BreaksOfBlock(Every(100, 0, 70000), 1));
  EXPECT_TRUE(file.blockIndex[2].breaks.empty());
  EXPECT_TRUE(file.blockIndex[3].breaks.empty());
  EXPECT_EQ(*file.PointerAt(150000), 0);
}

// 5 GiB, sparse: offsets and windows above 2^31 and 2^32.
TEST_F(MappedFileTest, FilesBeyondFourGigabytes) {
  const FileOffset size = FileOffset{5} << 30;
  const FileOffset g2 = FileOffset{1} << 31, g4 = FileOffset{1} << 32;
  std::string path = dir.WriteSparseFile(
      "big", size, {{g2 - 1, '\n'}, {g2, '\n'}, {g4 - 2, 'N'}, {g4 - 1, '\n'}, {g4, '\n'}, {g4 + 1, 'M'}, {size - 1, '\n'}});
  ASSERT_TRUE(file.Open(path));
  EXPECT_EQ(file.fileSize, size);
  EXPECT_EQ(file.BlockCount(), 81920u);

  // A window across 2^32: PointerAt works on the low 32 bits of both sides.
  file.MapBlocks(65535, 65536);
  EXPECT_EQ(file.loadedStart, g4 - 65536);
  EXPECT_EQ(file.loadedEnd, g4 + 65536);
  EXPECT_EQ(*file.PointerAt(g4 - 2), 'N');
  EXPECT_EQ(*file.PointerAt(g4 - 1), '\n');
  EXPECT_EQ(*file.PointerAt(g4), '\n');
  EXPECT_EQ(*file.PointerAt(g4 + 1), 'M');
  EXPECT_EQ(Offsets(file.blockIndex[65535].breaks), (std::vector<FileOffset>{g4 - 1}));
  EXPECT_EQ(Offsets(file.blockIndex[65536].breaks), (std::vector<FileOffset>{g4}));

  file.EnsureMapped(g2 - 1, g2);
  EXPECT_EQ(file.firstBlock, 32767u);
  EXPECT_EQ(file.lastBlock, 32768u);
  EXPECT_EQ(Offsets(file.blockIndex[32767].breaks), (std::vector<FileOffset>{g2 - 1}));
  EXPECT_EQ(Offsets(file.blockIndex[32768].breaks), (std::vector<FileOffset>{g2}));

  file.MapBlocks(81919, 81919);
  EXPECT_EQ(file.loadedEnd, size);
  EXPECT_EQ(Offsets(file.blockIndex[81919].breaks), (std::vector<FileOffset>{size - 1}));
}

TEST_F(MappedFileDeathTest, BlocksOutsideTheFile) {
  ASSERT_TRUE(file.Open(dir.WriteFile("f", Content(200000, {}, {}))));
  const std::string begin = BoxFor("Attempt to begin map a block outside of the file.");
  const std::string end = BoxFor("Attempt to end map a block outside of the file.");
  EXPECT_FATAL_BOX(file.MapBlocks(4, 4), begin);
  EXPECT_FATAL_BOX(file.MapBlocks(0xFFFFFFFF, 0), begin);
  EXPECT_FATAL_BOX(file.MapBlocks(0, 4), end);
  EXPECT_FATAL_BOX(file.MapBlocks(3, 0xFFFFFFFF), end);
  // 2^47 is block 2^31, which passes the conversion and lies outside.
  EXPECT_FATAL_BOX(file.EnsureMapped(0, FileOffset{1} << 47), end);
}

TEST_F(MappedFileDeathTest, NumbersThatDoNotFit32Bits) {
  ASSERT_TRUE(file.Open(dir.WriteFile("f", Content(200000, {}, {}))));
  const std::string lost = BoxFor("Lost data during int64 to int32 conversion");
  EXPECT_FATAL_BOX(file.EnsureMapped(-1, 0), lost);
  EXPECT_FATAL_BOX(file.EnsureMapped(0, (FileOffset{1} << 47) + 65536), lost);
}

TEST_F(MappedFileDeathTest, FailedSystemCallsNameTheirError) {
  ASSERT_TRUE(file.Open(dir.WriteFile("f", Content(200000, {}, {}))));
  static const std::uint8_t notAView[16] = {};
  EXPECT_FATAL_BOX(
      {
        file.view = notAView;
        file.MapBlocks(1, 1);
      },
      BoxFor("UnmapViewOfFile failed", "487 - Bad address"));
  EXPECT_FATAL_BOX(
      {
        file.mappingHandle = reinterpret_cast<HANDLE>(0x51);
        file.MapBlocks(1, 1);
      },
      BoxFor("MapViewOfFile failed", "6 - Bad file descriptor"));
}

// 5 GiB sparse: a window longer than 2^31 bytes, and a real mmap refusal.
TEST_F(MappedFileDeathTest, WindowsTooLargeToMap) {
  ASSERT_TRUE(file.Open(dir.WriteSparseFile("big", FileOffset{5} << 30, {})));
  // 32769 blocks are 2^31 + 65536 bytes.
  EXPECT_FATAL_BOX(file.MapBlocks(0, 32768), BoxFor("Lost data during int64 to int32 conversion"));
  // 2 GiB of address space is more than the process may have.
  EXPECT_FATAL_BOX(
      {
        rlimit limit{};
        limit.rlim_cur = VirtualMemoryInUse() + (std::uint64_t{256} << 20);
        limit.rlim_max = RLIM_INFINITY;
        setrlimit(RLIMIT_AS, &limit);
        file.MapBlocks(0, 32767);
      },
      BoxFor("MapViewOfFile failed", "8 - Cannot allocate memory"));
}

// More than 2^31 blocks: a file of 2^47 + 1 bytes, sparse on a tmpfs.
TEST(MappedFileHugeDeathTest, MoreBlocksThanTheIndexCanNumber) {
  char folder[] = "/dev/shm/nimbrel-test-XXXXXX";
  if (!mkdtemp(folder)) GTEST_SKIP() << "no /dev/shm";
  std::string path = std::string(folder) + "/huge";
  {
    std::ofstream create(path);
  }
  if (truncate(path.c_str(), (FileOffset{1} << 47) + 1) != 0) {
    unlink(path.c_str());
    rmdir(folder);
    GTEST_SKIP() << "no sparse file of 2^47 bytes here";
  }
  MappedFile huge;
  EXPECT_FATAL_BOX(huge.Open(path), BoxFor("Lost data during int64 to int32 conversion"));
  unlink(path.c_str());
  rmdir(folder);
}

}  // namespace
