// One whole search of a file with TextSearch, timed, for the side-by-side
// runs with rg and grep (bench_find.sh):
//   find_file [-i] [-e] [-b] [--count] [--budget BYTES] FILE TEXT
//   -i        match case off
//   -e        TEXT is a regular expression
//   -b        backward from the end (default: forward from the start)
//   --count   count all matches instead (forward only): MatchesIn over
//             slices of 16 MB, as highlighting reads them
//   --budget  bytes per Step (default 64 MB), as the window would give
// Prints what was found, the time, the speed, the number of steps and the
// peak resident memory (VmHWM) of the process.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include <algorithm>

#include "find/find.h"

namespace {

long PeakResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 20, '\n');
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  FindQuery query;
  query.matchCase = true;
  FindDirection direction = FindDirection::kForward;
  bool count = false;
  FileOffset budget = FileOffset{64} << 20;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (!std::strcmp(argv[i], "-i")) {
      query.matchCase = false;
    } else if (!std::strcmp(argv[i], "-e")) {
      query.regex = true;
    } else if (!std::strcmp(argv[i], "-b")) {
      direction = FindDirection::kBackward;
    } else if (!std::strcmp(argv[i], "--count")) {
      count = true;
    } else if (!std::strcmp(argv[i], "--budget") && i + 1 < argc) {
      budget = std::strtoll(argv[++i], nullptr, 10);
    } else {
      break;
    }
  }
  if (argc - i != 2) {
    std::fprintf(stderr, "usage: %s [-i] [-e] [-b] [--count] [--budget BYTES] FILE TEXT\n", argv[0]);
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
  const auto begin = std::chrono::steady_clock::now();
  long steps = 0, matches = 0;
  FileOffset from = direction == FindDirection::kForward ? 0 : file.fileSize;
  FindMatch first{-1, -1};
  FindStatus status = FindStatus::kIdle;
  if (count) {
    // Each slice lists the matches overlapping it; those that start in it
    // are its own.
    const FileOffset slice = FileOffset{16} << 20;
    std::vector<FindMatch> found;
    status = FindStatus::kNotFound;
    for (FileOffset at = 0; at < file.fileSize && status != FindStatus::kFailed; at += slice) {
      if (!search.MatchesIn(file, at, std::min(file.fileSize, at + slice), std::size_t{1} << 24, &found)) {
        status = FindStatus::kFailed;
      }
      ++steps;
      for (const FindMatch& m : found) {
        if (m.start < at) continue;
        if (matches++ == 0) first = m;
      }
    }
  } else {
    search.Start(file, direction, from, false);
    while ((status = search.Step(budget)) == FindStatus::kRunning) ++steps;
    ++steps;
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
  std::printf(", %ld steps, peak RSS %ld KiB\n", steps, PeakResidentKib());
  return 0;
}
