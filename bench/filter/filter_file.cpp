// A filter set on a document in the program's own main window (headless
// display, in process), timed step by step:
//   filter_file [-i] [-e] [--hide] [--wrap] [--pages N] FILE TEXT
// Prints the time to the first filtered screen (the rule added: layout and
// scroll bar), each Page Down (median and worst of N), End, Home, the rows
// of the first screen, and the peak resident memory before and after
// paging.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "bench/process_status.h"
#include "bench/view/log_file.h"
#include "platform/layer.h"
#include "platform/scrollbar.h"
#include "platform/window.h"
#include "resources/resources.h"

namespace {

long PeakResidentKib() { return static_cast<long>(bench::StatusKib("VmHWM:")); }

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Until a scan that went on to worker threads has ended and the view shows
// what it found, as the window's timer and message would bring it.
void Settle(MainWindow& window) {
  while (window.filter.Scanning()) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    window.filter.Tick(LineFilter::kScanTimer);
  }
}

}  // namespace

int main(int argc, char** argv) {
  FilterRule rule;
  rule.query.matchCase = true;
  bool wrap = false;
  int pages = 100;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (!std::strcmp(argv[i], "-i")) {
      rule.query.matchCase = false;
    } else if (!std::strcmp(argv[i], "-e")) {
      rule.query.regex = true;
    } else if (!std::strcmp(argv[i], "--hide")) {
      rule.show = false;
    } else if (!std::strcmp(argv[i], "--wrap")) {
      wrap = true;
    } else if (!std::strcmp(argv[i], "--pages") && i + 1 < argc) {
      pages = std::atoi(argv[++i]);
    } else {
      break;
    }
  }
  if (argc - i != 2) {
    std::fprintf(stderr, "usage: %s [-i] [-e] [--hide] [--wrap] [--pages N] FILE TEXT\n", argv[0]);
    return 2;
  }
  rule.query.text = argv[i + 1];

  host::InstallLayer();
  InstallProgramResources();
  const std::string benchDir = view_bench::PrepareBenchEnvironment("filter");
  MainWindow window;
  window.RegisterWindowClass();
  window.Create();
  window.Measure();
  MoveWindow(window.hwnd, 0, 0, 1080, 60 * window.lineHeight + window.bufferTop + window.bufferBottom, FALSE);
  window.wordWrap = wrap ? 1 : 0;
  window.autoSavePos = 0;
  window.Measure();
  if (!window.OpenDocument(argv[i])) {
    std::fprintf(stderr, "cannot open %s\n", argv[i]);
    return 1;
  }
  window.Layout(true);
  const long rssBefore = PeakResidentKib();

  using Clock = std::chrono::steady_clock;
  std::string error;
  const auto t0 = Clock::now();
  if (!window.filter.Add(rule, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  Settle(window);
  const double first = Ms(Clock::now() - t0);
  const std::size_t firstRows = window.lines.size();

  std::vector<double> downs;
  for (int p = 0; p < pages; ++p) {
    const auto t = Clock::now();
    window.Scroll(SB_PAGEDOWN);
    Settle(window);
    downs.push_back(Ms(Clock::now() - t));
  }
  std::sort(downs.begin(), downs.end());
  auto t = Clock::now();
  window.Scroll(SB_BOTTOM);
  Settle(window);
  const double end = Ms(Clock::now() - t);
  t = Clock::now();
  window.Scroll(SB_TOP);
  Settle(window);
  const double home = Ms(Clock::now() - t);
  const long rssAfter = PeakResidentKib();

  std::printf("first screen %.3f ms (%zu rows)  page down median %.3f ms worst %.3f ms (%d)  end %.3f ms  "
              "home %.3f ms  peak RSS %ld -> %ld KiB\n",
              first, firstRows, downs.empty() ? 0.0 : downs[downs.size() / 2], downs.empty() ? 0.0 : downs.back(),
              pages, end, home, rssBefore, rssAfter);
  window.file.Close();
  std::error_code ignored;
  std::filesystem::remove_all(benchDir, ignored);
  return 0;
}
