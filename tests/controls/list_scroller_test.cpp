// The scrolling the layer's list windows share (popup lists, the Open
// dialog's list): the bar's codes and the wheel move the top row within
// range and the bar shows where the list stands, dragging the thumb moves
// the list with it, a row is scrolled into view as little as needed, a new
// set of rows starts at the first, and a list that holds all its rows never
// moves. The scroller runs on a test window with a bar of its own, so what
// reaches it are the messages the bar and the wheel really send.
#include <gtest/gtest.h>

#include <vector>

#include "platform/controls/list_scroller.h"
#include "platform/scrollbar.h"
#include "tests/controls/controls_fixture.h"

namespace controls_test {
namespace {

namespace headless = host::testing;

constexpr int kRows = 20;
constexpr int kVisible = 5;
constexpr int kLastTop = kRows - kVisible;

WPARAM Wheel(int delta) { return MAKEWPARAM(0, static_cast<WORD>(static_cast<SHORT>(delta))); }
WPARAM Bar(WORD code) { return MAKEWPARAM(code, 0); }

class ListScrollerTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    MakeOwner(WS_VISIBLE | WS_VSCROLL);
    SetMessageHook([this](HWND, UINT message, WPARAM wParam, LPARAM) {
      if (message == WM_VSCROLL || message == WM_MOUSEWHEEL) {
        EXPECT_TRUE(scroller_.HandleScrollMessage(message, wParam));
      }
    });
    RECT client{};
    GetClientRect(owner_, &client);
    scroller_.SetWindow(owner_);
    scroller_.SetRowHeight((client.bottom - 2 * host::kListFrame) / kVisible);
    scroller_.SetScrolls(true);
    scroller_.Reset(kRows);
    ASSERT_EQ(scroller_.VisibleRows(), kVisible);
    headless::RunUntilIdle();
  }

  SCROLLINFO BarInfo() const {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    EXPECT_TRUE(GetScrollInfo(owner_, SB_VERT, &info));
    return info;
  }
  // Checks that the list and its bar both stand at top.
  void ExpectAt(int top) const {
    EXPECT_EQ(scroller_.top(), top);
    SCROLLINFO info = BarInfo();
    EXPECT_EQ(info.nPos, top) << "the bar shows the top row";
    EXPECT_EQ(info.nMin, 0);
    EXPECT_EQ(info.nMax, kRows - 1);
    EXPECT_EQ(info.nPage, static_cast<UINT>(kVisible));
  }

  host::ListScroller scroller_;
};

TEST_F(ListScrollerTest, BarCodesAndTheWheelMoveTheTopWithinRange) {
  struct Case {
    const char* what;
    int from;
    UINT message;
    WPARAM wParam;
    int expected;
  } cases[] = {
      {"line down", 0, WM_VSCROLL, Bar(SB_LINEDOWN), 1},
      {"line up", 7, WM_VSCROLL, Bar(SB_LINEUP), 6},
      {"line up at the first row", 0, WM_VSCROLL, Bar(SB_LINEUP), 0},
      {"line down at the last page", kLastTop, WM_VSCROLL, Bar(SB_LINEDOWN), kLastTop},
      {"page down", 3, WM_VSCROLL, Bar(SB_PAGEDOWN), 3 + kVisible},
      {"page down near the end", 12, WM_VSCROLL, Bar(SB_PAGEDOWN), kLastTop},
      {"page up", 12, WM_VSCROLL, Bar(SB_PAGEUP), 12 - kVisible},
      {"page up near the start", 3, WM_VSCROLL, Bar(SB_PAGEUP), 0},
      {"to the top", 9, WM_VSCROLL, Bar(SB_TOP), 0},
      {"to the bottom", 2, WM_VSCROLL, Bar(SB_BOTTOM), kLastTop},
      {"end of a scroll", 6, WM_VSCROLL, Bar(SB_ENDSCROLL), 6},
      {"thumb position without a drag", 6, WM_VSCROLL, Bar(SB_THUMBPOSITION), 6},
      {"wheel a notch up", 10, WM_MOUSEWHEEL, Wheel(WHEEL_DELTA), 7},
      {"wheel a notch down", 10, WM_MOUSEWHEEL, Wheel(-WHEEL_DELTA), 13},
      {"wheel two notches down, kept in range", 10, WM_MOUSEWHEEL, Wheel(-2 * WHEEL_DELTA), kLastTop},
      {"wheel four notches up, kept in range", 10, WM_MOUSEWHEEL, Wheel(4 * WHEEL_DELTA), 0},
      {"wheel part of a notch up", 10, WM_MOUSEWHEEL, Wheel(40), 9},
      {"wheel part of a notch down", 10, WM_MOUSEWHEEL, Wheel(-40), 11},
      {"wheel turned no distance", 10, WM_MOUSEWHEEL, Wheel(0), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scroller_.ScrollTo(c.from);
    ASSERT_EQ(scroller_.top(), c.from);
    SendMessageW(owner_, c.message, c.wParam, 0);
    ExpectAt(c.expected);
  }
}

TEST_F(ListScrollerTest, OtherMessagesAreLeftToTheWindow) {
  scroller_.ScrollTo(4);
  for (UINT message : {WM_KEYDOWN, WM_LBUTTONDOWN, WM_PAINT}) {
    EXPECT_FALSE(scroller_.HandleScrollMessage(message, Bar(SB_BOTTOM)));
  }
  ExpectAt(4);
}

TEST_F(ListScrollerTest, DraggingTheThumbMovesTheList) {
  RECT bar = BarOnScreen(owner_);
  int x = (bar.left + bar.right) / 2;
  struct Case {
    const char* what;
    int to;  // screen y the thumb is dragged to
    int expected;
  } cases[] = {
      {"far below the bar", bar.bottom + 80, kLastTop},
      {"far above the bar", bar.top - 80, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    headless::RunUntilIdle();
    int thumb = ThumbMiddleOnScreen(owner_);
    ASSERT_GT(thumb, 0);
    headless::MouseDown(x, thumb);
    headless::RunUntilIdle();
    headless::MouseMove(x, c.to);
    headless::RunUntilIdle();
    EXPECT_EQ(scroller_.top(), c.expected) << "the list follows the thumb while it is dragged";
    headless::MouseUp(x, c.to);
    headless::RunUntilIdle();
    ExpectAt(c.expected);
  }
}

TEST_F(ListScrollerTest, ARowIsScrolledIntoViewAsLittleAsNeeded) {
  struct Case {
    int row;
    int expected;  // top, from top 5
  } cases[] = {
      {2, 2}, {4, 4}, {5, 5}, {9, 5}, {10, 6}, {kRows - 1, kLastTop}, {-1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    scroller_.ScrollTo(5);
    scroller_.EnsureVisible(c.row);
    ExpectAt(c.expected);
  }
}

TEST_F(ListScrollerTest, NewRowsStartAtTheFirstAndAShortListStaysThere) {
  scroller_.ScrollTo(10);
  scroller_.Reset(3);
  EXPECT_EQ(scroller_.top(), 0);
  SCROLLINFO info = BarInfo();
  EXPECT_EQ(info.nPos, 0);
  EXPECT_EQ(info.nMax, 2);
  for (WORD code : {SB_BOTTOM, SB_PAGEDOWN, SB_LINEDOWN}) {
    SendMessageW(owner_, WM_VSCROLL, Bar(code), 0);
    EXPECT_EQ(scroller_.top(), 0) << code;
  }
  scroller_.Reset(0);
  EXPECT_EQ(scroller_.top(), 0);
  EXPECT_EQ(BarInfo().nMax, 0) << "an empty list keeps a valid range";
}

TEST_F(ListScrollerTest, AListWithoutABarNeverMoves) {
  scroller_.SetScrolls(false);
  scroller_.Reset(kRows);
  struct Case {
    UINT message;
    WPARAM wParam;
  } cases[] = {
      {WM_VSCROLL, Bar(SB_BOTTOM)},
      {WM_VSCROLL, Bar(SB_PAGEDOWN)},
      {WM_VSCROLL, Bar(SB_LINEDOWN)},
      {WM_MOUSEWHEEL, Wheel(-WHEEL_DELTA)},
  };
  for (const Case& c : cases) {
    SendMessageW(owner_, c.message, c.wParam, 0);
    EXPECT_EQ(scroller_.top(), 0);
  }
  scroller_.EnsureVisible(kRows - 1);
  scroller_.ScrollTo(kLastTop);
  EXPECT_EQ(scroller_.top(), 0);
}

}  // namespace
}  // namespace controls_test
