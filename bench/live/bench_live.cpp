// Benchmarks of following a growing file in the file layer.
//
// A followed log costs, per change, what MappedFile::Refresh does (the size
// read again, a mapping of the new size, the old last block scanned on) and
// what pinning the view to the end reads: the last page's line breaks,
// found from the end backwards. A writer appending one line at a time costs
// that per line; a fast writer leaves megabytes between two repaints (the
// view is laid out at most ten times a second), of which only the blocks
// of the last page are ever scanned. Each benchmark reports the bytes
// appended per second of the viewer's work (the writes themselves are not
// timed), so a figure far above the scan's own speed means bytes that were
// never read.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "file/mapped_file.h"

namespace {

// Log lines of about 100 bytes.
std::string LogText(std::size_t size) {
  std::mt19937 engine(7);
  std::string text;
  char line[160];
  while (text.size() < size) {
    const int n = std::snprintf(line, sizeof line, "2024-06-11 12:%02u:%02u INFO [worker-%u] request %u done in %u ms\n",
                                static_cast<unsigned>(engine() % 60), static_cast<unsigned>(engine() % 60),
                                static_cast<unsigned>(engine() % 16), static_cast<unsigned>(engine() % 100000),
                                static_cast<unsigned>(engine() % 900));
    text.append(line, static_cast<std::size_t>(n));
  }
  text.resize(size);
  return text;
}

std::string TempPath() {
  const char* base = std::getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/nimbrel-bench-live-" + std::to_string(::getpid());
}

// The breaks a last page of 40 lines needs, found from the end.
FileOffset PinToEnd(MappedFile& file) {
  LineBreakIterator it = file.FindBreakBefore(file.fileSize - 1);
  for (int i = 0; i < 40 && it.valid; ++i) it.Previous();
  return it.valid ? it.offset : 0;
}

void BM_FollowGrowth(benchmark::State& state) {
  const auto chunk = static_cast<std::size_t>(state.range(0));
  const std::string text = LogText(chunk);
  const std::string path = TempPath();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    state.SkipWithError("cannot write the log");
    return;
  }
  MappedFile file;
  file.Open(path);
  PinToEnd(file);
  std::int64_t appended = 0;
  double refreshSeconds = 0;
  for (auto _ : state) {
    if (file.fileSize > (FileOffset{1} << 30)) {
      // Keep the run's disk use bounded: start again from one chunk.
      if (::ftruncate(fd, 0) != 0) state.SkipWithError("ftruncate");
      file.Refresh();
    }
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) state.SkipWithError("write");
    // Only the viewer's share is timed: the size read again, the new bytes
    // indexed as far as the last page needs them.
    const auto start = std::chrono::steady_clock::now();
    file.Refresh();
    const auto refreshed = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PinToEnd(file));
    const auto end = std::chrono::steady_clock::now();
    refreshSeconds += std::chrono::duration<double>(refreshed - start).count();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    appended += static_cast<std::int64_t>(chunk);
  }
  state.SetBytesProcessed(appended);
  state.counters["index_kb"] = static_cast<double>(file.indexBytes) / 1024.0;
  // The share of the time that Refresh took (the rest: the last page's breaks).
  state.counters["refresh_us"] = benchmark::Counter(refreshSeconds * 1e6 / static_cast<double>(state.iterations()));
  file.Close();
  ::close(fd);
  ::unlink(path.c_str());
}
// A line at a time; a 64 KB write; what 50 MB/s leaves between two of ten
// repaints a second.
BENCHMARK(BM_FollowGrowth)->Arg(100)->Arg(64 << 10)->Arg(5 << 20)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
