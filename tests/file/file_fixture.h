// What the tests of the file layer share: a temporary folder, one MappedFile
// that is closed after each test, files built from lists of LF offsets, the
// reference answers computed from those lists, and the checks that the
// index's bookkeeping (its lists, their cost, the budget) agrees with itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file/mapped_file.h"
#include "tests/base/fatal_guard.h"
#include "tests/file/test_index_budget.h"
#include "tests/support/temp_dir.h"

#if defined(NIMBREL_SANITIZED)
// The sanitizers' allocator interface (GCC ships the function, not its header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// size bytes of lower-case letters ('a' + offset % 26), with LF and CR
// bytes at the given offsets.
inline std::string Content(std::size_t size, const std::set<std::int64_t>& lfs, const std::set<std::int64_t>& crs) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  for (std::int64_t at : crs) bytes[static_cast<std::size_t>(at)] = '\r';
  for (std::int64_t at : lfs) bytes[static_cast<std::size_t>(at)] = '\n';
  return bytes;
}

// The LF offsets that lie in block b.
inline std::vector<FileOffset> BreaksOfBlock(const std::set<std::int64_t>& lfs, std::uint32_t b) {
  auto from = lfs.lower_bound(static_cast<std::int64_t>(b) * 65536);
  auto to = lfs.lower_bound((static_cast<std::int64_t>(b) + 1) * 65536);
  return std::vector<FileOffset>(from, to);
}

// The offsets in the file of a block's breaks.
inline std::vector<FileOffset> Offsets(const BreakList& breaks) {
  std::vector<FileOffset> out;
  for (std::size_t i = 0; i < breaks.size(); ++i) out.push_back(breaks.Offset(i));
  return out;
}

// The index's bookkeeping agrees with its entries: scannedBlocks numbers
// exactly the entries that hold a list, each once; indexBytes is what those
// lists cost and the pages of the array marked as written; and the index
// outside the window costs no more than the budget, unless it holds no list
// there any more.
inline void ExpectIndexConsistent(const MappedFile& file) {
  std::vector<std::uint32_t> listed = file.scannedBlocks;
  std::sort(listed.begin(), listed.end());
  EXPECT_TRUE(std::adjacent_find(listed.begin(), listed.end()) == listed.end()) << "a block listed twice";
  std::vector<std::uint32_t> holding;
  std::size_t lists = 0, outside = 0, pages = 0;
  constexpr std::uint32_t perPage = kIndexPageBytes / sizeof(BlockIndex);
  for (std::uint32_t b = 0; b < file.BlockCount(); ++b) {
    const BlockIndex& entry = file.blockIndex[b];
    if (b % perPage == 0 && entry.pageCharged) pages += kIndexPageBytes;
    if (entry.valid) {
      EXPECT_TRUE(file.blockIndex[b / perPage * perPage].pageCharged) << "block " << b << " written, its page not counted";
    } else {
      EXPECT_TRUE(entry.breaks.empty()) << "block " << b << " is not valid and holds breaks";
    }
    if (entry.breaks.empty()) continue;
    EXPECT_EQ(entry.breaks.Block(), b);
    holding.push_back(b);
    lists += MappedFile::IndexCost(entry.breaks.size());
    if (!file.IsBlockMapped(b)) outside += MappedFile::IndexCost(entry.breaks.size());
  }
  EXPECT_EQ(listed, holding);
  EXPECT_EQ(file.indexBytes, lists + pages);
  if (outside > 0) {
    EXPECT_LE(outside + pages, file.indexBudget);
  }
}

// The regular expression of the fatal box for message (any code when
// codeLine is empty).
inline std::string BoxFor(const std::string& message, const std::string& codeLine = {}) {
  return FatalBoxRegex(message, codeLine);
}

// Bytes of address space the process uses now.
inline std::uint64_t VirtualMemoryInUse() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      std::uint64_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

// Bytes the heap has handed out and not had back. The sanitizers' heap
// keeps its own count, which mallinfo2 does not see.
inline std::size_t HeapInUse() {
#if defined(NIMBREL_SANITIZED)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

class FileFixture : public testing::Test {
 protected:
  FileFixture() { file.indexBudget = TestIndexBudget(); }
  void TearDown() override { file.Close(); }

  TempDir dir;
  MappedFile file;
};
