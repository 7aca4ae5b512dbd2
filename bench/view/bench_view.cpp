// What one screen of the view costs: Layout, each scroll request, and the
// paint that follows, for a window of 30 rows over a 10 MB, a 1 GB and a 4 GB log,
// with word wrap on and off. The sizes should cost the same within
// noise: nothing the view does depends on the size of the file.
//
// And the moves inside one wrapped text line of 1 GB (a document of one line
// and then 1 GB without a line break): End, Page Up, line up and the thumb,
// each the first time (nothing of the line measured yet: a refresh comes
// before each run) and again after an End has measured the whole line once.
// The first End measures the whole line; the moves after it should cost what
// the bytes near the top cost, not the line.
//
// And the same keys, the long line's End and its first screen on UTF-8
// documents of mixed scripts, read as UTF-8 and as Western (the ratio is the
// cost of decoding and of measuring characters beyond the byte table), and
// the detection of the encoding on open, for a 4 KB and a 100 GB file.
//
// And the memory of paging through a whole log (PageThrough): the document
// opened afresh, Page Down and a paint after each until the last page, with
// the process's peak resident memory (VmHWM, restarted before the open)
// after the first screen and at the end. The line-break index is held
// within a budget of 32 MB, so the end should stay within the first
// screen's peak and the budget, however large the log.
//
// The real main window runs on the headless display with the test font
// configuration. Each measured request starts from the same state (the top
// in the middle of the file, laid out), restored outside the measured time,
// so the figures are of one request, not of a walk. The first request at a
// place of the file also maps and indexes its blocks; the figures are for the
// steady state, where the index of those blocks already exists.
//
// The documents are generated into a temporary folder ($NIMBREL_BENCH_DIR or
// the system's) and removed at the end.
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/main_window.h"
#include "bench/process_status.h"
#include "bench/view/log_file.h"
#include "encoding/encoding.h"
#include "platform/gdi.h"
#include "platform/layer.h"
#include "platform/scrollbar.h"
#include "platform/window.h"
#include "resources/resources.h"

namespace {

constexpr int kRows = 30;
constexpr int kWidth = 480;

struct Document {
  const char* name;
  std::uint64_t size;
  bool unbroken;  // one log line, then size bytes without a line break
  std::string path;
  bool mixedScripts = false;  // UTF-8 text of several scripts, measured read as UTF-8 and as Western
};

std::vector<Document> documents = {
    {"10MB", std::uint64_t{10} << 20, false, ""},
    {"1GB", std::uint64_t{1} << 30, false, ""},
    {"4GB", std::uint64_t{4} << 30, false, ""},
    {"1GB-after-one-break", std::uint64_t{1} << 30, true, ""},
    {"4GB-mixed-scripts", std::uint64_t{4} << 30, false, "", true},
    {"1GB-mixed-scripts-after-one-break", std::uint64_t{1} << 30, true, "", true},
};
std::string benchDir;

// The one main window, opened on one document at a time.
MainWindow* view = nullptr;
const Document* opened = nullptr;

// The encoding the mixed-script documents are read as in the runs that follow.
EncodingChoice readAs = EncodingChoice::kAuto;

void OpenDocument(const Document& doc, bool wrap) {
  if (opened != &doc) {
    if (view->documentLoaded) view->file.Close();
    view->documentLoaded = false;
    if (!view->OpenDocument(doc.path)) std::abort();
    opened = &doc;
  }
  view->encoding.Choose(doc.mixedScripts ? readAs : EncodingChoice::kAuto);
  view->wordWrap = wrap ? 1 : 0;
  view->topOffset = 0;
  view->Refresh();
}

// A text line start near the middle of the document, inside a block (half
// of the size is a block boundary for both documents; a page that crosses
// one maps the next block, which costs a few microseconds more).
FileOffset Middle() {
  LineBreakIterator it = view->file.FindBreakBefore(view->file.fileSize / 2 + FileReadBlockSize / 3);
  return it.valid ? it.offset + 1 : 0;
}

void PaintNow() {
  view->paintDC = GetDC(view->hwnd);
  view->Paint();
  ReleaseDC(view->hwnd, view->paintDC);
  view->paintDC = nullptr;
}

using Clock = std::chrono::steady_clock;

enum class Work { Layout, Request, RequestAndPaint, Paint };

struct Request {
  const char* name;
  WORD code;
};

const Request kRequests[] = {
    {"LineUp", SB_LINEUP},     {"LineDown", SB_LINEDOWN}, {"PageUp", SB_PAGEUP}, {"PageDown", SB_PAGEDOWN},
    {"Thumb", SB_THUMBTRACK}, {"Top", SB_TOP},           {"Bottom", SB_BOTTOM},
};

void Run(benchmark::State& state, const Document& doc, bool wrap, Work work, WORD request) {
  OpenDocument(doc, wrap);
  const FileOffset middle = Middle();
  for (auto _ : state) {
    view->topOffset = middle;
    view->Layout(true);
    if (request == SB_THUMBTRACK) {
      // The thumb a quarter of the way down, read back as the track position.
      SCROLLINFO info{};
      info.cbSize = 28;
      info.fMask = SIF_POS;
      info.nPos = static_cast<int>(view->file.fileSize / 4 / view->scrollScale);
      SetScrollInfo(view->hwnd, SB_VERT, &info, FALSE);
    }
    const auto start = Clock::now();
    switch (work) {
      case Work::Layout:
        view->Layout(true);
        break;
      case Work::Request:
        view->Scroll(request);
        break;
      case Work::RequestAndPaint:
        view->Scroll(request);
        PaintNow();
        break;
      case Work::Paint:
        PaintNow();
        break;
    }
    const auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["rows"] = static_cast<double>(view->lines.size());
}

using bench::StatusKib;

// The index's budget, for the ratio reported.
constexpr double kIndexBudgetMib = 32;

void PageThrough(benchmark::State& state, const Document& doc, bool wrap) {
  double firstMib = 0, peakMib = 0, pages = 0, seconds = 0;
  for (auto _ : state) {
    if (view->documentLoaded) view->file.Close();
    view->documentLoaded = false;
    opened = nullptr;
    // The index of the document before is given back at the next Open:
    // open the small one, and hand the freed heap back to the system, so
    // that the peak counted starts without it.
    if (!view->file.Open(documents.front().path)) std::abort();
    view->file.Close();
    malloc_trim(0);
    {
      std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
      if (clear != nullptr) {
        std::fputs("5", clear);  // restart the peak resident set count from now
        std::fclose(clear);
      }
    }
    OpenDocument(doc, wrap);
    PaintNow();
    firstMib = static_cast<double>(StatusKib("VmHWM:")) / 1024;
    const auto start = Clock::now();
    std::int64_t n = 0;
    for (;;) {
      const FileOffset old = view->topOffset;
      view->Scroll(SB_PAGEDOWN);
      PaintNow();
      if (view->topOffset == old) break;
      ++n;
    }
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    peakMib = static_cast<double>(StatusKib("VmHWM:")) / 1024;
    pages = static_cast<double>(n);
  }
  state.counters["pages"] = pages;
  state.counters["us_per_page"] = pages > 0 ? seconds / pages * 1e6 : 0;
  state.counters["first_screen_peak_MiB"] = firstMib;
  state.counters["end_peak_MiB"] = peakMib;
  state.counters["end_over_first_plus_budget"] = peakMib / (firstMib + kIndexBudgetMib);
  state.counters["end_over_first"] = peakMib / firstMib;
}

// Where a move inside the long line starts from.
enum class From { Top, LastPage };

// The thumb at the middle of the document, read back as the track position.
void ThumbToMiddle() {
  SCROLLINFO info{};
  info.cbSize = 28;
  info.fMask = SIF_RANGE | SIF_POS;
  info.nMin = 0;
  info.nMax = static_cast<int>(view->file.fileSize / view->scrollScale);
  info.nPos = static_cast<int>(view->file.fileSize / 2 / view->scrollScale);
  SetScrollInfo(view->hwnd, SB_VERT, &info, FALSE);
}

// One request inside the 1 GB line, from the top of the file or from its last
// page. first: a refresh before each run forgets what earlier runs measured;
// otherwise an End before the first run has measured the whole line once.
void RunInLongLine(benchmark::State& state, const Document& doc, WORD request, From from, bool first) {
  OpenDocument(doc, true);
  view->SetTopForLastPage();
  const FileOffset lastTop = view->topOffset;
  if (!first) view->Scroll(SB_BOTTOM);
  for (auto _ : state) {
    view->topOffset = from == From::Top ? 0 : lastTop;
    if (first) {
      view->Refresh();
    } else {
      view->Layout(true);
    }
    if (request == SB_THUMBTRACK) ThumbToMiddle();
    const auto start = Clock::now();
    view->Scroll(request);
    const auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["top"] = static_cast<double>(view->topOffset);
}

void RegisterLongLine(const Document& doc) {
  struct Move {
    const char* name;
    WORD request;
    From from;
  };
  const Move moves[] = {
      {"End", SB_BOTTOM, From::Top},
      {"PageUp", SB_PAGEUP, From::LastPage},
      {"LineUp", SB_LINEUP, From::LastPage},
      {"Thumb", SB_THUMBTRACK, From::LastPage},
  };
  for (const bool first : {true, false}) {
    for (const Move& m : moves) {
      const std::string name =
          std::string("LongLine/") + m.name + "/" + doc.name + "/wrap" + (first ? "/first" : "/after-End");
      benchmark::RegisterBenchmark(name.c_str(), [&doc, m, first](benchmark::State& state) {
        RunInLongLine(state, doc, m.request, m.from, first);
      })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(first ? 3 : 20);
    }
  }
}

// Detection on open: a bounded sample, the same for 4 KB and 100 GB.
void RegisterDetection() {
  struct Size {
    const char* name;
    std::uint64_t bytes;
  };
  for (const Size& size : {Size{"4KB", 4096}, Size{"100GB", std::uint64_t{100} << 30}}) {
    const std::string path = benchDir + "/detect-" + size.name + ".txt";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) std::abort();
    const std::string chunk = view_bench::MakeLogChunk(4096, 5, true);
    std::fwrite(chunk.data(), 1, std::min<std::size_t>(chunk.size(), 4096), out);
    std::fclose(out);
    if (truncate(path.c_str(), static_cast<off_t>(size.bytes)) != 0) std::abort();  // the rest sparse
    benchmark::RegisterBenchmark((std::string("Detect/") + size.name).c_str(), [path](benchmark::State& state) {
      MappedFile file;
      if (!file.Open(path)) std::abort();
      for (auto _ : state) benchmark::DoNotOptimize(DetectEncoding(file));
    })->Unit(benchmark::kMicrosecond);
  }
}

// The mixed-script documents, read as UTF-8 and as Western: a key and the
// long line's End and first screen, for the ratio UTF-8 / Western.
void RegisterMixedScripts(const Document& doc) {
  for (const EncodingChoice as : {EncodingChoice::kUtf8, EncodingChoice::kWestern}) {
    const std::string encoding = as == EncodingChoice::kUtf8 ? "/utf8" : "/western";
    if (doc.unbroken) {
      for (const WORD request : {WORD{SB_BOTTOM}, WORD{SB_TOP}}) {
        const std::string name =
            std::string("LongLine/") + (request == SB_BOTTOM ? "End/" : "FirstScreen/") + doc.name + "/wrap/first" + encoding;
        benchmark::RegisterBenchmark(name.c_str(), [&doc, as, request](benchmark::State& state) {
          readAs = as;
          RunInLongLine(state, doc, request, request == SB_BOTTOM ? From::Top : From::LastPage, true);
        })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
      }
      continue;
    }
    for (const bool wrap : {false, true}) {
      const std::string tail = std::string("/") + doc.name + (wrap ? "/wrap" : "/nowrap") + encoding;
      auto add = [&](const std::string& name, Work work, WORD request) {
        benchmark::RegisterBenchmark(name.c_str(), [&doc, wrap, work, request, as](benchmark::State& state) {
          readAs = as;
          Run(state, doc, wrap, work, request);
        })->UseManualTime()->Unit(benchmark::kMicrosecond);
      };
      add("Layout" + tail, Work::Layout, 0);
      add("Paint" + tail, Work::Paint, 0);
      for (const Request& r : kRequests) add(std::string("ScrollAndPaint/") + r.name + tail, Work::RequestAndPaint, r.code);
      if (!wrap) {
        benchmark::RegisterBenchmark(("PageThrough" + tail).c_str(), [&doc, wrap, as](benchmark::State& state) {
          readAs = as;
          PageThrough(state, doc, wrap);
        })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
      }
    }
  }
}

void Register() {
  RegisterDetection();
  for (const Document& doc : documents) {
    if (doc.mixedScripts) {
      RegisterMixedScripts(doc);
      continue;
    }
    if (doc.unbroken) {
      // End without word wrap: the long line is one display line.
      const std::string name = std::string("Scroll/Bottom/") + doc.name + "/nowrap";
      benchmark::RegisterBenchmark(name.c_str(), [&doc](benchmark::State& state) {
        Run(state, doc, false, Work::Request, SB_BOTTOM);
      })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
      RegisterLongLine(doc);
      continue;
    }
    for (const bool wrap : {false, true}) {
      const std::string tail = std::string("/") + doc.name + (wrap ? "/wrap" : "/nowrap");
      auto add = [&](const std::string& name, Work work, WORD request) {
        benchmark::RegisterBenchmark(name.c_str(), [&doc, wrap, work, request](benchmark::State& state) {
          Run(state, doc, wrap, work, request);
        })->UseManualTime()->Unit(benchmark::kMicrosecond);
      };
      benchmark::RegisterBenchmark(("PageThrough" + tail).c_str(), [&doc, wrap](benchmark::State& state) {
        PageThrough(state, doc, wrap);
      })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
      add("Layout" + tail, Work::Layout, 0);
      add("Paint" + tail, Work::Paint, 0);
      for (const Request& r : kRequests) {
        add(std::string("Scroll/") + r.name + tail, Work::Request, r.code);
        add(std::string("ScrollAndPaint/") + r.name + tail, Work::RequestAndPaint, r.code);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  host::InstallLayer();
  InstallProgramResources();
  benchDir = view_bench::PrepareBenchEnvironment("view");
  for (Document& doc : documents) {
    doc.path = benchDir + "/" + doc.name + ".log";
    std::fprintf(stderr, "writing %s\n", doc.path.c_str());
    const bool written =
        doc.unbroken ? view_bench::WriteUnbrokenFile(doc.path, doc.size, doc.mixedScripts)
                     : view_bench::WriteLogFile(doc.path, doc.size, doc.mixedScripts);
    if (!written) std::abort();
  }

  MainWindow window;
  view = &window;
  window.RegisterWindowClass();
  window.Create();
  // A window of 30 rows at the font's height.
  window.Measure();
  const int height = kRows * window.lineHeight + window.bufferTop + window.bufferBottom;
  MoveWindow(window.hwnd, 0, 0, kWidth, height, FALSE);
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
