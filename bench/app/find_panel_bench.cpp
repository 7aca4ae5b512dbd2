// The find panel as a user works it, timed on the in-process headless
// display with a real MainWindow and a real document: F3 to the next match
// a few lines away (the search started from the current match, its first
// slice, the view moved to the match, laid out again and repainted with the
// matches on screen highlighted), and Shift+F3 back.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "app/main_window.h"
#include "platform/internal/headless_testing.h"
#include "platform/registry/store.h"
#include "resources/resource_ids.h"

namespace {

namespace ht = host::testing;

std::string& BenchDir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/nimbrel-find-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    return std::string(pattern);
  }();
  return dir;
}

struct Viewer {
  MainWindow* window = nullptr;

  Viewer() {
    setenv("FONTCONFIG_FILE", NIMBREL_TEST_FONT_CONFIG, 0);
    host::registry::Store::Get().Close();
    setenv("NIMBREL_REGISTRY", (BenchDir() + "/registry.sqlite3").c_str(), 1);
    const std::string doc = BenchDir() + "/app.log";
    {
      // A "timeout" every 8 lines among ordinary ones.
      std::ofstream out(doc);
      for (int i = 0; i < 200000; ++i) {
        char line[160];
        std::snprintf(line, sizeof line, "2024-03-%02d 12:%02d:%02d.%03d %s [worker-%d] request %d served in %d ms\n",
                      1 + i % 28, i % 60, (i * 7) % 60, i % 1000, i % 8 == 3 ? "WARN timeout" : "INFO", i % 16, i,
                      3 + i % 97);
        out << line;
      }
    }
    window = new MainWindow;  // lives until the process ends
    ht::StartHeadless();
    window->RegisterWindowClass();
    window->Create();
    if (!window->OpenDocument(doc)) std::abort();
    window->Refresh();
    window->find.panel.text = u"timeout";
    window->OnCommand(IDM_FILE_FIND);
    ht::RunUntilIdle();
  }
};

MainWindow& TheWindow() {
  static Viewer viewer;
  return *viewer.window;
}

// F3: the next match, eight lines on, found, shown at the top and painted.
void BM_FindNextFewLinesAway(benchmark::State& state) {
  MainWindow& w = TheWindow();
  for (auto _ : state) {
    w.OnCommand(IDM_FIND_NEXT);
    ht::RunUntilIdle();
    if (!w.find.haveMatch) state.SkipWithError("no match");
  }
}
BENCHMARK(BM_FindNextFewLinesAway)->Unit(benchmark::kMicrosecond);

// Shift+F3: the match before.
void BM_FindPreviousFewLinesAway(benchmark::State& state) {
  MainWindow& w = TheWindow();
  for (auto _ : state) {
    w.OnCommand(IDM_FIND_PREVIOUS);
    ht::RunUntilIdle();
    if (!w.find.haveMatch) state.SkipWithError("no match");
  }
}
BENCHMARK(BM_FindPreviousFewLinesAway)->Unit(benchmark::kMicrosecond);

}  // namespace
