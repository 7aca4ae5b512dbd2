// Benchmarks of where the view is and going to a place, in the file layer
// (the window adds only its paint):
//  - the LF count of one block, each implementation, against memchr;
//  - the background count of a warm 4 GB log through its own views (GB/s on
//    one core, and the bytes one 4 ms slice covers);
//  - going to a counted line, a percentage and an offset in the 4 GB log and
//    in a 100 GB sparse file (the same cost for both sizes);
//  - going to a time in the 4 GB log by bisection, with the blocks visited;
//  - the memory of the counts: 4 bytes a block.
// The log is made once under $NIMBREL_BENCH_DIR (or /tmp) and removed at the
// end; its times rise by a second every few lines, with gaps.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "file/line_scan.h"
#include "file/lines.h"
#include "file/mapped_file.h"
#include "position/time_stamps.h"

namespace {

constexpr std::uint64_t kLogBytes = std::uint64_t{4} << 30;
constexpr std::uint64_t kSparseBytes = std::uint64_t{100} << 30;

std::string Folder() {
  const char* dir = std::getenv("NIMBREL_BENCH_DIR");
  return dir != nullptr && *dir != 0 ? dir : "/tmp";
}

std::string LogPath() { return Folder() + "/nimbrel-bench-position.log"; }
std::string SparsePath() { return Folder() + "/nimbrel-bench-position-sparse.txt"; }

// Log lines of about 100 bytes with ISO times that rise (a second every few
// lines, a gap of ten minutes now and then).
std::string LogChunk(std::size_t bytes, std::uint64_t* seconds, std::mt19937* random) {
  std::string text;
  text.reserve(bytes + 256);
  char line[256];
  while (text.size() < bytes) {
    *seconds += (*random)() % 20000 == 0 ? 600 : (*random)() % 4 == 0;
    const std::uint64_t s = *seconds;
    const std::uint64_t day = s / 86400;
    const int n = std::snprintf(line, sizeof line,
                                "2026-%02u-%02uT%02u:%02u:%02u.%03uZ INFO [worker-%u] request %u done in %u ms\n",
                                static_cast<unsigned>(1 + day / 28 % 12), static_cast<unsigned>(1 + day % 28),
                                static_cast<unsigned>(s / 3600 % 24), static_cast<unsigned>(s / 60 % 60),
                                static_cast<unsigned>(s % 60), static_cast<unsigned>((*random)() % 1000),
                                static_cast<unsigned>((*random)() % 16), static_cast<unsigned>((*random)() % 100000),
                                static_cast<unsigned>((*random)() % 900));
    text.append(line, static_cast<std::size_t>(n));
  }
  return text;
}

const std::string& EnsureLog() {
  static const std::string path = [] {
    const std::string p = LogPath();
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    std::mt19937 random(1);
    std::uint64_t seconds = 0;
    std::uint64_t written = 0;
    while (written < kLogBytes) {
      const std::string chunk = LogChunk(std::size_t{16} << 20, &seconds, &random);
      if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) std::abort();
      written += chunk.size();
    }
    ::close(fd);
    return p;
  }();
  return path;
}

const std::string& EnsureSparse() {
  static const std::string path = [] {
    const std::string p = SparsePath();
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    // A line every megabyte (400 MB of the disk), holes between.
    const std::string line = "a line of the sparse file\n";
    for (std::uint64_t at = 0; at < kSparseBytes; at += std::uint64_t{1} << 20) {
      if (::pwrite(fd, line.data(), line.size(), static_cast<off_t>(at)) < 0) std::abort();
    }
    if (::ftruncate(fd, static_cast<off_t>(kSparseBytes)) != 0) std::abort();
    ::close(fd);
    return p;
  }();
  return path;
}

void CountAll(MappedFile& file) {
  while (CountLinesAhead(file, FileOffset{64} << 20) > 0) {
  }
}

// ---- the count of one block --------------------------------------------------

const std::vector<std::uint8_t>& LogBlock() {
  static const std::vector<std::uint8_t> block = [] {
    std::mt19937 random(2);
    std::uint64_t seconds = 0;
    const std::string text = LogChunk(65536, &seconds, &random);
    return std::vector<std::uint8_t>(text.begin(), text.begin() + 65536);
  }();
  return block;
}

void RunCount(benchmark::State& state, ScanVariant variant) {
  if (!ScanVariantSupported(variant)) {
    state.SkipWithError("not supported here");
    return;
  }
  const auto& block = LogBlock();
  for (auto _ : state) benchmark::DoNotOptimize(CountLineFeedsWith(variant, block.data(), block.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}
void BM_CountBlockAvx2(benchmark::State& state) { RunCount(state, ScanVariant::kAvx2); }
void BM_CountBlockSse2(benchmark::State& state) { RunCount(state, ScanVariant::kSse2); }
void BM_CountBlockPortable(benchmark::State& state) { RunCount(state, ScanVariant::kPortable); }
void BM_CountBlockMemchr(benchmark::State& state) {
  const auto& block = LogBlock();
  for (auto _ : state) {
    std::size_t n = 0;
    const void* p = block.data();
    const auto* end = block.data() + block.size();
    while ((p = std::memchr(p, '\n', static_cast<std::size_t>(end - static_cast<const std::uint8_t*>(p)))) != nullptr) {
      ++n;
      p = static_cast<const std::uint8_t*>(p) + 1;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_CountBlockAvx2);
BENCHMARK(BM_CountBlockSse2);
BENCHMARK(BM_CountBlockPortable);
BENCHMARK(BM_CountBlockMemchr);

// ---- the background count of a warm 4 GB log ---------------------------------

void BM_BackgroundCount4GB(benchmark::State& state) {
  const std::string& path = EnsureLog();
  MappedFile warm;
  warm.Open(path);
  CountAll(warm);  // the file is in the page cache from here on
  std::uint64_t sliceBytes = 0;
  for (auto _ : state) {
    MappedFile file;
    file.Open(path);
    CountAll(file);
    benchmark::DoNotOptimize(TotalLines(file));
    state.PauseTiming();
    // What one slice of the window's count covers: 4 ms of views of 4 MB.
    MappedFile again;
    again.Open(path);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4);
    sliceBytes = 0;
    while (std::chrono::steady_clock::now() < until) sliceBytes += CountLinesAhead(again, FileOffset{4} << 20);
    state.counters["counts_bytes_per_block"] = static_cast<double>(file.lineCounts.Bytes()) / file.BlockCount();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLogBytes));
  state.counters["slice_MB"] = static_cast<double>(sliceBytes) / (1 << 20);
}
BENCHMARK(BM_BackgroundCount4GB)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- going to a line, a percentage, an offset ----------------------------------

// Arg 0: the 4 GB log, counted before timing; 1: the 100 GB sparse file,
// its first 4 GB counted (reading 100 GB of holes would fill the page cache
// with zeros for nothing).
MappedFile& Counted(int which) {
  static MappedFile files[2];
  MappedFile& file = files[which];
  if (file.fileSize == 0) {
    file.Open(which == 0 ? EnsureLog() : EnsureSparse());
    if (which == 0) {
      CountAll(file);
    } else {
      while (CountedBytes(file) < static_cast<FileOffset>(kLogBytes) && CountLinesAhead(file, FileOffset{64} << 20) > 0) {
      }
    }
  }
  return file;
}

void BM_GoToCountedLine(benchmark::State& state) {
  MappedFile& file = Counted(static_cast<int>(state.range(0)));
  // Lines of the counted part.
  const std::uint64_t total = std::max<std::uint64_t>(1, file.lineCounts.CountedLineFeeds());
  std::mt19937_64 random(3);
  for (auto _ : state) {
    const LineStartResult start = LineStart(file, 1 + random() % total);
    benchmark::DoNotOptimize(start.offset);
  }
}
BENCHMARK(BM_GoToCountedLine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A percentage or an offset: the line start before the byte, and its number.
void BM_GoToOffset(benchmark::State& state) {
  MappedFile& file = Counted(static_cast<int>(state.range(0)));
  std::mt19937_64 random(4);
  for (auto _ : state) {
    const FileOffset at = static_cast<FileOffset>(random() % static_cast<std::uint64_t>(file.fileSize));
    const LineBreakIterator before = file.FindBreakBefore(at);
    benchmark::DoNotOptimize(LineOf(file, before.valid ? before.offset + 1 : 0));
  }
}
BENCHMARK(BM_GoToOffset)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- going to a time ---------------------------------------------------------

void BM_GoToTime4GB(benchmark::State& state) {
  MappedFile& file = Counted(0);
  std::mt19937 random(5);
  std::uint32_t blocks = 0, most = 0;
  std::uint64_t runs = 0;
  for (auto _ : state) {
    char target[64];
    std::snprintf(target, sizeof target, "2026-%02u-%02uT%02u:%02u:00Z", static_cast<unsigned>(1 + random() % 5),
                  static_cast<unsigned>(1 + random() % 28), static_cast<unsigned>(random() % 24),
                  static_cast<unsigned>(random() % 60));
    const TimeSearch found = GoToTime(file, StampFormat::kIso, *ParseTargetTime(target), 0);
    benchmark::DoNotOptimize(found.offset);
    blocks += found.blocksRead;
    most = std::max(most, found.blocksRead);
    ++runs;
  }
  state.counters["blocks_mean"] = static_cast<double>(blocks) / static_cast<double>(runs);
  state.counters["blocks_most"] = most;
}
BENCHMARK(BM_GoToTime4GB)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ::unlink(LogPath().c_str());
  ::unlink(SparsePath().c_str());
  return 0;
}
