// The window system's share of one key press on the headless display: a
// posted message taken and dispatched, a key routed to the focus window, and
// a full-screen repaint composed into the screen at the handheld's 240 x 320
// and at 1080 x 1920. Painting fills the client area with one FillRect, so
// the figures are the window system's own cost, not the text output's.
#include <benchmark/benchmark.h>

#include "platform/gdi.h"
#include "platform/internal/headless_testing.h"
#include "platform/internal/winsys.h"
#include "platform/window.h"

namespace {

namespace ht = host::testing;

LRESULT FillProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, GetStockObject(GRAY_BRUSH));
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MainWindow(int width, int height) {
  ht::StartHeadless();
  ht::Reset();
  ht::ResizeScreenTo(width, height);
  ht::RunUntilIdle();
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &FillProc;
    wc.lpszClassName = u"BENCH";
    RegisterClassW(&wc);
    registered = true;
  }
  HWND hwnd = CreateWindowExW(0, u"BENCH", u"bench", WS_VISIBLE | WS_VSCROLL, 0, 0, width, height - 26, nullptr,
                              nullptr, nullptr, nullptr);
  ht::RunUntilIdle();
  return hwnd;
}

void BM_PostedMessageRoundTrip(benchmark::State& state) {
  HWND hwnd = MainWindow(240, 320);
  MSG msg;
  for (auto _ : state) {
    PostMessageW(hwnd, WM_USER, 0, 0);
    PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    DispatchMessageW(&msg);
  }
}
BENCHMARK(BM_PostedMessageRoundTrip);

void BM_KeyRoutedToTheFocus(benchmark::State& state) {
  MainWindow(240, 320);
  MSG msg;
  for (auto _ : state) {
    ht::KeyDown(VK_NEXT);
    PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}
BENCHMARK(BM_KeyRoutedToTheFocus);

// InvalidateRect, WM_PAINT, the fill, and the composition of the dirty area.
void BM_FullRepaintComposed(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  HWND hwnd = MainWindow(width, height);
  for (auto _ : state) {
    InvalidateRect(hwnd, nullptr, FALSE);
    ht::RunUntilIdle();
    benchmark::DoNotOptimize(host::ScreenSurface().pixels.data());
  }
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(width) * height, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FullRepaintComposed)->Args({240, 320})->Args({1080, 1920});

}  // namespace
