// One whole search of a file with TextSearch, timed, for the side-by-side
// runs with rg and grep (bench_find.sh):
//   find_file [-i] [-e] [-u] [-b] [--count] [--threads N] [--budget BYTES] FILE TEXT
//   -i         match case off
//   -e         TEXT is a regular expression
//   -u         the document is UTF-8 (TEXT too)
//   -b         backward from the end (default: forward from the start)
//   --count    count all matches instead (forward only), as the find
//              panel's background count does
//   --threads  worker threads (default: as the panel uses, one per core up
//              to 8); 0 runs the search in Steps on this thread instead
//   --budget   bytes per Step without threads (default 64 MB)
// Prints what was found, the time, the speed, the threads and the peak
// resident memory (VmHWM) of the process.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_status.h"
#include "find/find.h"

namespace {

long PeakResidentKib() { return static_cast<long>(bench::StatusKib("VmHWM:")); }

}  // namespace

int main(int argc, char** argv) {
  FindQuery query;
  query.matchCase = true;
  FindDirection direction = FindDirection::kForward;
  bool count = false;
  int threads = -1;
  FileOffset budget = FileOffset{64} << 20;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (!std::strcmp(argv[i], "-i")) {
      query.matchCase = false;
    } else if (!std::strcmp(argv[i], "-e")) {
      query.regex = true;
    } else if (!std::strcmp(argv[i], "-u")) {
      query.utf8 = true;
    } else if (!std::strcmp(argv[i], "-b")) {
      direction = FindDirection::kBackward;
    } else if (!std::strcmp(argv[i], "--count")) {
      count = true;
    } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--budget") && i + 1 < argc) {
      budget = std::strtoll(argv[++i], nullptr, 10);
    } else {
      break;
    }
  }
  if (argc - i != 2) {
    std::fprintf(stderr, "usage: %s [-i] [-e] [-u] [-b] [--count] [--threads N] [--budget BYTES] FILE TEXT\n",
                 argv[0]);
    return 2;
  }
  MappedFile file;
  if (!file.Open(argv[i])) {
    std::fprintf(stderr, "cannot open %s\n", argv[i]);
    return 1;
  }
  query.text = argv[i + 1];
  TextSearch search;
  std::string error;
  if (!search.SetQuery(query, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  const int used = threads < 0 ? TextSearch::DefaultThreads() : threads;
  const auto begin = std::chrono::steady_clock::now();
  long matches = 0;
  FindMatch first{-1, -1};
  FindStatus status = FindStatus::kIdle;
  if (count) {
    search.StartCount(file, std::max(1, used), nullptr);
    TextSearch::MatchCount counted;
    while ((counted = search.Count(file)).running) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    status = counted.failed ? FindStatus::kFailed : FindStatus::kNotFound;
    matches = static_cast<long>(counted.counted);
  } else {
    const FileOffset from = direction == FindDirection::kForward ? 0 : file.fileSize;
    search.Start(file, direction, from, false);
    if (used > 0) {
      search.RunInBackground(used, nullptr);
      while ((status = search.WaitFor(std::chrono::milliseconds(100))) == FindStatus::kRunning) {
      }
    } else {
      while ((status = search.Step(budget)) == FindStatus::kRunning) {
      }
    }
    if (status == FindStatus::kFound) {
      matches = 1;
      first = search.Match();
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  file.Close();
  if (status == FindStatus::kFailed) {
    std::fprintf(stderr, "%s\n", search.FailureText().c_str());
    return 1;
  }
  std::printf("%s: %ld match%s, first at %lld; %.1f ms", argv[i + 1], matches, matches == 1 ? "" : "es",
              static_cast<long long>(first.start), seconds * 1e3);
  if (count || matches == 0) {
    std::printf(" (the whole file, %.2f GB/s)", static_cast<double>(file.fileSize) / seconds / 1e9);
  }
  std::printf(", %d thread%s, peak RSS %ld KiB\n", used, used == 1 ? "" : "s", PeakResidentKib());
  return 0;
}
