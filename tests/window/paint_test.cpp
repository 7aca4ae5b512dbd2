// Surfaces and composition: every window keeps its own pixels, the screen
// shows them in z-order clipped to their parents, moves and hides uncover
// what lies below, and a screenshot writes what the screen shows.
#include <map>

#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "platform/internal/winsys.h"
#include "platform/scrollbar.h"
#include "tests/support/viewer_harness.h"
#include "tests/window/window_test_support.h"

namespace window_test {
namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kGreen = 0x00FF00;

class Composition : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Each window paints its whole client area in its colour.
    SetHandler([this](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT* result) {
      auto it = colors_.find(hwnd);
      if (message != WM_PAINT || it == colors_.end()) return false;
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT client{};
      GetClientRect(hwnd, &client);
      COLORREF c = RGB((it->second >> 16) & 0xFF, (it->second >> 8) & 0xFF, it->second & 0xFF);
      HBRUSH brush = CreateSolidBrush(c);
      FillRect(dc, &client, brush);
      DeleteObject(brush);
      EndPaint(hwnd, &ps);
      *result = 0;
      return true;
    });
  }

  HWND Painted(std::uint32_t color, DWORD style, int x, int y, int w, int h, HWND parent = nullptr) {
    HWND hwnd = MakeWindow(style, x, y, w, h, parent);
    colors_[hwnd] = color;
    return hwnd;
  }

  std::map<HWND, std::uint32_t> colors_;
};

TEST_F(Composition, ChildrenShowOverTheirParentClippedToItsClientArea) {
  HWND parent = Painted(kRed, WS_VISIBLE, 10, 10, 100, 100);
  HWND child = Painted(kBlue, WS_CHILD | WS_VISIBLE, 50, 50, 100, 100, parent);
  HWND sibling = Painted(kGreen, WS_CHILD | WS_VISIBLE, 70, 70, 10, 10, parent);
  ASSERT_TRUE(ht::RunUntilIdle());
  struct Probe {
    int x, y;
    std::uint32_t expected;
  } probes[] = {
      {9, 9, kWhite},      // outside every window
      {10, 10, kRed},      // the parent
      {59, 59, kRed},
      {60, 60, kBlue},     // the child
      {109, 109, kBlue},   // the child's last pixel inside the parent
      {110, 110, kWhite},  // the rest of the child is clipped away
      {85, 85, kGreen},    // the later sibling lies on top
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(ht::ScreenPixel(p.x, p.y), p.expected) << p.x << "," << p.y;
  }
  // Painting the parent again does not touch its children's pixels.
  InvalidateRect(parent, nullptr, FALSE);
  ASSERT_TRUE(ht::RunUntilIdle());
  EXPECT_EQ(ht::ScreenPixel(60, 60), kBlue);
  EXPECT_EQ(ht::ScreenPixel(85, 85), kGreen);
  (void)child;
  (void)sibling;
}

TEST_F(Composition, HidingMovingAndDestroyingUncoverWhatLiesBelow) {
  HWND below = Painted(kRed, WS_VISIBLE, 0, 0, 100, 100);
  HWND above = Painted(kBlue, WS_VISIBLE, 20, 20, 30, 30);
  ASSERT_TRUE(ht::RunUntilIdle());
  EXPECT_EQ(ht::ScreenPixel(25, 25), kBlue);
  ShowWindow(above, SW_HIDE);
  EXPECT_EQ(ht::ScreenPixel(25, 25), kRed);
  ShowWindow(above, SW_SHOW);
  ASSERT_TRUE(ht::RunUntilIdle());
  EXPECT_EQ(ht::ScreenPixel(25, 25), kBlue);
  MoveWindow(above, 150, 150, 30, 30, TRUE);
  ASSERT_TRUE(ht::RunUntilIdle());
  EXPECT_EQ(ht::ScreenPixel(25, 25), kRed);
  EXPECT_EQ(ht::ScreenPixel(155, 155), kBlue) << "a moved window keeps its pixels";
  DestroyWindow(below);
  EXPECT_EQ(ht::ScreenPixel(25, 25), kWhite);
}

TEST_F(Composition, ARedrawClassRepaintsAllOfAResizedWindowOtherClassesOnlyTheNewParts) {
  struct Case {
    bool redraw;
    RECT expectedPaint;
  } cases[] = {{true, {0, 0, 60, 50}}, {false, {0, 0, 60, 50}}};
  // Growing right and down: the plain class gets the new strips, whose
  // bounding rectangle is the whole window; shrinking is where they differ.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redraw ? "redraw class" : "plain class");
    HWND hwnd = MakeWindow(WS_VISIBLE, 0, 0, 40, 40, nullptr, c.redraw);
    ASSERT_TRUE(ht::RunUntilIdle());
    MoveWindow(hwnd, 0, 0, 60, 50, TRUE);
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    EXPECT_EQ((std::vector<LONG>{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom}),
              (std::vector<LONG>{c.expectedPaint.left, c.expectedPaint.top, c.expectedPaint.right,
                                 c.expectedPaint.bottom}));
    MoveWindow(hwnd, 0, 0, 30, 50, TRUE);
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    if (c.redraw) {
      EXPECT_EQ(ps.rcPaint.right, 30) << "a narrower window of a redraw class is painted whole";
    } else {
      EXPECT_EQ(ps.rcPaint.right, 0) << "shrinking exposes nothing";
    }
    DestroyWindow(hwnd);
  }
}

TEST_F(Composition, TheScrollBarIsDrawnInTheNonClientPart) {
  HWND view = Painted(kRed, WS_VISIBLE | WS_VSCROLL, 0, 0, 100, 100);
  SCROLLINFO si{28, SIF_RANGE | SIF_POS, 0, 50, 0, 10, 0};
  SetScrollInfo(view, SB_VERT, &si, TRUE);
  ASSERT_TRUE(ht::RunUntilIdle());
  EXPECT_EQ(ht::ScreenPixel(100 - host::kScrollBarWidth - 1, 50), kRed) << "the client area ends at the bar";
  bool barDrawn = false;
  for (int y = 0; y < 100; ++y) {
    for (int x = 100 - host::kScrollBarWidth; x < 100; ++x) {
      std::uint32_t p = ht::ScreenPixel(x, y);
      EXPECT_NE(p, kRed) << "the client's paint reaches into the bar at " << x << "," << y;
      if (p != kWhite) barDrawn = true;
    }
  }
  EXPECT_TRUE(barDrawn);
  EXPECT_FALSE(Messages(view, WM_NCPAINT).empty());
}

TEST_F(Composition, AScreenshotHoldsTheComposedScreen) {
  Painted(kRed, WS_VISIBLE, 0, 0, 120, 100);
  Painted(kBlue, WS_VISIBLE, 100, 80, 40, 40);
  ASSERT_TRUE(ht::RunUntilIdle());
  TempDir dir;
  std::string path = dir.Path() + "/screen.png";
  ht::FeedScript("screenshot " + path + "\n");
  // The command runs when the loop waits; the script's end then closes the
  // main window, which ends this loop.
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  viewer_test::Image image;
  ASSERT_TRUE(viewer_test::ReadPng(path, &image));
  EXPECT_EQ(image.width, 240);
  EXPECT_EQ(image.height, 320);
  EXPECT_EQ(image.At(0, 0), kRed);
  EXPECT_EQ(image.At(110, 90), kBlue);
  EXPECT_EQ(image.At(200, 200), kWhite);
}

}  // namespace
}  // namespace window_test
