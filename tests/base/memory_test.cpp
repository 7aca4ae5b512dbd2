// Committed pages: zero-filled, resident only once touched, released whole.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/memory.h"

namespace {

// Checks that committed pages read as zero, take up memory only once touched, and are released
// whole. ResidentPages asks the kernel through mincore, which fills one byte for each page and
// sets its lowest bit when the page is resident; SIZE_MAX stands for a failed query, so that it
// cannot pass as a small count.
std::size_t ResidentPages(void* memory, std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> flags((bytes + page - 1) / page);
  if (mincore(memory, bytes, flags.data()) != 0) return SIZE_MAX;
  std::size_t resident = 0;
  for (unsigned char f : flags) resident += f & 1;
  return resident;
}

TEST(MemoryTest, CommittedPagesReadAsZeroAndCostNothingUntilTouched) {
  constexpr std::size_t kBytes = 64 << 20;
  auto* memory = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, kBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(memory, nullptr);
  // This has to come before the first read, because reading a page touches it too.
  EXPECT_EQ(ResidentPages(memory, kBytes), 0u);
  EXPECT_EQ(memory[0], 0);
  EXPECT_EQ(memory[kBytes - 1], 0);
  memory[12345] = 7;
  EXPECT_EQ(memory[12345], 7);
  // At most the first page, the last page and the one with byte 12345 were touched. With larger
  // pages that byte can share the first one.
  EXPECT_LE(ResidentPages(memory, kBytes), 3u);
  EXPECT_TRUE(VirtualFree(memory, 0, MEM_RELEASE));
  // Released whole: the address is no longer ours.
  EXPECT_FALSE(VirtualFree(memory, 0, MEM_RELEASE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(MemoryTest, RequestsOutsideWhatIsOfferedAreRefused) {
  int local = 0;
  struct Case {
    LPVOID address;
    std::size_t bytes;
    DWORD type;
    DWORD protect;
  };
  const Case cases[] = {
      {&local, 4096, MEM_COMMIT, PAGE_READWRITE},      // a chosen address
      {nullptr, 0, MEM_COMMIT, PAGE_READWRITE},        // nothing
      {nullptr, 4096, MEM_RESERVE, PAGE_READWRITE},    // reserve without commit
      {nullptr, 4096, MEM_COMMIT | MEM_RELEASE, PAGE_READWRITE},
      {nullptr, 4096, MEM_COMMIT, 0x02},               // read-only
  };
  for (const Case& c : cases) {
    // All rows expect the same code, so one left by an earlier row must not count.
    SetLastError(0);
    EXPECT_EQ(VirtualAlloc(c.address, c.bytes, c.type, c.protect), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  void* memory = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(memory, nullptr);
  // The refused release must leave the block in place, as the next line still has to free it.
  EXPECT_FALSE(VirtualFree(memory, 4096, MEM_RELEASE));  // a size is not a whole release
  EXPECT_TRUE(VirtualFree(memory, 0, MEM_RELEASE));
}

}  // namespace
