// Benchmarks of the file layer: the scan of one block against a memchr loop
// and a byte loop over the same bytes, and with the copy into the block's
// list of breaks (what a rescan of a dropped block costs), the searches inside a dense block and
// across blocks without breaks (the first search after Open, which scans,
// and the searches after it, which find the blocks scanned), Open and Close
// of very large sparse files with the memory the index takes, and the peak
// memory of walking a 1 GB and a 4 GB log from the first line to the last
// (the 4 GB log holds far more breaks than the index's budget).
//
// Ratios only mean something within one run, so after the runs the program
// prints, for each kind of block, the scan's throughput as a ratio to the
// memchr loop and to the byte loop measured just before it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "bench/process_status.h"
#include "file/line_scan.h"
#include "file/mapped_file.h"

namespace {

// ---- the blocks ------------------------------------------------------------

enum Density { kLogText = 0, kEveryByte = 1, kNoLf = 2 };
const char* const kDensityNames[] = {"log_text", "every_byte_lf", "no_lf"};

// Log lines of about 100 bytes: some 650 LFs in 64 KB.
std::string LogText(std::size_t size, std::uint32_t seed) {
  std::mt19937 engine(seed);
  auto random = [&engine] { return static_cast<unsigned>(engine()); };
  const char* levels[] = {"INFO ", "DEBUG", "WARN ", "ERROR"};
  const char* paths[] = {"/api/v1/items", "/api/v1/users/42/orders", "/health", "/static/app.js"};
  std::string text;
  char line[256];
  while (text.size() < size) {
    int n = std::snprintf(line, sizeof line,
                          "2024-06-11 12:%02u:%02u.%03u %s [worker-%u] request %u done in %u ms status=%u path=%s\n",
                          random() % 60, random() % 60, random() % 1000, levels[random() % 4], random() % 16,
                          random() % 100000, random() % 900, 200 + random() % 4 * 100, paths[random() % 4]);
    text.append(line, static_cast<std::size_t>(n));
  }
  text.resize(size);
  return text;
}

const std::vector<std::uint8_t>& Block(Density density) {
  static std::map<Density, std::vector<std::uint8_t>> blocks;
  auto& block = blocks[density];
  if (block.empty()) {
    block.resize(65536);
    if (density == kLogText) {
      std::string text = LogText(65536, 7);
      std::memcpy(block.data(), text.data(), 65536);
    } else {
      std::memset(block.data(), density == kEveryByte ? '\n' : 'x', 65536);
    }
  }
  return block;
}

std::vector<FileOffset>& Output() {
  static std::vector<FileOffset> out(65536 + kScanSlack);
  return out;
}

std::size_t MemchrLoop(const std::uint8_t* bytes, std::size_t size, FileOffset base, FileOffset* out) {
  std::size_t n = 0;
  const std::uint8_t* p = bytes;
  const std::uint8_t* end = bytes + size;
  while (p < end) {
    auto* hit = static_cast<const std::uint8_t*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!hit) break;
    out[n++] = base + (hit - bytes);
    p = hit + 1;
  }
  return n;
}

std::size_t ByteLoop(const std::uint8_t* bytes, std::size_t size, FileOffset base, FileOffset* out) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == '\n') out[n++] = base + static_cast<FileOffset>(i);
  }
  return n;
}

template <typename Scan>
void RunScan(benchmark::State& state, Scan scan) {
  const auto& block = Block(static_cast<Density>(state.range(0)));
  FileOffset* out = Output().data();
  std::size_t found = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(block.data());
    found = scan(block.data(), block.size(), 65536, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 65536);
  state.counters["lf"] = static_cast<double>(found);
  state.SetLabel(kDensityNames[state.range(0)]);
}

void BM_ScanMemchrLoop(benchmark::State& state) { RunScan(state, MemchrLoop); }
void BM_ScanByteLoop(benchmark::State& state) { RunScan(state, ByteLoop); }
void BM_ScanLineBreaks(benchmark::State& state) { RunScan(state, ScanLineBreaks); }
void BM_ScanSse2(benchmark::State& state) {
  RunScan(state, [](const std::uint8_t* b, std::size_t n, FileOffset base, FileOffset* out) {
    return ScanLineBreaksWith(ScanVariant::kSse2, b, n, base, out);
  });
}

// What a block's scan costs the index, first or again after its list was
// dropped: the scan, and the copy of its breaks into a list of 16-bit
// offsets of exactly their size (allocated, and freed again).
void BM_ScanIntoBreakList(benchmark::State& state) {
  const auto& block = Block(static_cast<Density>(state.range(0)));
  FileOffset* out = Output().data();
  std::size_t found = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(block.data());
    found = ScanLineBreaks(block.data(), block.size(), 65536, out);
    BreakList list(out, found);
    benchmark::DoNotOptimize(list.begin());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 65536);
  state.counters["lf"] = static_cast<double>(found);
  state.SetLabel(kDensityNames[state.range(0)]);
}

BENCHMARK(BM_ScanMemchrLoop)->DenseRange(0, 2);
BENCHMARK(BM_ScanByteLoop)->DenseRange(0, 2);
BENCHMARK(BM_ScanLineBreaks)->DenseRange(0, 2);
BENCHMARK(BM_ScanSse2)->DenseRange(0, 2);
BENCHMARK(BM_ScanIntoBreakList)->DenseRange(0, 2);

// ---- files -------------------------------------------------------------------

std::string BenchFolder() {
  static std::string folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/nimbrel-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return folder;
}

// Files are made once per run and removed at exit.
std::vector<std::string>& MadeFiles() {
  static std::vector<std::string> files;
  return files;
}

void RemoveFiles() {
  for (const std::string& f : MadeFiles()) unlink(f.c_str());
  rmdir(BenchFolder().c_str());
}

std::string MakeFile(const std::string& name, std::int64_t size, const std::map<std::int64_t, char>& bytes,
                     char fill = 0, bool dense = false) {
  std::string path = BenchFolder() + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  if (dense) {
    std::string chunk(1 << 20, fill);
    for (std::int64_t done = 0; done < size;) {
      std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(size - done, chunk.size()));
      if (write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) std::abort();
      done += static_cast<std::int64_t>(n);
    }
  } else if (ftruncate(fd, size) != 0) {
    std::abort();
  }
  for (const auto& [offset, byte] : bytes) {
    if (pwrite(fd, &byte, 1, offset) != 1) std::abort();
  }
  close(fd);
  MadeFiles().push_back(path);
  return path;
}

// A block of 65536 breaks: searches are bisections of the block's list.
void BM_FindInABlockOf65536Breaks(benchmark::State& state) {
  static std::string path = MakeFile("dense", 65536, {}, '\n', true);
  MappedFile file;
  if (!file.Open(path)) state.SkipWithError("open failed");
  std::mt19937 random(3);
  const bool before = state.range(0) == 0;
  for (auto _ : state) {
    FileOffset target = static_cast<FileOffset>(random() % 65536);
    LineBreakIterator it = before ? file.FindBreakBefore(target) : file.FindBreakAfter(target);
    benchmark::DoNotOptimize(it);
  }
  file.Close();
  state.SetLabel(before ? "FindBreakBefore" : "FindBreakAfter");
}
BENCHMARK(BM_FindInABlockOf65536Breaks)->Arg(0)->Arg(1);

// 1000 blocks without a break between the two LFs: each search maps every
// block in turn (scanned in the first run, from the index after that).
void BM_FindAcross1000BlocksWithoutBreaks(benchmark::State& state) {
  const FileOffset size = 1002 * FileOffset{65536};
  static std::string path = MakeFile("gap", size, {{0, '\n'}, {size - 1, '\n'}}, 'x', true);
  MappedFile file;
  if (!file.Open(path)) state.SkipWithError("open failed");
  const bool before = state.range(0) == 0;
  for (auto _ : state) {
    LineBreakIterator it = before ? file.FindBreakBefore(1001 * FileOffset{65536} - 1) : file.FindBreakAfter(65536);
    if (!it.valid) state.SkipWithError("not found");
    benchmark::DoNotOptimize(it);
  }
  file.Close();
  state.SetLabel(before ? "FindBreakBefore" : "FindBreakAfter");
}
BENCHMARK(BM_FindAcross1000BlocksWithoutBreaks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

using bench::StatusKib;

// Bytes of the pages from data to data + bytes that are resident (mincore).
double ResidentKib(const void* data, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
  std::vector<unsigned char> pages((to - from) / page);
  if (pages.empty() || mincore(reinterpret_cast<void*>(from), to - from, pages.data()) != 0) return -1;
  double resident = 0;
  for (unsigned char p : pages) resident += (p & 1) ? 1 : 0;
  return resident * static_cast<double>(page) / 1024;
}

// Open and Close of sparse files of 8 GiB and 100 GiB, each time on a new
// MappedFile that is destroyed after it, so the time includes making the
// block index and freeing it. The memory the index adds is read once, with
// the file open: the resident pages of the index's array (mincore), and the
// growth of the process's resident memory (RssAnon: anonymous; VmRSS: all,
// the mapped block included; the kernel's counts are approximate).
void BM_OpenSparseFile(benchmark::State& state) {
  const FileOffset size = state.range(0) << 30;
  std::string path = MakeFile("sparse" + std::to_string(state.range(0)), size, {{size - 1, '\n'}});
  double blocks = 0, rssAnonKib = 0, rssKib = 0, indexKib = 0;
  {
    const std::int64_t anonBefore = StatusKib("RssAnon:"), rssBefore = StatusKib("VmRSS:");
    MappedFile file;
    if (!file.Open(path)) state.SkipWithError("open failed");
    rssAnonKib = static_cast<double>(StatusKib("RssAnon:") - anonBefore);
    rssKib = static_cast<double>(StatusKib("VmRSS:") - rssBefore);
    blocks = static_cast<double>(file.BlockCount());
    indexKib = ResidentKib(file.blockIndex.data(), file.blockIndex.capacity() * sizeof(BlockIndex));
    file.Close();
  }
  for (auto _ : state) {
    MappedFile file;
    if (!file.Open(path)) state.SkipWithError("open failed");
    file.Close();
  }
  state.counters["blocks"] = blocks;
  state.counters["open_rss_anon_KiB"] = rssAnonKib;
  state.counters["open_rss_KiB"] = rssKib;
  state.counters["index_resident_KiB"] = indexKib;
}
BENCHMARK(BM_OpenSparseFile)->Arg(8)->Arg(100)->Unit(benchmark::kMicrosecond);

// A file of 1 GiB without any LF, made once per run.
const std::string& NoLfGigabyte() {
  static const std::string path = MakeFile("nolf1g", std::int64_t{1} << 30, {}, 'x', true);
  return path;
}

// FindBreakAfter(0) and FindBreakBefore(size - 1) over 1 GiB without a
// line break: both visit all 16384 blocks. The first search after Open
// scans every block; a second one finds every entry scanned already.
void BM_SearchGigabyteWithoutBreaks(benchmark::State& state) {
  const bool after = state.range(0) == 0;
  const bool firstTime = state.range(1) == 0;
  const FileOffset size = FileOffset{1} << 30;
  const std::string& path = NoLfGigabyte();
  MappedFile file;
  auto search = [&] { return after ? file.FindBreakAfter(0) : file.FindBreakBefore(size - 1); };
  if (!file.Open(path)) state.SkipWithError("open failed");
  if (!firstTime) search();
  for (auto _ : state) {
    if (firstTime) {
      state.PauseTiming();
      file.Close();
      if (!file.Open(path)) state.SkipWithError("open failed");
      state.ResumeTiming();
    }
    LineBreakIterator it = search();
    if (it.valid) state.SkipWithError("found a break in a file without any");
    benchmark::DoNotOptimize(it);
  }
  file.Close();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
  state.SetLabel(std::string(after ? "FindBreakAfter(0)" : "FindBreakBefore(size-1)") +
                 (firstTime ? ", first after Open" : ", again"));
}
BENCHMARK(BM_SearchGigabyteWithoutBreaks)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// A log file of size bytes (the 16 MB chunk of LogText again and again),
// made when first asked for.
std::string LogFile(const std::string& name, std::int64_t size) {
  const std::string path = BenchFolder() + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  const std::string chunk = LogText(1 << 24, 11);
  for (std::int64_t done = 0; done < size; done += static_cast<std::int64_t>(chunk.size())) {
    if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) std::abort();
  }
  close(fd);
  MadeFiles().push_back(path);
  return path;
}

// Walks the file at path from its first break to its last with Next, on a
// new MappedFile each time. Reports the peak resident memory the walk adds
// (the process's own high-water mark, restarted before Open: the index, and
// the file's pages in the window, which is a search's run of up to 1 MB)
// after the first screen (Open, the first break and the next 60) and at the
// end, and what the index holds at the end: its array and its lists, and
// the bytes of the lists per break they hold.
void WalkFile(benchmark::State& state, const std::string& path, std::int64_t size) {
  double firstScreenMib = 0, peakDeltaMib = 0, indexMib = 0, breaks = 0, perBreak = 0, listed = 0;
  for (auto _ : state) {
    {
      std::ofstream clear("/proc/self/clear_refs");
      clear << "5";  // restart the peak resident set count from now
    }
    const std::int64_t before = StatusKib("VmHWM:");
    MappedFile file;
    if (!file.Open(path)) state.SkipWithError("open failed");
    std::int64_t count = 0;
    LineBreakIterator it = file.FindBreakAfter(0);
    for (; it.valid && count < 61; it.Next()) ++count;
    const std::int64_t firstScreen = StatusKib("VmHWM:");
    for (; it.valid; it.Next()) ++count;
    benchmark::DoNotOptimize(count);
    const std::int64_t after = StatusKib("VmHWM:");
    std::size_t listBytes = 0, held = 0;
    for (std::uint32_t b : file.scannedBlocks) {
      listBytes += file.blockIndex[b].breaks.HeapBytes();
      held += file.blockIndex[b].breaks.size();
    }
    const std::size_t indexBytes = file.blockIndex.capacity() * sizeof(BlockIndex) + listBytes;
    listed = static_cast<double>(file.scannedBlocks.size());
    file.Close();
    firstScreenMib = static_cast<double>(firstScreen - before) / 1024;
    peakDeltaMib = static_cast<double>(after - before) / 1024;
    indexMib = static_cast<double>(indexBytes) / (1 << 20);
    breaks = static_cast<double>(count);
    perBreak = held ? static_cast<double>(listBytes) / static_cast<double>(held) : 0;
  }
  state.counters["first_screen_rss_delta_MiB"] = firstScreenMib;
  state.counters["peak_rss_delta_MiB"] = peakDeltaMib;
  state.counters["index_MiB"] = indexMib;
  state.counters["list_bytes_per_break"] = perBreak;
  state.counters["blocks_listed"] = listed;
  state.counters["line_breaks"] = breaks;
  state.counters["budget_MiB"] = static_cast<double>(kIndexBudgetBytes) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}

// Walking a 1 GB file, log text (about 21 MB of breaks, within the index's
// budget) and a file without any LF (no lists at all).
void BM_WalkOneGigabyte(benchmark::State& state) {
  const bool log = state.range(0) == 0;
  const std::int64_t size = std::int64_t{1} << 30;
  WalkFile(state, log ? LogFile("log1g", size) : NoLfGigabyte(), size);
  state.SetLabel(log ? "log text" : "no LF");
}
BENCHMARK(BM_WalkOneGigabyte)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Walking a 4 GB log: about 85 MB of breaks, far past the budget, so the
// lists behind the walk are dropped as it goes. The file is removed right
// after (check the free space of $TMPDIR first).
void BM_WalkFourGigabyteLog(benchmark::State& state) {
  const std::int64_t size = std::int64_t{4} << 30;
  const std::string path = LogFile("log4g", size);
  WalkFile(state, path, size);
  unlink(path.c_str());
  state.SetLabel("log text");
}
BENCHMARK(BM_WalkFourGigabyteLog)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the ratios ---------------------------------------------------------------

// Console output as usual, and the scan results kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) speeds_[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    bool header = false;
    for (int d = 0; d < 3; ++d) {
      double memchrLoop = Speed("BM_ScanMemchrLoop", d);
      double byteLoop = Speed("BM_ScanByteLoop", d);
      double scan = Speed("BM_ScanLineBreaks", d);
      if (memchrLoop <= 0 || byteLoop <= 0 || scan <= 0) continue;
      if (!header) {
        std::printf("\n%-14s %12s %12s %12s %10s %10s %10s\n", "64 KB block", "memchr GB/s", "bytes GB/s",
                    "scan GB/s", "/memchr", "/bytes", "/best");
        header = true;
      }
      double best = std::max(memchrLoop, byteLoop);
      std::printf("%-14s %12.2f %12.2f %12.2f %10.2f %10.2f %10.2f\n", kDensityNames[d], memchrLoop / 1e9,
                  byteLoop / 1e9, scan / 1e9, scan / memchrLoop, scan / byteLoop, scan / best);
    }
  }

 private:
  double Speed(const char* benchmark, int density) const {
    std::string name(benchmark);
    name += '/';
    name += static_cast<char>('0' + density);
    auto it = speeds_.find(name);
    return it == speeds_.end() ? 0 : it->second;
  }
  std::map<std::string, double> speeds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  RemoveFiles();
  benchmark::Shutdown();
  return 0;
}
