// The WS_VSCROLL bar of a window: range and position as unsigned 32-bit
// values, presses on its parts turned into WM_VSCROLL codes, the thumb drag
// with its track position, repeat while an arrow is held, and drawing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/internal/controls_internal.h"
#include "platform/internal/winsys.h"
#include "platform/menu.h"
#include "platform/scrollbar.h"
#include "tests/controls/controls_fixture.h"

namespace controls_test {
namespace {

using host::testing::MouseDown;
using host::testing::MouseMove;
using host::testing::MouseUp;
using host::testing::RunUntilIdle;

// SCROLLINFO holds int fields, so 2^31 is passed as its bit pattern, which reads as a negative
// int. The bar must treat it as unsigned.
constexpr int k2GiB = static_cast<int>(0x80000000u);

// One WM_VSCROLL as the window saw it. The message carries only 16 bits of position in its high
// word, so the full 32-bit value is stored beside it.
struct Scroll {
  WORD code;
  WORD high;
  std::uint32_t trackPos;  // GetScrollInfo SIF_TRACKPOS while the message is handled
  // Lets whole vectors of records be compared, which checks codes, values, order and count at
  // once.
  bool operator==(const Scroll&) const = default;
};

// Records each WM_VSCROLL the owner receives but never sets a new position in response. The
// position therefore stays where SetRange put it, and whatever moves during a drag is the bar's
// own doing.
class ScrollBarTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    MakeOwner(WS_VISIBLE | WS_VSCROLL);
    SetMessageHook([this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
      if (message != WM_VSCROLL) return;
      EXPECT_EQ(lParam, 0);
      // The track position has to be read while the message is being handled, since it falls back
      // to the plain position once the drag is over.
      SCROLLINFO info{};
      // SCROLLINFO is seven 4-byte fields, 28 bytes in all.
      info.cbSize = 28;
      info.fMask = SIF_TRACKPOS;
      EXPECT_TRUE(GetScrollInfo(hwnd, SB_VERT, &info));
      scrolls_.push_back(Scroll{LOWORD(wParam), HIWORD(wParam), static_cast<std::uint32_t>(info.nTrackPos)});
    });
    // Measured once, after the owner exists; the tests aim all their presses relative to this
    // rectangle.
    bar_ = BarOnScreen(owner_);
    ASSERT_EQ(bar_.right - bar_.left, host::kScrollBarWidth);
    ASSERT_GT(bar_.bottom - bar_.top, 100);
  }

  // Sets range, page and position in one call, so the position is clamped against the new range
  // and not the old one. Pending messages are run before returning, so the thumb can be measured
  // right afterwards.
  void SetRange(int max, int pos, UINT page = 0) {
    SCROLLINFO info{};
    info.cbSize = 28;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = max;
    info.nPage = page;
    info.nPos = pos;
    SetScrollInfo(owner_, SB_VERT, &info, TRUE);
    RunUntilIdle();
  }
  int MidX() const { return (bar_.left + bar_.right) / 2; }
  int ThumbMiddle() const { return ThumbMiddleOnScreen(owner_); }

  RECT bar_{};
  std::vector<Scroll> scrolls_;
};

TEST_F(ScrollBarTest, RangeAndPositionKeepTheirBitPatterns) {
  struct Case {
    int max;
    int pos;
    int expectedPos;
  } cases[] = {
      {1089, 500, 500},
      {1089, 5000, 1089},
      {k2GiB, 0x7FFFFFFF, 0x7FFFFFFF},
      {k2GiB, k2GiB, k2GiB},
      {k2GiB, static_cast<int>(0x90000000u), k2GiB},  // above the end, not "negative"
      {k2GiB, -1, k2GiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.max << " " << c.pos);
    SCROLLINFO set{};
    set.cbSize = 28;
    set.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    set.nMax = c.max;
    set.nPos = c.pos;
    // SetScrollInfo returns the position after clamping: 5000 in a range ending at 1089 gives
    // 1089. As unsigned, -1 is 0xFFFFFFFF and lies above 2^31, so it ends at the maximum and not
    // at 0.
    EXPECT_EQ(SetScrollInfo(owner_, SB_VERT, &set, TRUE), c.expectedPos);
    SCROLLINFO got{};
    got.cbSize = 28;
    got.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(owner_, SB_VERT, &got));
    EXPECT_EQ(got.nMin, 0);
    EXPECT_EQ(got.nMax, c.max);
    EXPECT_EQ(got.nPage, 0u);
    EXPECT_EQ(got.nPos, c.expectedPos);
    EXPECT_EQ(got.nTrackPos, c.expectedPos) << "no drag: the track position is the position";
    host::ScrollBarReport report = host::ScrollBarState(owner_);
    EXPECT_TRUE(report.shown);
    EXPECT_EQ(report.max, c.max);
    EXPECT_EQ(report.pos, c.expectedPos);
  }
  // The last case left the maximum at 2^31. The dump must print it as a positive number, not as
  // the negative int it is stored in.
  EXPECT_NE(host::testing::DumpJson().find("\"max\":2147483648"), std::string::npos);

  SCROLLINFO bad{};
  bad.fMask = SIF_POS;
  EXPECT_FALSE(GetScrollInfo(owner_, SB_VERT, &bad)) << "cbSize 0";
  // With a valid size, the next two calls can fail only because of the bar or the window they
  // name.
  bad.cbSize = 28;
  EXPECT_FALSE(GetScrollInfo(owner_, SB_HORZ, &bad));
  EXPECT_FALSE(GetScrollInfo(nullptr, SB_VERT, &bad));
  EXPECT_EQ(SetScrollInfo(owner_, SB_VERT, nullptr, TRUE), 0);
}

TEST_F(ScrollBarTest, PressesOnArrowsAndPageAreasSendTheirCodes) {
  // The middle position leaves a page area on both sides of the thumb.
  SetRange(1000, 500);
  int thumb = ThumbMiddle();
  ASSERT_GT(thumb, 0);
  struct Case {
    const char* part;
    int y;
    WORD code;
  } cases[] = {
      {"up arrow", bar_.top + 3, SB_LINEUP},
      {"above the thumb", bar_.top + host::kScrollBarWidth + 2, SB_PAGEUP},
      {"just above the thumb", thumb - 10, SB_PAGEUP},
      {"below the thumb", thumb + 10, SB_PAGEDOWN},
      {"just above the down arrow", bar_.bottom - host::kScrollBarWidth - 1, SB_PAGEDOWN},
      {"down arrow", bar_.bottom - 3, SB_LINEDOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    scrolls_.clear();
    ClearReceived();
    MouseDown(MidX(), c.y);
    RunUntilIdle();
    MouseUp(MidX(), c.y);
    RunUntilIdle();
    // The code arrives on the press and SB_ENDSCROLL on the release. Outside a drag the high word
    // is 0 and the track position equals the position, which stays 500 from case to case.
    EXPECT_EQ(scrolls_, (std::vector<Scroll>{{c.code, 0, 500}, {SB_ENDSCROLL, 0, 500}}));
    EXPECT_TRUE(ReceivedOf(WM_LBUTTONDOWN).empty()) << "the bar is not client area";
    EXPECT_TRUE(ReceivedOf(WM_LBUTTONUP).empty());
    EXPECT_EQ(GetCapture(), nullptr);
  }
  // A press in the client area is the window's own.
  scrolls_.clear();
  host::testing::Tap(100, 100);
  RunUntilIdle();
  EXPECT_TRUE(scrolls_.empty());
  EXPECT_EQ(ReceivedOf(WM_LBUTTONDOWN).size(), 1u);
}

TEST_F(ScrollBarTest, ReleaseOverTheBarReachesAWindowHoldingItsOwnCapture) {
  // The main window captures the stylus on a press in its text (tap and
  // hold); the release must reach it even when it lands on the bar.
  SetRange(1000, 500);
  // This hook acts as a window that captures the stylus itself and records nothing in scrolls_, so
  // the test looks for WM_VSCROLL among the received messages instead.
  SetMessageHook([](HWND hwnd, UINT message, WPARAM, LPARAM) {
    if (message == WM_LBUTTONDOWN) SetCapture(hwnd);
    if (message == WM_LBUTTONUP) ReleaseCapture();
  });
  MouseDown(100, 100);
  RunUntilIdle();
  MouseMove(MidX(), bar_.bottom - 3);
  MouseUp(MidX(), bar_.bottom - 3);
  RunUntilIdle();
  EXPECT_EQ(ReceivedOf(WM_LBUTTONDOWN).size(), 1u);
  EXPECT_EQ(ReceivedOf(WM_LBUTTONUP).size(), 1u);
  EXPECT_TRUE(ReceivedOf(WM_VSCROLL).empty());
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ScrollBarTest, DraggingTheThumbToTheBottomTracksToTheLastPosition) {
  struct Case {
    int max;
  } cases[] = {{1000}, {k2GiB}, {static_cast<int>(0xFFFFFFF0u)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    SetRange(c.max, 0);
    int thumb = ThumbMiddle();
    ASSERT_GT(thumb, 0);
    scrolls_.clear();
    MouseDown(MidX(), thumb);
    RunUntilIdle();
    EXPECT_TRUE(scrolls_.empty()) << "grabbing the thumb sends nothing yet";
    MouseMove(MidX() + 30, bar_.bottom + 80);  // far below, and off the bar: still dragging
    RunUntilIdle();
    MouseUp(MidX() + 30, bar_.bottom + 80);
    RunUntilIdle();
    auto max = static_cast<std::uint32_t>(c.max);
    // Only the low 16 bits fit in the message: 1000 stays 1000, 0x80000000 becomes 0 and
    // 0xFFFFFFF0 becomes 0xFFF0. The exact maximum is available only through the track position.
    WORD high = static_cast<WORD>(max & 0xFFFF);
    // The release at the same point adds no second SB_THUMBTRACK. At SB_ENDSCROLL the track
    // position is 0 again, because the drag is over and nobody stored the new position.
    EXPECT_EQ(scrolls_, (std::vector<Scroll>{{SB_THUMBTRACK, high, max},
                                              {SB_THUMBPOSITION, high, max},
                                              {SB_ENDSCROLL, 0, 0}}));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(ReceivedOf(WM_LBUTTONUP).empty());
  }
}

TEST_F(ScrollBarTest, DragTracksEachMoveAndThePositionStaysTheProgramsToSet) {
  SetRange(1000, 0);
  int thumb = ThumbMiddle();
  MouseDown(MidX(), thumb);
  RunUntilIdle();
  int middle = (bar_.top + bar_.bottom) / 2;
  MouseMove(MidX(), middle);
  RunUntilIdle();
  ASSERT_EQ(scrolls_.size(), 1u);
  EXPECT_EQ(scrolls_[0].code, SB_THUMBTRACK);
  // One pixel covers several positions, so the value is only near 500: on a thumb travel of 161
  // pixels, for example, a range of 1000 moves by about 6 per pixel.
  EXPECT_NEAR(static_cast<double>(scrolls_[0].trackPos), 500.0, 10.0);
  EXPECT_EQ(scrolls_[0].high, static_cast<WORD>(scrolls_[0].trackPos));
  EXPECT_NEAR(ThumbMiddle(), middle, 1) << "the thumb follows the stylus";
  MouseMove(MidX(), middle);  // no movement: nothing new
  RunUntilIdle();
  EXPECT_EQ(scrolls_.size(), 1u);
  MouseUp(MidX(), middle);
  RunUntilIdle();
  // The release adds SB_THUMBPOSITION and SB_ENDSCROLL to the one tracking message.
  ASSERT_EQ(scrolls_.size(), 3u);
  EXPECT_EQ(scrolls_[1].code, SB_THUMBPOSITION);
  EXPECT_EQ(scrolls_[1].trackPos, scrolls_[0].trackPos);
  SCROLLINFO info{};
  info.cbSize = 28;
  info.fMask = SIF_POS | SIF_TRACKPOS;
  GetScrollInfo(owner_, SB_VERT, &info);
  EXPECT_EQ(info.nPos, 0) << "the bar does not move its position by itself";
  EXPECT_EQ(info.nTrackPos, 0);
}

// The test clock moves only when told to. The press scrolls at once, the second line comes at
// exactly 400 ms and the third 60 ms later, which makes three before the release.
TEST_F(ScrollBarTest, HeldArrowRepeatsOnTheClockUntilReleased) {
  SetRange(1000, 500);
  MouseDown(MidX(), bar_.bottom - 3);
  RunUntilIdle();
  EXPECT_EQ(scrolls_.size(), 1u);
  host::testing::AdvanceClock(399);
  RunUntilIdle();
  EXPECT_EQ(scrolls_.size(), 1u) << "not before the repeat delay";
  host::testing::AdvanceClock(1);
  RunUntilIdle();
  host::testing::AdvanceClock(60);
  RunUntilIdle();
  MouseUp(MidX(), bar_.bottom - 3);
  RunUntilIdle();
  // A second without the stylus down must add nothing, so the repeat has to stop on release.
  host::testing::AdvanceClock(1000);
  RunUntilIdle();
  EXPECT_EQ(scrolls_, (std::vector<Scroll>{{SB_LINEDOWN, 0, 500},
                                            {SB_LINEDOWN, 0, 500},
                                            {SB_LINEDOWN, 0, 500},
                                            {SB_ENDSCROLL, 0, 500}}));
}

TEST_F(ScrollBarTest, ThumbIsDrawnAtThePosition) {
  struct Case {
    int max;
    int pos;
    double fraction;  // of the thumb's travel
  } cases[] = {{1000, 0, 0.0}, {1000, 1000, 1.0}, {1000, 500, 0.5}, {k2GiB, k2GiB, 1.0}, {k2GiB, 0x40000000, 0.5}};
  // Where the thumb's middle lies at the first position: below the arrow by half a thumb, which
  // without a page is as long as the bar is wide. The lower end mirrors this, less one because
  // bottom is exclusive. A bar 13 wide from 0 to 200 gives 19 and 180.
  int travelTop = bar_.top + host::kScrollBarWidth + host::kScrollBarWidth / 2;
  int travelBottom = bar_.bottom - host::kScrollBarWidth - host::kScrollBarWidth / 2 - 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.max << " " << c.pos);
    SetRange(c.max, c.pos);
    EXPECT_NEAR(ThumbMiddle(), travelTop + c.fraction * (travelBottom - travelTop), 2.0);
  }
}

TEST_F(ScrollBarTest, ScrollingAPopupListKeepsItsCapture) {
  HMENU menu = CreatePopupMenu();
  for (int i = 0; i < 60; ++i) {
    std::u16string text = u"item " + std::u16string(1, static_cast<char16_t>(u'0' + i / 10)) +
                          std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 100 + i, text.c_str()));
  }
  bool scrolled = false;
  AtNextWait([&] {
    HWND list = FindLayerWindow("popup_list");
    ASSERT_NE(list, nullptr);
    RECT window = WindowRectOf(list);
    RECT bar = host::VerticalScrollBarRect(list);
    ASSERT_GT(bar.right, bar.left) << "a list taller than the screen scrolls";
    // The bar's rectangle is relative to the list window, so the window's origin is added to get
    // screen coordinates.
    int x = window.left + (bar.left + bar.right) / 2;
    int y = window.top + bar.bottom - 3;
    host::testing::Tap(x, y);   // down arrow
    host::testing::Tap(x, y);
    scrolled = true;
    // The tap outside needs at least one column of screen left of the list.
    ASSERT_GT(window.left, 0);
    host::testing::Tap(window.left - 1, 1);  // outside
  });
  // The tap outside dismisses the list with 0. It is delivered to the list only if the list holds
  // the capture again after the two presses on its bar.
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 30, 0, owner_, nullptr), 0);
  // A failed ASSERT inside the callback leaves only the callback, so this flag confirms that it
  // got past the taps on the arrow.
  EXPECT_TRUE(scrolled);
  EXPECT_FALSE(host::testing::QuitRequested()) << "the tap outside reached the list";
  DestroyMenu(menu);
}

}  // namespace
}  // namespace controls_test
