// Device contexts of windows on the headless display: the paint record of a
// window (what `dump` reports as rows and font), drawing through GetDC into
// the client area only, the whole-window context, and the screen context
// that the options panel measures and enumerates fonts with.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/internal/headless_testing.h"
#include "platform/internal/winsys.h"
#include "platform/window.h"
#include "tests/gdi/gdi_test_support.h"
#include "tests/support/json_value.h"

namespace {

namespace ht = host::testing;

struct Out {
  int x, y;
  std::u16string text;
};

// What the test window's WM_PAINT does.
struct PaintScript {
  // Owned by the script: TearDown deletes it once the windows are gone.
  HFONT font = nullptr;          // selected for the paint (and put back after)
  std::vector<Out> outs;         // drawn one character per call, as the viewer does
  COLORREF back = RGB(255, 255, 255);
  // Counts finished paints, so a test can tell that its script really ran.
  int paints = 0;
} script;

// All test windows share this procedure and the one global script, so a parent and its child both
// draw the same text, each in its own client area.
LRESULT TestWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  // Selected before the loop because both measuring and drawing use the context's current font.
  HGDIOBJ old = script.font ? SelectObject(dc, script.font) : nullptr;
  SetBkColor(dc, script.back);
  for (const Out& out : script.outs) {
    int x = out.x;
    for (char16_t c : out.text) {
      SIZE s{};
      GetTextExtentExPointW(dc, &c, 1, 0, nullptr, nullptr, &s);
      ExtTextOutW(dc, x, out.y, ETO_OPAQUE, nullptr, &c, 1, nullptr);
      // The next cell starts where this one ends, so the separate calls form one unbroken run.
      x += s.cx;
    }
  }
  // Has to come before EndPaint, after which the context is no longer ours to use.
  if (old) SelectObject(dc, old);
  EndPaint(hwnd, &ps);
  ++script.paints;
  return 0;
}

class WindowDc : public ::testing::Test {
 protected:
  void SetUp() override {
    ht::StartHeadless();
    ht::Reset();
    // The class is registered once for the whole process, since registering the same name again
    // would fail. The flag is set only after success.
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = &TestWindowProc;
      wc.hbrBackground = GetStockObject(WHITE_BRUSH);
      wc.lpszClassName = u"GDI_TEST_WINDOW";
      ASSERT_NE(RegisterClassW(&wc), 0);
      registered = true;
    }
    // Drops the previous test's font handle, which its TearDown has already deleted.
    script = PaintScript{};
  }
  void TearDown() override {
    // Windows go first, so no paint can still use the font when it is deleted below.
    for (HWND h : windows_) DestroyWindow(h);
    ht::Reset();
    if (script.font) DeleteObject(script.font);
  }

  HWND Make(int x, int y, int w, int h, DWORD style = 0, HWND parent = nullptr) {
    HWND hwnd = CreateWindowExW(0, u"GDI_TEST_WINDOW", u"gdi test", WS_VISIBLE | style, x, y, w, h, parent, nullptr,
                                nullptr, nullptr);
    EXPECT_NE(hwnd, nullptr);
    // Only top-level windows are kept for TearDown; a child is destroyed along with its parent.
    if (!parent) windows_.push_back(hwnd);
    return hwnd;
  }

  // Marks the whole client area as invalid and runs the message loop until it is idle, so the
  // paint is finished when this returns.
  void Repaint(HWND hwnd) {
    InvalidateRect(hwnd, nullptr, FALSE);
    ASSERT_TRUE(ht::RunUntilIdle());
  }

  std::vector<HWND> windows_;
};

TEST_F(WindowDc, LastPaintKeepsTheRowsAndTheFontOfTheLatestPaint) {
  script.font = gdi_test::MakeFont(u"Tahoma", 12);
  HWND hwnd = Make(0, 0, 240, 200);
  TEXTMETRICW tm{};
  std::array<int, 256> widths{};
  {
    HDC dc = GetDC(hwnd);
    ASSERT_NE(dc, nullptr);
    HGDIOBJ old = SelectObject(dc, script.font);
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    for (int c = 0; c < 256; ++c) {
      char16_t ch = static_cast<char16_t>(c);
      SIZE s{};
      ASSERT_TRUE(GetTextExtentExPointW(dc, &ch, 1, 0, nullptr, nullptr, &s));
      widths[c] = s.cx;
    }
    SelectObject(dc, old);
    EXPECT_EQ(ReleaseDC(hwnd, dc), 1);
  }

  const int row = tm.tmHeight;
  script.outs = {{1, 1 + row, u"second row"}, {1, 1, u"first "}, {1 + 40, 1, u"tail"}};
  Repaint(hwnd);
  ASSERT_GT(script.paints, 0);
  std::vector<host::PaintedRow> rows = host::LastPaintRows(hwnd);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].y, 1);
  EXPECT_EQ(rows[0].x, 1);
  EXPECT_EQ(rows[0].text.substr(0, 6), "first ");
  EXPECT_EQ(rows[0].text.substr(rows[0].text.size() - 4), "tail");
  EXPECT_EQ(rows[1].y, 1 + row);
  EXPECT_EQ(rows[1].text, "second row");
  host::FontReport font = host::LastPaintFont(hwnd);
  ASSERT_TRUE(font.valid);
  EXPECT_EQ(font.face, "Tahoma");
  EXPECT_EQ(font.height, tm.tmHeight);
  EXPECT_EQ(font.widths, widths);

  // What `dump` shows is this record: the window is the program's main one.
  ASSERT_EQ(host::ProgramMainWindow(), hwnd);
  viewer_test::Json dump = viewer_test::Json::parse(ht::DumpJson());
  ASSERT_EQ(dump["rows"].size(), 2u);
  EXPECT_EQ(dump["rows"][1]["text"], "second row");
  EXPECT_EQ(dump["rows"][1]["y"], 1 + row);
  EXPECT_EQ(dump["font"]["face"], "Tahoma");
  EXPECT_EQ(dump["font"]["height"], tm.tmHeight);
  EXPECT_EQ(dump["font"]["widths"].get<std::vector<int>>(), std::vector<int>(widths.begin(), widths.end()));

  // A paint without text empties the rows but keeps the font.
  script.outs.clear();
  Repaint(hwnd);
  EXPECT_TRUE(host::LastPaintRows(hwnd).empty());
  EXPECT_TRUE(host::LastPaintFont(hwnd).valid);
  EXPECT_EQ(host::LastPaintFont(hwnd).face, "Tahoma");

  DestroyWindow(hwnd);
  windows_.clear();
  EXPECT_TRUE(host::LastPaintRows(hwnd).empty());
  EXPECT_FALSE(host::LastPaintFont(hwnd).valid) << "a destroyed window's record is forgotten";
}

TEST_F(WindowDc, PaintedCellsReachTheScreenInsideTheClientOnly) {
  script.font = gdi_test::MakeFont(u"DejaVu Sans Mono", 12);
  script.back = RGB(255, 0, 0);
  HWND parent = Make(10, 20, 200, 150);
  HWND child = Make(30, 40, 50, 30, WS_CHILD, parent);
  // The child is 50 wide, so only columns 45 to 49 of the run are visible. If the parent paints
  // the same script, its text lies at its own y = 5, well above the child.
  script.outs = {{45, 5, u"XXXXXXXX"}};  // starts inside the child, runs past its right edge
  Repaint(child);
  POINT origin{0, 0};
  ASSERT_TRUE(ClientToScreen(child, &origin));
  // Inside the child: the red cells; right of it: the parent's pixels.
  EXPECT_EQ(ht::ScreenPixel(origin.x + 47, origin.y + 6) & 0xFFFFFF, 0xFF0000u);
  EXPECT_NE(ht::ScreenPixel(origin.x + 52, origin.y + 6) & 0xFFFFFF, 0xFF0000u);

  // GetDC draws into the client area too, clipped to it.
  HDC dc = GetDC(child);
  ASSERT_NE(dc, nullptr);
  // Reaches past the client area on each side, so that only the context's clip can stop the fill.
  RECT all{-100, -100, 1000, 1000};
  EXPECT_EQ(FillRect(dc, &all, GetStockObject(BLACK_BRUSH)), 1);
  // A refused release leaves the context valid, so the correct release after it still succeeds.
  EXPECT_EQ(ReleaseDC(parent, dc), 0) << "released for the wrong window";
  EXPECT_EQ(ReleaseDC(child, dc), 1);
  EXPECT_EQ(ReleaseDC(child, dc), 0) << "released twice";
  EXPECT_EQ(ht::ScreenPixel(origin.x + 1, origin.y + 1) & 0xFFFFFF, 0u);
  // The last pixel of the 50 by 30 client area. The three checks after it look one pixel beyond
  // its right, left and bottom edges.
  EXPECT_EQ(ht::ScreenPixel(origin.x + 49, origin.y + 29) & 0xFFFFFF, 0u);
  EXPECT_NE(ht::ScreenPixel(origin.x + 50, origin.y + 10) & 0xFFFFFF, 0u);
  EXPECT_NE(ht::ScreenPixel(origin.x - 1, origin.y + 10) & 0xFFFFFF, 0u);
  EXPECT_NE(ht::ScreenPixel(origin.x + 10, origin.y + 30) & 0xFFFFFF, 0u);
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(&all)), nullptr) << "not a window";
}

TEST_F(WindowDc, WindowContextCoversTheScrollBarAndTheClientContextDoesNot) {
  HWND hwnd = Make(0, 0, 200, 120, WS_VSCROLL);
  RECT client{};
  ASSERT_TRUE(GetClientRect(hwnd, &client));
  ASSERT_LT(client.right, 200) << "the bar takes room";
  HDC clientDc = GetDC(hwnd);
  HDC windowDc = host::CreateWindowDC(hwnd);
  ASSERT_NE(clientDc, nullptr);
  ASSERT_NE(windowDc, nullptr);
  // These refer into the contexts themselves, so they must be read before the contexts are
  // released.
  const RECT& clientClip = host::gdi::ContextFromHandle(clientDc)->clip;
  const RECT& windowClip = host::gdi::ContextFromHandle(windowDc)->clip;
  // Sizes are compared, not edges, so the window's position does not matter.
  EXPECT_EQ(clientClip.right - clientClip.left, client.right);
  EXPECT_EQ(windowClip.right - windowClip.left, 200);
  EXPECT_EQ(windowClip.bottom - windowClip.top, 120);
  EXPECT_EQ(ReleaseDC(hwnd, clientDc), 1);
  EXPECT_EQ(ReleaseDC(hwnd, windowDc), 1);
}

struct Families {
  std::set<std::u16string> names;
  int calls = 0;
};

// Called once for each font; param carries the Families to fill. Returning nonzero keeps the
// enumeration going, 0 would end it.
int Collect(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM param) {
  auto* f = reinterpret_cast<Families*>(param);
  f->names.insert(lf->lfFaceName);
  ++f->calls;
  return 1;
}

TEST_F(WindowDc, ScreenContextMeasuresAndEnumeratesFonts) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  Families families;
  EnumFontFamiliesW(screen, nullptr, &Collect, reinterpret_cast<LPARAM>(&families));
  // Equal counts mean that no family name was passed twice.
  EXPECT_EQ(families.calls, static_cast<int>(families.names.size()));
  EXPECT_EQ(families.names.count(u"DejaVu Sans"), 1u);
  HFONT font = gdi_test::MakeFont(u"DejaVu Serif", 14);
  HGDIOBJ old = SelectObject(screen, font);
  TEXTMETRICW tm{};
  EXPECT_TRUE(GetTextMetricsW(screen, &tm));
  EXPECT_NEAR(tm.tmHeight, 14, 1);
  // The font is taken out of the context before it is deleted, and the context is released last.
  SelectObject(screen, old);
  DeleteObject(font);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

}  // namespace
