// The block scan: every implementation finds exactly the LF bytes, at every
// length and alignment, and reads nothing outside its bytes.
#include "file/line_scan.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Plain byte loop that gives the expected answer: base plus the index of each LF, ascending. The
// tests compare whole vectors with it, so a scan must match in count, order and offsets.
std::vector<FileOffset> Reference(const std::uint8_t* bytes, std::size_t size, FileOffset base) {
  std::vector<FileOffset> found;
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == 10) found.push_back(base + static_cast<FileOffset>(i));
  }
  return found;
}

// Bytes with LFs at the given density (0..1000 per mille), and CRs and
// bytes that differ from LF by one bit around them.
std::vector<std::uint8_t> Bytes(std::size_t size, int perMille, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& b : bytes) {
    int roll = static_cast<int>(random() % 1000);
    if (roll < perMille) {
      b = 10;
    } else {
      // Five of these values are one bit away from LF (0x0A): 11 and 0x0B flip bit 0, 0x1A bit 4,
      // 0x4A bit 6 and 0x8A bit 7. A compare that dropped one of those bits would report them as
      // breaks.
      const std::uint8_t others[] = {'a', 13, 11, 0x8A, 0, 0xFF, ' ', 0x0B, 0x1A, 0x4A};
      b = others[random() % sizeof others];
    }
  }
  return bytes;
}

struct Variant {
  const char* name;
  ScanVariant variant;
};

const Variant kVariants[] = {
    {"portable", ScanVariant::kPortable},
    {"sse2", ScanVariant::kSse2},
    {"avx2", ScanVariant::kAvx2},
};

// Pages with no access on both sides of the bytes: a read outside faults.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t size) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds size up to whole pages and adds one more, so even size 0 gets a readable page. With
    // 4096-byte pages, 65536 bytes give 65536 + 4096 = 69632.
    inner_ = (size + page_ - 1) / page_ * page_ + page_;
    // Everything is reserved without access first, then only the middle is opened, which leaves
    // one closed page at each end.
    void* p = mmap(nullptr, inner_ + 2 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = static_cast<std::uint8_t*>(p);
    mprotect(base_ + page_, inner_, PROT_READ | PROT_WRITE);
  }
  ~GuardedBuffer() { munmap(base_, inner_ + 2 * page_); }
  // size bytes that end right at the guard page after them.
  std::uint8_t* EndingAtGuard(std::size_t size) { return base_ + page_ + inner_ - size; }
  // size bytes that start right after the guard page before them.
  std::uint8_t* StartingAtGuard() { return base_ + page_; }

 private:
  std::size_t page_;
  std::size_t inner_;
  // Start of the leading guard page; the usable bytes begin at base_ + page_.
  std::uint8_t* base_;
};

TEST(LineScanTest, EveryVariantMatchesTheByteLoop) {
  const int densities[] = {0, 5, 10, 100, 500, 900, 1000};
  std::vector<std::size_t> sizes;
  for (std::size_t s = 0; s <= 300; ++s) sizes.push_back(s);
  for (std::size_t s : {511, 512, 513, 1000, 4095, 4096, 4097, 3392, 65535, 65536}) sizes.push_back(s);

  // Above 32 bits, so a scan that cut offsets to 32 bits would not match.
  const FileOffset base = (FileOffset{5} << 32) + 65536;
  GuardedBuffer guarded(65536);
  for (const Variant& v : kVariants) {
    if (!ScanVariantSupported(v.variant)) continue;
    for (int density : densities) {
      for (std::size_t size : sizes) {
        // The seed depends only on size and density, so every variant sees the same bytes and a
        // failure can be repeated.
        std::vector<std::uint8_t> bytes = Bytes(size, density, static_cast<std::uint32_t>(size * 7 + density));
        std::vector<FileOffset> expected = Reference(bytes.data(), size, base);
        for (bool atEnd : {true, false}) {
          std::uint8_t* at = atEnd ? guarded.EndingAtGuard(size) : guarded.StartingAtGuard();
          // An empty vector's data() may be null, which memcpy must not be given even for zero
          // bytes.
          if (size) std::memcpy(at, bytes.data(), size);
          // The scan may store past its count, up to kScanSlack entries beyond size; resizing to n
          // cuts those off.
          std::vector<FileOffset> out(size + kScanSlack);
          std::size_t n = ScanLineBreaksWith(v.variant, at, size, base, out.data());
          out.resize(n);
          ASSERT_EQ(out, expected) << v.name << " size " << size << " density " << density
                                   << (atEnd ? " at end" : " at start");
        }
      }
    }
  }
}

TEST(LineScanTest, EveryAlignment) {
  // The 64 spare bytes cover the largest shift: 63 + 2048 = 2111 of 2112.
  std::vector<std::uint8_t> bytes = Bytes(2048 + 64, 30, 99);
  for (const Variant& v : kVariants) {
    if (!ScanVariantSupported(v.variant)) continue;
    for (std::size_t shift = 0; shift < 64; ++shift) {
      const std::uint8_t* at = bytes.data() + shift;
      std::vector<FileOffset> out(2048 + kScanSlack);
      // The scan runs before resize is entered, so it writes into the full-length buffer, which
      // then shrinks to the count.
      out.resize(ScanLineBreaksWith(v.variant, at, 2048, 0, out.data()));
      ASSERT_EQ(out, Reference(at, 2048, 0)) << v.name << " shift " << shift;
    }
  }
}

TEST(LineScanTest, WritesNoFurtherThanTheSlack) {
  // Every byte an LF: the most that any writer stores.
  std::vector<std::uint8_t> bytes(65536, 10);
  // No real offset is negative, so an entry still holding this was not written.
  const FileOffset sentinel = -77;
  for (const Variant& v : kVariants) {
    if (!ScanVariantSupported(v.variant)) continue;
    for (std::size_t size : {std::size_t{1}, std::size_t{63}, std::size_t{200}, std::size_t{65536}}) {
      // Eight entries past the permitted slack are there only to catch an overrun.
      std::vector<FileOffset> out(size + kScanSlack + 8, sentinel);
      EXPECT_EQ(ScanLineBreaksWith(v.variant, bytes.data(), size, 0, out.data()), size) << v.name;
      for (std::size_t i = size + kScanSlack; i < out.size(); ++i) {
        ASSERT_EQ(out[i], sentinel) << v.name << " wrote at " << i << " for " << size;
      }
    }
  }
}

TEST(LineScanTest, DefaultScanIsTheBestSupported) {
  std::vector<std::uint8_t> bytes = Bytes(65536, 10, 5);
  std::vector<FileOffset> out(65536 + kScanSlack);
  out.resize(ScanLineBreaks(bytes.data(), bytes.size(), 65536, out.data()));
  EXPECT_EQ(out, Reference(bytes.data(), bytes.size(), 65536));
#if defined(__x86_64__)
  // SSE2 belongs to the x86-64 baseline, so it must be reported as supported there.
  EXPECT_TRUE(ScanVariantSupported(ScanVariant::kSse2));
#endif
}

}  // namespace
