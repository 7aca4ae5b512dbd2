// Text output of the gdi service at the rate the viewer paints: one
// ExtTextOutW per character (ETO_OPAQUE, glyph cached), and whole screens of
// 12-pixel text drawn character by character at the handheld's 240 x 320 and
// at 1080 x 1920. The fonts are the test configuration's DejaVu faces, so the
// figures do not depend on what the machine has installed.
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/gdi.h"
#include "platform/gdi/gdi_core.h"
#include "platform/internal/surface.h"

namespace {

RECT changedArea{};

// Stands in for the window system: keeps the union of changed rectangles.
void NoteChange(HWND, const RECT& r) {
  changedArea.left = std::min(changedArea.left, r.left);
  changedArea.top = std::min(changedArea.top, r.top);
  changedArea.right = std::max(changedArea.right, r.right);
  changedArea.bottom = std::max(changedArea.bottom, r.bottom);
}

struct Screen {
  host::Surface surface;
  HDC dc = nullptr;
  HFONT font = nullptr;
  int widths[256] = {};
  int lineHeight = 0;

  Screen(int w, int h, BYTE quality) {
    surface.Resize(w, h);
    dc = host::gdi::CreateContext(&surface, POINT{0, 0}, RECT{0, 0, w, h}, nullptr, &NoteChange, true);
    LOGFONTW lf{};
    lf.lfHeight = 12;
    lf.lfWeight = 500;
    lf.lfQuality = quality;
    std::u16string face = u"Tahoma";
    face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    font = CreateFontIndirectW(&lf);
    SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    lineHeight = tm.tmHeight;
    for (int c = 0; c < 256; ++c) {
      char16_t ch = static_cast<char16_t>(c);
      SIZE s{};
      GetTextExtentExPointW(dc, &ch, 1, 0, nullptr, nullptr, &s);
      widths[c] = s.cx;
    }
  }
  ~Screen() {
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    host::gdi::DestroyContext(dc);
    DeleteObject(font);
  }

  // Fills the screen with log-like text as the viewer's paint loop does;
  // returns the characters drawn.
  long PaintOnce() {
    static const std::string line =
        "2024-05-01 12:00:03.117 INFO  [worker-7] request id=4f2a9c done in 12.5 ms, status=200 bytes=18234 ";
    long drawn = 0;
    auto* context = host::gdi::ContextFromHandle(dc);
    context->recorded.clear();
    for (int y = 0, row = 0; y < surface.height; y += lineHeight, ++row) {
      int x = 1;
      for (std::size_t i = row % 17; x < surface.width; i = (i + 1) % line.size()) {
        char16_t ch = static_cast<unsigned char>(line[i]);
        ExtTextOutW(dc, x, y, ETO_OPAQUE, nullptr, &ch, 1, nullptr);
        x += widths[ch];
        ++drawn;
      }
    }
    return drawn;
  }
};

void BM_ExtTextOutOneCachedChar(benchmark::State& state) {
  Screen screen(240, 320, static_cast<BYTE>(state.range(0)));
  char16_t ch = u'g';
  ExtTextOutW(screen.dc, 10, 10, ETO_OPAQUE, nullptr, &ch, 1, nullptr);
  host::gdi::ContextFromHandle(screen.dc)->recording = false;
  for (auto _ : state) {
    ExtTextOutW(screen.dc, 10, 10, ETO_OPAQUE, nullptr, &ch, 1, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExtTextOutOneCachedChar)->ArgName("quality")->Arg(DEFAULT_QUALITY)->Arg(NONANTIALIASED_QUALITY);

void BM_PaintScreenOfText(benchmark::State& state) {
  Screen screen(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                static_cast<BYTE>(state.range(2)));
  screen.PaintOnce();  // every glyph in the cache
  long chars = 0;
  for (auto _ : state) {
    chars += screen.PaintOnce();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(chars);
  state.counters["chars_per_screen"] = static_cast<double>(chars) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PaintScreenOfText)
    ->ArgNames({"w", "h", "quality"})
    ->Args({240, 320, DEFAULT_QUALITY})
    ->Args({240, 320, NONANTIALIASED_QUALITY})
    ->Args({1080, 1920, DEFAULT_QUALITY})
    ->Args({1080, 1920, NONANTIALIASED_QUALITY})
    ->Unit(benchmark::kMicrosecond);

// What the viewer does after each option change: delete the font, create it
// again and measure the 256 byte values.
void BM_RecreateAndMeasureFont(benchmark::State& state) {
  host::Surface surface;
  surface.Resize(16, 16);
  HDC dc = host::gdi::CreateContext(&surface, POINT{0, 0}, RECT{0, 0, 16, 16}, nullptr, nullptr, false);
  LOGFONTW lf{};
  lf.lfHeight = 12;
  lf.lfWeight = 500;
  std::u16string(u"Tahoma").copy(lf.lfFaceName, LF_FACESIZE - 1);
  for (auto _ : state) {
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    long sum = 0;
    for (int c = 0; c < 256; ++c) {
      char16_t ch = static_cast<char16_t>(c);
      SIZE s{};
      GetTextExtentExPointW(dc, &ch, 1, 0, nullptr, nullptr, &s);
      sum += s.cx;
    }
    benchmark::DoNotOptimize(sum);
    SelectObject(dc, old);
    DeleteObject(font);
  }
  host::gdi::DestroyContext(dc);
}
BENCHMARK(BM_RecreateAndMeasureFont)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("FONTCONFIG_FILE", NIMBREL_TEST_FONT_CONFIG, 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
