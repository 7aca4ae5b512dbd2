// What the Go To box takes, read from its text: a line number (`12345`), a
// percentage (`50%`), a byte offset (`@1048576` or `0x100000`) or a time
// (position/time_stamps.h). A text that is none of these says why.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "position/time_stamps.h"

struct GoToEntry {
  enum class Kind { kBad, kLine, kPercent, kOffset, kTime } kind = Kind::kBad;
  std::uint64_t line = 0;     // kLine, from 1
  double percent = 0;         // kPercent, 0 to 100
  std::int64_t offset = 0;    // kOffset
  StampTime time;             // kTime
  std::string error;          // kBad: why, as the box says it
};

GoToEntry ParseGoToEntry(std::string_view text);
