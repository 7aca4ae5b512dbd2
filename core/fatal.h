// The one policy for conditions the program cannot continue from: a box that
// names the condition and the last system error, then the end of the program.
// And the checked conversions from 64-bit to 32-bit values whose failure is
// such a condition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The exit code of the end after the fatal error box: neither the normal
// end (0), nor running out of memory (1), nor a display or script that
// cannot be used (2), so that a shell or a test sees the failure.
constexpr int kFatalErrorExitCode = 3;

// Shows the fatal error box and ends the program with kFatalErrorExitCode.
[[noreturn]] void ReportFatalError(const std::string& message);

// Shows the out-of-memory box and ends the program with exit code 1.
[[noreturn]] void ReportOutOfMemory(std::size_t size);

// Low 32 bits of value, which must lie between 0 and 2^31 inclusive (2^31
// comes back as the bit pattern 0x80000000); otherwise a fatal error.
std::int32_t NarrowToInt32(std::int64_t value);

// Low 32 bits of value after checking the upper bound alone (above 2^31 is a
// fatal error; negative values pass).
std::int32_t NarrowToInt32Upper(std::int64_t value);

// A pixel position or extent computed in 64 bits, kept within +-2^30: far
// beyond any screen, and a few sizes more can still be added in 32 bits.
constexpr std::int64_t kPixelLimit = std::int64_t{1} << 30;
constexpr std::int32_t ClampPixels(std::int64_t value) {
  return static_cast<std::int32_t>(value < -kPixelLimit ? -kPixelLimit : value > kPixelLimit ? kPixelLimit : value);
}
