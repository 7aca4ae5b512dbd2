// The block number of an offset, shared by the window and the searches.
//
// Offsets are signed 64-bit values, but block arithmetic treats them as
// unsigned: a negative offset becomes a huge block number, which the checked
// conversion refuses like any other number that does not fit 32 bits.
#pragma once

#include <cstdint>

#include "core/fatal.h"
#include "file/mapped_file.h"

constexpr int kBlockShift = 16;

// The offset shifted right by 16 as an unsigned value, narrowed with
// NarrowToInt32 (a fatal error above 2^31).
inline std::uint32_t BlockOf(FileOffset offset) {
  return static_cast<std::uint32_t>(
      NarrowToInt32(static_cast<std::int64_t>(static_cast<std::uint64_t>(offset) >> kBlockShift)));
}
