// Benchmarks of the find engine:
//  - the literal scan of each implementation over log text in cache (what
//    the loop costs when memory is not the limit);
//  - on a 4 GB log (warm): a whole search for a literal that does not occur,
//    with and without match case, and for an expression with required text
//    that does not occur (bench_find.sh runs the same beside rg and grep);
//  - the next (and the previous) match a few lines away, from offsets all
//    over the file, as F3 asks for it: Start and Steps of 64 MB until found;
//  - the highlights of one screen (MatchesIn over 3 KB).
// The log is $NIMBREL_FIND_LOG when set, else written to a temporary folder
// ($NIMBREL_BENCH_DIR or the system's) and removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/view/log_file.h"
#include "find/find.h"
#include "find/internal/literal_scan.h"

namespace {

std::string logPath;
MappedFile* logFile = nullptr;

void Scan(benchmark::State& state, find_internal::ScanKind kind, bool fold) {
  if (!find_internal::ScanKindSupported(kind)) {
    state.SkipWithError("not supported here");
    return;
  }
  const std::string text = view_bench::MakeLogChunk(256 << 10, 3);
  const find_internal::ScanKind saved = find_internal::ActiveScanKind();
  find_internal::ForceScanKind(kind);
  find_internal::LiteralNeedle needle("Xylophone77", fold);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (auto _ : state) {
    benchmark::DoNotOptimize(needle.FindForward(bytes, bytes + text.size() - needle.Size() + 1));
  }
  find_internal::ForceScanKind(saved);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void WholeFile(benchmark::State& state, FindQuery query) {
  TextSearch search;
  std::string error;
  if (!search.SetQuery(query, &error)) std::abort();
  for (auto _ : state) {
    search.Start(*logFile, FindDirection::kForward, 0, false);
    while (search.Step(FileOffset{64} << 20) == FindStatus::kRunning) {
    }
    if (search.Status() != FindStatus::kNotFound) std::abort();
  }
  state.SetBytesProcessed(state.iterations() * logFile->fileSize);
}

// From 64 offsets spread over the file, in turn.
void NextMatch(benchmark::State& state, FindQuery query, FindDirection direction) {
  TextSearch search;
  std::string error;
  if (!search.SetQuery(query, &error)) std::abort();
  std::vector<FileOffset> starts;
  for (int i = 1; i <= 64; ++i) starts.push_back(logFile->fileSize / 65 * i + i * 977);
  std::size_t k = 0;
  for (auto _ : state) {
    search.Start(*logFile, direction, starts[k++ % starts.size()], false);
    while (search.Step(FileOffset{64} << 20) == FindStatus::kRunning) {
    }
    if (search.Status() != FindStatus::kFound) std::abort();
    benchmark::DoNotOptimize(search.Match());
  }
}

void ScreenHighlights(benchmark::State& state, FindQuery query) {
  TextSearch search;
  std::string error;
  if (!search.SetQuery(query, &error)) std::abort();
  std::vector<FindMatch> matches;
  FileOffset at = logFile->fileSize / 3;
  for (auto _ : state) {
    if (!search.MatchesIn(*logFile, at, at + 3000, 1000, &matches)) std::abort();
    benchmark::DoNotOptimize(matches.data());
    at += 3000;
  }
  state.counters["matches"] = static_cast<double>(matches.size());
}

const char* kAbsentLiteral = "Xylophone77";
const char* kAbsentRegex = "ERROR .*timeout=[0-9]{4}";

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string ownFolder;
  if (const char* given = std::getenv("NIMBREL_FIND_LOG")) {
    logPath = given;
  } else {
    const char* base = std::getenv("NIMBREL_BENCH_DIR");
    std::string pattern =
        std::string(base != nullptr ? base : std::filesystem::temp_directory_path().c_str()) + "/nimbrel-find-XXXXXX";
    if (!mkdtemp(pattern.data())) return 1;
    ownFolder = pattern;
    logPath = ownFolder + "/4GB.log";
    std::fprintf(stderr, "writing %s\n", logPath.c_str());
    if (!view_bench::WriteLogFile(logPath, std::uint64_t{4} << 30)) return 1;
  }
  MappedFile file;
  if (!file.Open(logPath)) return 1;
  logFile = &file;

  using find_internal::ScanKind;
  benchmark::RegisterBenchmark("Scan/in-cache/Portable", Scan, ScanKind::kPortable, false);
  benchmark::RegisterBenchmark("Scan/in-cache/Sse2", Scan, ScanKind::kSse2, false);
  benchmark::RegisterBenchmark("Scan/in-cache/Avx2", Scan, ScanKind::kAvx2, false);
  benchmark::RegisterBenchmark("Scan/in-cache/Avx2/case-off", Scan, ScanKind::kAvx2, true);
  // The first run also warms the page cache.
  benchmark::RegisterBenchmark("WholeFile/literal-absent", WholeFile, FindQuery{kAbsentLiteral, true, false})
      ->Unit(benchmark::kMillisecond)->Iterations(4);
  benchmark::RegisterBenchmark("WholeFile/literal-absent/case-off", WholeFile, FindQuery{kAbsentLiteral, false, false})
      ->Unit(benchmark::kMillisecond)->Iterations(4);
  benchmark::RegisterBenchmark("WholeFile/regex-absent", WholeFile, FindQuery{kAbsentRegex, true, true})
      ->Unit(benchmark::kMillisecond)->Iterations(4);
  benchmark::RegisterBenchmark("NextMatch/literal", NextMatch, FindQuery{"ERROR", true, false}, FindDirection::kForward)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("NextMatch/literal/case-off", NextMatch, FindQuery{"error", false, false},
                               FindDirection::kForward)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("NextMatch/literal/backward", NextMatch, FindQuery{"ERROR", true, false},
                               FindDirection::kBackward)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("NextMatch/regex", NextMatch, FindQuery{"ERROR .*elapsed=[0-9]{4}", true, true},
                               FindDirection::kForward)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("NextMatch/regex/backward", NextMatch, FindQuery{"ERROR .*elapsed=[0-9]{4}", true, true},
                               FindDirection::kBackward)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("NextMatch/regex-no-literal", NextMatch, FindQuery{"[0-9]{4}ms", true, true},
                               FindDirection::kForward)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ScreenHighlights/literal", ScreenHighlights, FindQuery{"ms", true, false})
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ScreenHighlights/regex", ScreenHighlights,
                               FindQuery{"elapsed=[0-9]+ms", true, true})
      ->Unit(benchmark::kMicrosecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  file.Close();
  if (!ownFolder.empty()) std::filesystem::remove_all(ownFolder);
  return 0;
}
