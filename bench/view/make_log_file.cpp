// Writes a benchmark document: make_log_file log|unbroken PATH SIZE_BYTES
//   log       realistic log lines of about 100 bytes
//   unbroken  one log line, then SIZE_BYTES of text without a line break
//   longfirst SIZE_BYTES of text without a line break (the first text line),
//             then 64 KB of log lines
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/view/log_file.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s log|unbroken|longfirst PATH SIZE_BYTES\n", argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  const std::uint64_t size = std::strtoull(argv[3], nullptr, 10);
  bool ok = false;
  if (kind == "log") {
    ok = view_bench::WriteLogFile(argv[2], size);
  } else if (kind == "unbroken") {
    ok = view_bench::WriteUnbrokenFile(argv[2], size);
  } else if (kind == "longfirst") {
    ok = view_bench::WriteLongFirstLineFile(argv[2], size, std::size_t{64} << 10);
  } else {
    std::fprintf(stderr, "unknown kind %s\n", argv[1]);
    return 2;
  }
  if (!ok) std::perror(argv[2]);
  return ok ? 0 : 1;
}
