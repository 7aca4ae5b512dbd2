// The time of one full paint of the main window: every row of a screen of
// log text drawn character by character, the margins and the blank rows
// filled, on the headless display. The window is a real MainWindow on the
// in-process headless display with a real document open; the benchmark
// calls Paint into a device context of the window, as WM_PAINT does, so the
// figure is the view's own drawing (plus the glyph copies of the gdi
// service), not the composition or presentation of the screen.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "app/main_window.h"
#include "platform/internal/headless_testing.h"

namespace {

namespace ht = host::testing;

// A temporary file of log lines. The viewer below lives until the process
// ends without being destroyed, so the file is removed as soon as it is open:
// the open document keeps its bytes.
class LogFile {
 public:
  LogFile() {
    char pattern[] = "/tmp/nimbrel-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    dir_ = pattern;
    path_ = dir_ + "/app.log";
    std::ofstream out(path_);
    for (int i = 0; i < 20000; ++i) {
      char line[200];
      std::snprintf(line, sizeof line,
                    "2024-03-%02d 12:%02d:%02d.%03d INFO  [worker-%d] request %d served in %d ms, status 200, "
                    "bytes %d\n",
                    1 + i % 28, i % 60, (i * 7) % 60, i % 1000, i % 16, i, 3 + i % 97, 512 + i * 13 % 9000);
      out << line;
    }
  }
  ~LogFile() { Remove(); }
  void Remove() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

// The settings the window reads at construction: none, so that figures do
// not depend on the user's registry.
struct NoStoredSettings {
  NoStoredSettings() { setenv("NIMBREL_REGISTRY", "/nonexistent/nimbrel-bench/registry.sqlite3", 1); }
};

struct Viewer {
  LogFile log;
  NoStoredSettings settings;
  MainWindow window;

  Viewer() {
    // The fonts of the tests, so that figures do not depend on what else is
    // installed.
    setenv("FONTCONFIG_FILE", NIMBREL_TEST_FONT_CONFIG, 0);
    ht::StartHeadless();
    window.RegisterWindowClass();
    window.Create();
    if (!window.OpenDocument(log.Path())) std::abort();
    log.Remove();
    window.Refresh();
    ht::RunUntilIdle();
  }
};

Viewer& TheViewer() {
  static Viewer* viewer = new Viewer;  // lives until the process ends
  return *viewer;
}

void BM_FullPaint(benchmark::State& state) {
  Viewer& viewer = TheViewer();
  MainWindow& w = viewer.window;
  w.wordWrap = static_cast<std::int32_t>(state.range(2));
  ht::ResizeScreenTo(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  ht::RunUntilIdle();
  w.Refresh();
  ht::RunUntilIdle();

  std::size_t characters = 0;
  for (const auto& line : w.lines) characters += static_cast<std::size_t>(line.end - line.start);
  HDC dc = GetDC(w.hwnd);
  for (auto _ : state) {
    w.paintDC = dc;
    w.Paint();
    w.paintDC = nullptr;
  }
  ReleaseDC(w.hwnd, dc);
  ht::RunUntilIdle();
  state.counters["rows"] = static_cast<double>(w.lines.size());
  state.counters["laid_out_bytes"] = static_cast<double>(characters);
}

// Screen width, height, word wrap.
BENCHMARK(BM_FullPaint)
    ->ArgNames({"w", "h", "wrap"})
    ->Args({240, 320, 1})
    ->Args({240, 320, 0})
    ->Args({1080, 1920, 1})
    ->Args({1080, 1920, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
