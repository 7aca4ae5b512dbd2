// What the bookmarks cost the user.
//
// Page Down with "AutoSavePos" on and off: the scroll request and the paint
// that follows, on the real main window of the handheld's screen (240 x 320)
// over a 10 MB log, without and with word wrap. The view walks down the file
// page by page (back to the top, outside the measured time, at the end), so
// every save stores a new offset, as a reader's paging does. "Alternating"
// makes one step with the save off and one with it on in every iteration and
// reports both means and their ratio, in wall time and in this thread's
// processor time, so the two are measured under the same conditions in the
// same run; the separate benchmarks give the same figures one at a time, with
// and without the paint.
//
// With "AutoSavePos" on, a scroll request only asks for the save, which the
// remembered position makes from a timer at most every few hundred
// milliseconds; "RememberedPositionSave" is that save (one registry
// transaction of the moved position), timed alone after each Page Down.
//
// The bookmark menu with 1000 bookmarks stored: the stored names enumerated,
// the popup built, placed, shown and painted, then dismissed (the dismissal
// is the script's "cancel", taken at the menu's first wait for input).
//
// Everything lies in a fresh temporary folder ($NIMBREL_BENCH_DIR or the
// system's): the documents and the registry, never the user's.
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "app/main_window.h"
#include "bench/view/log_file.h"
#include "bookmarks/bookmarks.h"
#include "platform/gdi.h"
#include "platform/internal/headless_testing.h"
#include "platform/layer.h"
#include "platform/registry.h"
#include "platform/scrollbar.h"
#include "platform/window.h"
#include "resources/resources.h"

namespace {

using Clock = std::chrono::steady_clock;

MainWindow* view = nullptr;
std::string benchDir;
std::string documentPath;

void Open(bool wrap) {
  if (!view->documentLoaded && !view->OpenDocument(documentPath)) std::abort();
  view->wordWrap = wrap ? 1 : 0;
  view->topOffset = 0;
  view->Refresh();
}

void PaintNow() {
  view->paintDC = GetDC(view->hwnd);
  view->Paint();
  ReleaseDC(view->hwnd, view->paintDC);
  view->paintDC = nullptr;
}

// This thread's processor time, in seconds: what the step costs whatever
// else the machine runs (the wall time also holds waits for the disk, such
// as the syncs of the registry's checkpoints, and other processes' turns).
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Timing {
  double wall = 0;
  double cpu = 0;
};

// One Page Down, timed; at the end of the file the walk starts again at the
// top first (not timed).
Timing Step(bool save, bool paint) {
  if (view->lastLineEnd >= view->file.fileSize - 1) {
    view->topOffset = 0;
    view->Layout(true);
  }
  view->autoSavePos = save ? 1 : 0;
  const double cpu = ThreadSeconds();
  const auto start = Clock::now();
  view->Scroll(SB_PAGEDOWN);
  if (paint) PaintNow();
  const auto end = Clock::now();
  return {std::chrono::duration<double>(end - start).count(), ThreadSeconds() - cpu};
}

void BM_PageDown(benchmark::State& state, bool save, bool paint, bool wrap) {
  Open(wrap);
  for (auto _ : state) state.SetIterationTime(Step(save, paint).wall);
}

void BM_PageDownAlternating(benchmark::State& state, bool wrap) {
  Open(wrap);
  Timing off;
  Timing on;
  for (auto _ : state) {
    const Timing a = Step(false, true);
    const Timing b = Step(true, true);
    off.wall += a.wall;
    off.cpu += a.cpu;
    on.wall += b.wall;
    on.cpu += b.cpu;
    state.SetIterationTime(a.wall + b.wall);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["off_us"] = off.wall / n * 1e6;
  state.counters["on_us"] = on.wall / n * 1e6;
  state.counters["ratio"] = off.wall > 0 ? on.wall / off.wall : 0;
  state.counters["off_cpu_us"] = off.cpu / n * 1e6;
  state.counters["on_cpu_us"] = on.cpu / n * 1e6;
  state.counters["cpu_ratio"] = off.cpu > 0 ? on.cpu / off.cpu : 0;
}

// The save that the remembered position's timer makes after a Page Down.
void BM_RememberedPositionSave(benchmark::State& state) {
  Open(false);
  for (auto _ : state) {
    Step(true, false);
    const auto start = Clock::now();
    view->rememberedPosition.SaveNow();
    const auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

// 1000 bookmarks named like the paths of logs, in a fresh registry.
void StoreThousandBookmarks() {
  for (int i = 0; i < 1000; ++i) {
    const std::string path = "/home/user/logs/server-" + std::to_string(i * 7919 % 1000) + ".log";
    std::u16string key = u"Software\\Harvoln\\Nimbrel\\Bookmarks\\" + std::u16string(path.begin(), path.end());
    HKEY bookmark = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, 0, nullptr, &bookmark, nullptr) !=
        ERROR_SUCCESS) {
      std::abort();
    }
    const std::int64_t offset = i * 1000;
    std::u16string wide(path.begin(), path.end());
    RegSetValueExW(bookmark, u"Offset", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&offset), 8);
    RegSetValueExW(bookmark, u"Filename", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>(2 * (wide.size() + 1)));
    RegCloseKey(bookmark);
  }
}

void BM_ShowMenuWithThousandBookmarks(benchmark::State& state) {
  Open(true);
  view->tapX = 100;
  view->tapY = 120;
  const FileOffset top = view->topOffset;
  for (auto _ : state) {
    host::testing::FeedScript("cancel\n");
    const auto start = Clock::now();
    view->ShowBookmarkMenu();
    const auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!view->documentLoaded || view->topOffset != top) state.SkipWithError("the menu changed the view");
  }
}

void Register() {
  for (const bool wrap : {false, true}) {
    const std::string tail = wrap ? "/wrap" : "/nowrap";
    benchmark::RegisterBenchmark(("PageDownAlternating" + tail).c_str(), [wrap](benchmark::State& s) {
      BM_PageDownAlternating(s, wrap);
    })->UseManualTime()->Unit(benchmark::kMicrosecond);
    for (const bool paint : {true, false}) {
      for (const bool save : {false, true}) {
        const std::string name = std::string(paint ? "PageDownAndPaint" : "PageDown") + "/AutoSavePos:" +
                                 (save ? "1" : "0") + tail;
        benchmark::RegisterBenchmark(name.c_str(), [save, paint, wrap](benchmark::State& s) {
          BM_PageDown(s, save, paint, wrap);
        })->UseManualTime()->Unit(benchmark::kMicrosecond);
      }
    }
  }
  benchmark::RegisterBenchmark("RememberedPositionSave", BM_RememberedPositionSave)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ShowMenu/1000-bookmarks", BM_ShowMenuWithThousandBookmarks)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  host::InstallLayer();
  InstallProgramResources();
  benchDir = view_bench::PrepareBenchEnvironment("bookmarks");
  documentPath = benchDir + "/10MB.log";
  if (!view_bench::WriteLogFile(documentPath, std::uint64_t{10} << 20)) std::abort();
  StoreThousandBookmarks();

  MainWindow window;
  view = &window;
  window.RegisterWindowClass();
  window.Create();
  window.Measure();
  std::fprintf(stderr, "window %d x %d, %d rows of %d px\n", window.clientWidth, window.clientHeight,
               window.pageLines, window.lineHeight);

  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (window.documentLoaded) window.file.Close();
  std::error_code ignored;
  std::filesystem::remove_all(benchDir, ignored);
  return 0;
}
