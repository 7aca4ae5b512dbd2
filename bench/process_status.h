// What /proc/self/status says of this process, for the benchmarks' memory
// figures (VmHWM: peak resident, VmRSS, RssAnon, ...).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace bench {

// The value in KiB of the line named key (with its colon, "VmHWM:"); -1 when
// there is no such line.
inline std::int64_t StatusKib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == key) {
      std::int64_t kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 20, '\n');
  }
  return -1;
}

}  // namespace bench
