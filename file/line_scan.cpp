// The line-break scan of one block, vectorised.
//
// The AVX2 scan compares 128 bytes a round and skips the round at once when
// it holds no LF, which is most of a file of long lines. A round with LFs
// becomes two 64-bit masks, one bit per byte. A mask with few bits (text
// lines of a normal length) is written out with a bit scan per bit, eight
// offsets at a time whatever the count, so the number of bits costs no
// mispredicted branch. A mask with many bits (a file of very short or empty
// lines) is written out a byte of the mask at a time: a table gives the
// positions of the set bits of each byte value, which are widened to eight
// offsets with two vector stores, so a block of nothing but LFs costs about
// as much as any other. Both writers store past the last offset found; the
// caller's buffer has kScanSlack entries of room for that.
//
// The last bytes of a block that do not fill a round are compared by
// loading the 64 bytes that end the block again and dropping the bits that
// were already seen, so no byte past the block is read (the block may end
// where the mapped view ends).
#include "file/line_scan.h"

#include <bit>

#if defined(__x86_64__)
#include <immintrin.h>
#define NIMBREL_SCAN_X86_64 1
#endif

namespace {

constexpr std::uint8_t kLineFeed = 10;

std::size_t ScanPortable(const std::uint8_t* bytes, std::size_t size, FileOffset base, FileOffset* out) {
  // Always store, advance only on an LF: no branch to mispredict.
  std::size_t n = 0;
  for (std::size_t i = 0; i < size; ++i) {
    out[n] = base + static_cast<FileOffset>(i);
    n += bytes[i] == kLineFeed;
  }
  return n;
}

std::size_t CountPortable(const std::uint8_t* bytes, std::size_t size) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < size; ++i) n += bytes[i] == kLineFeed;
  return n;
}

#if NIMBREL_SCAN_X86_64

// For each byte value, the positions of its set bits, lowest first.
struct BitPositions {
  alignas(64) std::uint8_t at[256][8];
};

constexpr BitPositions MakeBitPositions() {
  BitPositions table{};
  for (int value = 0; value < 256; ++value) {
    int n = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (value & (1 << bit)) table.at[value][n++] = static_cast<std::uint8_t>(bit);
    }
  }
  return table;
}

constexpr BitPositions kBitPositions = MakeBitPositions();

#define NIMBREL_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))

// Up to 8 set bits: one bit scan per offset, always 8 stores.
NIMBREL_AVX2_TARGET inline FileOffset* WriteFewBits(FileOffset* out, FileOffset base,
                                                     std::uint64_t mask) {
  int count = std::popcount(mask);
  for (int k = 0; k < 8; ++k) {
    out[k] = base + std::countr_zero(mask);
    mask &= mask - 1;
  }
  return out + count;
}

// Any number of set bits: the positions of each mask byte from the table.
NIMBREL_AVX2_TARGET inline FileOffset* WriteManyBits(FileOffset* out, FileOffset base,
                                                      std::uint64_t mask) {
  for (int j = 0; j < 8; ++j) {
    unsigned value = static_cast<unsigned>(mask >> (8 * j)) & 0xFF;
    __m128i positions = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kBitPositions.at[value]));
    __m256i offset = _mm256_set1_epi64x(base + 8 * j);
    __m256i low = _mm256_add_epi64(_mm256_cvtepu8_epi64(positions), offset);
    __m256i high = _mm256_add_epi64(_mm256_cvtepu8_epi64(_mm_srli_si128(positions, 4)), offset);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4), high);
    out += std::popcount(value);
  }
  return out;
}

NIMBREL_AVX2_TARGET inline FileOffset* WriteMask(FileOffset* out, FileOffset base, std::uint64_t mask) {
  if (mask == 0) return out;
  if (std::popcount(mask) <= 8) return WriteFewBits(out, base, mask);
  return WriteManyBits(out, base, mask);
}

NIMBREL_AVX2_TARGET inline std::uint64_t LineFeedMask64(const std::uint8_t* bytes, __m256i lf) {
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
  auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, lf)));
  auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, lf)));
  return low | (static_cast<std::uint64_t>(high) << 32);
}

NIMBREL_AVX2_TARGET std::size_t ScanAvx2(const std::uint8_t* bytes, std::size_t size, FileOffset base,
                                         FileOffset* out) {
  FileOffset* const first = out;
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLineFeed));
  std::size_t i = 0;
  for (; i + 128 <= size; i += 128) {
    const std::uint8_t* p = bytes + i;
    __m256i a = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), lf);
    __m256i b = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), lf);
    __m256i c = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)), lf);
    __m256i d = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96)), lf);
    __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    if (_mm256_testz_si256(any, any)) continue;
    std::uint64_t m0 = static_cast<std::uint32_t>(_mm256_movemask_epi8(a)) |
                       (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(b))) << 32);
    std::uint64_t m1 = static_cast<std::uint32_t>(_mm256_movemask_epi8(c)) |
                       (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(d))) << 32);
    out = WriteMask(out, base + static_cast<FileOffset>(i), m0);
    out = WriteMask(out, base + static_cast<FileOffset>(i + 64), m1);
  }
  if (i + 64 <= size) {
    out = WriteMask(out, base + static_cast<FileOffset>(i), LineFeedMask64(bytes + i, lf));
    i += 64;
  }
  if (i < size) {
    std::size_t rest = size - i;
    if (size >= 64) {
      std::uint64_t mask = LineFeedMask64(bytes + size - 64, lf) >> (64 - rest);
      out = WriteMask(out, base + static_cast<FileOffset>(i), mask);
    } else {
      out += ScanPortable(bytes + i, rest, base + static_cast<FileOffset>(i), out);
    }
  }
  return static_cast<std::size_t>(out - first);
}

std::size_t ScanSse2(const std::uint8_t* bytes, std::size_t size, FileOffset base, FileOffset* out) {
  FileOffset* const first = out;
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLineFeed));
  std::size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16 * k));
      auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
      mask |= static_cast<std::uint64_t>(bits) << (16 * k);
    }
    FileOffset at = base + static_cast<FileOffset>(i);
    while (mask) {
      *out++ = at + std::countr_zero(mask);
      mask &= mask - 1;
    }
  }
  out += ScanPortable(bytes + i, size - i, base + static_cast<FileOffset>(i), out);
  return static_cast<std::size_t>(out - first);
}

// The counts: a compare gives -1 per LF byte, which is subtracted from a
// byte counter per lane; before a counter could pass 255 the counters are
// summed into 64-bit lanes (SAD against zero). No mask, no branch per LF.
NIMBREL_AVX2_TARGET std::size_t CountAvx2(const std::uint8_t* bytes, std::size_t size) {
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLineFeed));
  const __m256i zero = _mm256_setzero_si256();
  __m256i sums = zero;
  std::size_t i = 0;
  while (i + 128 <= size) {
    __m256i counters = zero;
    // 63 rounds of 4 compares each: at most 252 per byte counter.
    for (int round = 0; round < 63 && i + 128 <= size; ++round, i += 128) {
      const std::uint8_t* p = bytes + i;
      counters = _mm256_sub_epi8(
          counters, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), lf));
      counters = _mm256_sub_epi8(
          counters, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), lf));
      counters = _mm256_sub_epi8(
          counters, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)), lf));
      counters = _mm256_sub_epi8(
          counters, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96)), lf));
    }
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(counters, zero));
  }
  std::size_t n = static_cast<std::size_t>(_mm256_extract_epi64(sums, 0)) +
                  static_cast<std::size_t>(_mm256_extract_epi64(sums, 1)) +
                  static_cast<std::size_t>(_mm256_extract_epi64(sums, 2)) +
                  static_cast<std::size_t>(_mm256_extract_epi64(sums, 3));
  return n + CountPortable(bytes + i, size - i);
}

std::size_t CountSse2(const std::uint8_t* bytes, std::size_t size) {
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLineFeed));
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;
  std::size_t i = 0;
  while (i + 64 <= size) {
    __m128i counters = zero;
    for (int round = 0; round < 63 && i + 64 <= size; ++round, i += 64) {
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16 * k));
        counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(v, lf));
      }
    }
    sums = _mm_add_epi64(sums, _mm_sad_epu8(counters, zero));
  }
  std::size_t n = static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
                  static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  return n + CountPortable(bytes + i, size - i);
}

#endif  // NIMBREL_SCAN_X86_64

using CountFunction = std::size_t (*)(const std::uint8_t*, std::size_t);

CountFunction CountFor(ScanVariant variant) {
  switch (variant) {
#if NIMBREL_SCAN_X86_64
    case ScanVariant::kAvx2:
      return CountAvx2;
    case ScanVariant::kSse2:
      return CountSse2;
#endif
    default:
      return CountPortable;
  }
}

using ScanFunction = std::size_t (*)(const std::uint8_t*, std::size_t, FileOffset, FileOffset*);

ScanFunction ScanFor(ScanVariant variant) {
  switch (variant) {
#if NIMBREL_SCAN_X86_64
    case ScanVariant::kAvx2:
      return ScanAvx2;
    case ScanVariant::kSse2:
      return ScanSse2;
#endif
    default:
      return ScanPortable;
  }
}

ScanFunction BestScan() {
  if (ScanVariantSupported(ScanVariant::kAvx2)) return ScanFor(ScanVariant::kAvx2);
  if (ScanVariantSupported(ScanVariant::kSse2)) return ScanFor(ScanVariant::kSse2);
  return ScanPortable;
}

}  // namespace

bool ScanVariantSupported(ScanVariant variant) {
  switch (variant) {
    case ScanVariant::kPortable:
      return true;
#if NIMBREL_SCAN_X86_64
    case ScanVariant::kSse2:
      return true;
    case ScanVariant::kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#endif
    default:
      return false;
  }
}

std::size_t ScanLineBreaksWith(ScanVariant variant, const std::uint8_t* bytes, std::size_t size,
                               FileOffset base, FileOffset* out) {
  return ScanFor(variant)(bytes, size, base, out);
}

std::size_t ScanLineBreaks(const std::uint8_t* bytes, std::size_t size, FileOffset base, FileOffset* out) {
  static const ScanFunction scan = BestScan();
  return scan(bytes, size, base, out);
}

std::size_t CountLineFeedsWith(ScanVariant variant, const std::uint8_t* bytes, std::size_t size) {
  return CountFor(variant)(bytes, size);
}

std::size_t CountLineFeeds(const std::uint8_t* bytes, std::size_t size) {
  static const CountFunction count = ScanVariantSupported(ScanVariant::kAvx2) ? CountFor(ScanVariant::kAvx2)
                                                                                : CountFor(ScanVariant::kSse2);
  return count(bytes, size);
}
