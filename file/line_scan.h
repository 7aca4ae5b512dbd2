// The scan that finds the line breaks of one block.
//
// Every block of a document is scanned once, when it first enters the mapped
// window, and a multi-GB log is scanned block after block as the user pages
// through it, so this loop decides how fast a jump through a large file
// feels. A call of memchr per LF pays a call per hit and is slow on short
// lines; a byte loop is slow everywhere. The scan compares 32 bytes at a
// time (AVX2, chosen at run time; SSE2 otherwise, which every x86-64 has; a
// plain loop on other processors), turns the comparison into a bit mask and
// writes one offset per set bit, so its cost follows the bytes, not the
// number of breaks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file/mapped_file.h"

// Entries past the last offset found that ScanLineBreaks may overwrite.
constexpr std::size_t kScanSlack = 64;

// Writes base + i for every byte bytes[i] == 10 (LF), i from 0 to size - 1,
// in ascending order, to out, and returns how many it wrote. out must have
// room for size + kScanSlack entries. Reads no byte outside bytes[0, size).
std::size_t ScanLineBreaks(const std::uint8_t* bytes, std::size_t size, FileOffset base,
                           FileOffset* out);

// The number of bytes bytes[i] == 10 (LF), i from 0 to size - 1: the
// background line count, which needs no offsets. Reads no byte outside
// bytes[0, size).
std::size_t CountLineFeeds(const std::uint8_t* bytes, std::size_t size);

// The implementations, for tests and benchmarks: each gives exactly the
// result of ScanLineBreaks where the processor supports it.
enum class ScanVariant {
  kPortable,  // a plain loop over the bytes, on any processor
  kSse2,      // 16-byte compares (x86-64)
  kAvx2,      // 32-byte compares (x86-64 with AVX2, BMI1/2 and POPCNT)
};

bool ScanVariantSupported(ScanVariant variant);

// The scan with one implementation; variant must be supported.
std::size_t ScanLineBreaksWith(ScanVariant variant, const std::uint8_t* bytes, std::size_t size,
                               FileOffset base, FileOffset* out);
// The count with one implementation; variant must be supported.
std::size_t CountLineFeedsWith(ScanVariant variant, const std::uint8_t* bytes, std::size_t size);
