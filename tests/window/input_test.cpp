// Input routing: mouse to the window under the point or the capture, keys
// to the focus, the wheel, modal loops, the scroll bar's share of the mouse,
// focus and capture changes, the display's close request and dropped files.
#include <gtest/gtest.h>

#include "platform/dragdrop.h"
#include "platform/internal/display.h"
#include "platform/internal/winsys.h"
#include "platform/scrollbar.h"
#include "tests/window/window_test_support.h"

namespace window_test {
namespace {

using Strings = std::vector<std::string>;

// The scene shared by the tests of this file. The client area of these windows starts at their
// corner, so client coordinates are screen coordinates minus the position: (15, 12) is (5, 2) in
// top_.
class Input : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A top-level window at (10, 10) with a child at (20, 30) of its client
    // area (screen 30, 40 to 70, 80) and a disabled child beside it.
    top_ = MakeWindow(WS_VISIBLE, 10, 10, 200, 200);
    child_ = MakeWindow(WS_CHILD | WS_VISIBLE, 20, 30, 40, 40, top_);
    disabled_ = MakeWindow(WS_CHILD | WS_VISIBLE | WS_DISABLED, 100, 30, 40, 40, top_);
    // Messages still pending from the creation are delivered first and then thrown away; clearing
    // before this call would leave them in the log of the test.
    ht::RunUntilIdle();
    Log().clear();
  }

  // Where the mouse messages of the log went: "hwnd-name MESSAGE x,y".
  Strings MouseLog() {
    Strings out;
    for (const Logged& m : Log()) {
      // The mouse messages form one block of numbers, so two comparisons pick them out, whatever
      // the button.
      if (m.message < WM_MOUSEMOVE || m.message > WM_MOUSEWHEEL) continue;
      std::string who = m.hwnd == top_ ? "top" : m.hwnd == child_ ? "child" : "other";
      // Client coordinates are signed 16-bit values and go negative to the left of or above a
      // window. Screen x 5 is -5 in top_; without the cast it would read as 65531.
      out.push_back(who + " " + MessageName(m.message) + " " + std::to_string(static_cast<SHORT>(LOWORD(m.lParam))) +
                    "," + std::to_string(static_cast<SHORT>(HIWORD(m.lParam))));
    }
    return out;
  }

  HWND top_ = nullptr;
  HWND child_ = nullptr;
  HWND disabled_ = nullptr;
};

TEST_F(Input, MouseGoesToTheDeepestEnabledWindowUnderThePointInClientCoordinates) {
  // Each action runs on an empty log, so expected lists every mouse message it may cause. The
  // child starts at (30, 40) on the screen, which turns the tap at (35, 45) into (5, 5).
  struct Case {
    const char* name;
    std::function<void()> act;
    Strings expected;
  } cases[] = {
      {"tap on the child", [] { ht::Tap(35, 45); }, {"child WM_LBUTTONDOWN 5,5", "child WM_LBUTTONUP 5,5"}},
      {"tap on the parent", [] { ht::Tap(15, 12); }, {"top WM_LBUTTONDOWN 5,2", "top WM_LBUTTONUP 5,2"}},
      {"a disabled child passes it to its parent", [] { ht::Tap(115, 45); },
       {"top WM_LBUTTONDOWN 105,35", "top WM_LBUTTONUP 105,35"}},
      {"right button", [] {
         // The last pixel inside the child: 69 - 30 and 79 - 40 are both 39, and its width and
         // height are 40.
         ht::MouseDown(69, 79, 1);
         ht::MouseUp(69, 79, 1);
       },
       {"child WM_RBUTTONDOWN 39,39", "child WM_RBUTTONUP 39,39"}},
      {"moves", [] { ht::MouseMove(31, 41); }, {"child WM_MOUSEMOVE 1,1"}},
      {"off every window", [] { ht::Tap(230, 300); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    c.act();
    ht::RunUntilIdle();
    EXPECT_EQ(MouseLog(), c.expected);
  }
  // With the child hidden, the point of the first case belongs to the parent, and the coordinates
  // change with the receiver: (35, 45) becomes (25, 35).
  ShowWindow(child_, SW_HIDE);
  Log().clear();
  ht::Tap(35, 45);
  ht::RunUntilIdle();
  EXPECT_EQ(MouseLog(), (Strings{"top WM_LBUTTONDOWN 25,35", "top WM_LBUTTONUP 25,35"})) << "a hidden child gets nothing";
}

TEST_F(Input, TheCaptureGetsTheMouseWhereverItIs) {
  // Pressed before the capture is set, so that the move below happens with the button held and
  // must carry MK_LBUTTON.
  ht::MouseDown(15, 15);
  ht::RunUntilIdle();
  EXPECT_EQ(SetCapture(top_), nullptr);
  Log().clear();
  // This point lies on the child, and the release at (5, 5) lies outside top_ altogether. Both
  // still go to top_, in its own coordinates.
  ht::MouseMove(35, 45);
  ht::MouseUp(5, 5);
  ht::RunUntilIdle();
  EXPECT_EQ(MouseLog(), (Strings{"top WM_MOUSEMOVE 25,35", "top WM_LBUTTONUP -5,-5"}));
  std::vector<Logged> up = Messages(top_, WM_LBUTTONUP);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].wParam & MK_LBUTTON, 0u) << "the button is up in its release";
  std::vector<Logged> move = Messages(top_, WM_MOUSEMOVE);
  EXPECT_EQ(move[0].wParam & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));

  Log().clear();
  EXPECT_EQ(SetCapture(child_), top_);
  // No messages were pumped since SetCapture, so the loser was told during the call itself. lParam
  // names the window that gets the capture.
  EXPECT_EQ(Names(top_), (Strings{"WM_CAPTURECHANGED"}));
  EXPECT_EQ(Messages(top_, WM_CAPTURECHANGED)[0].lParam, reinterpret_cast<LPARAM>(child_));
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(Names(child_), (Strings{"WM_CAPTURECHANGED"}));
  EXPECT_EQ(GetCapture(), nullptr);
  // Taken again after the release, so that DestroyWindow has a capture to clear.
  SetCapture(child_);
  DestroyWindow(child_);
  EXPECT_EQ(GetCapture(), nullptr) << "a destroyed window loses the capture";
}

TEST_F(Input, KeysGoToTheFocusAndFocusChangesAreAnnounced) {
  EXPECT_EQ(GetFocus(), top_) << "the activated top-level window took the focus";
  Log().clear();
  // SetFocus returns the previous holder. Both windows are told before it returns, and WM_SETFOCUS
  // names the loser in wParam.
  EXPECT_EQ(SetFocus(child_), top_);
  EXPECT_EQ(Names(top_), (Strings{"WM_KILLFOCUS"}));
  EXPECT_EQ(Names(child_), (Strings{"WM_SETFOCUS"}));
  EXPECT_EQ(Messages(child_, WM_SETFOCUS)[0].wParam, reinterpret_cast<WPARAM>(top_));
  Log().clear();
  ht::PressKey(VK_NEXT);
  ht::RunUntilIdle();
  EXPECT_EQ(Names(child_), (Strings{"WM_KEYDOWN", "WM_KEYUP"}));
  EXPECT_EQ(Messages(child_, WM_KEYDOWN)[0].wParam, VK_NEXT);
  Log().clear();
  DestroyWindow(child_);
  EXPECT_EQ(GetFocus(), top_) << "the focus goes back to the parent of a destroyed window";
  // No window has the focus now, while top_ is still the active one.
  SetFocus(nullptr);
  Log().clear();
  ht::PressKey(VK_DOWN);
  ht::RunUntilIdle();
  EXPECT_EQ(Messages(top_, WM_KEYDOWN).size(), 1u) << "without a focus, keys go to the active window";
}

TEST_F(Input, AltWithoutCtrlAndF10MakeSystemKeysForTheFocus) {
  // The focus is on the child, so a system key that went to the active top-level window instead
  // would show in the log of top_, which each case expects to be empty.
  SetFocus(child_);
  struct Case {
    const char* name;
    std::function<void()> act;
    Strings expected;
  } cases[] = {
      {"a plain letter types", [] { ht::PressKey('F'); }, {"WM_KEYDOWN", "WM_CHAR", "WM_KEYUP"}},
      {"Alt+letter", [] { ht::PressKey('F', host::kModAlt); }, {"WM_SYSKEYDOWN", "WM_SYSKEYUP"}},
      {"Alt+Shift+letter", [] { ht::PressKey('F', host::kModAlt | host::kModShift); },
       {"WM_SYSKEYDOWN", "WM_SYSKEYUP"}},
      {"F10", [] { ht::PressKey(VK_F10); }, {"WM_SYSKEYDOWN", "WM_SYSKEYUP"}},
      {"F9 is a plain key", [] { ht::PressKey(VK_F9); }, {"WM_KEYDOWN", "WM_KEYUP"}},
      {"Ctrl+letter", [] { ht::PressKey('Q', host::kModControl); }, {"WM_KEYDOWN", "WM_KEYUP"}},
      {"Ctrl+Alt+letter", [] { ht::PressKey('Q', host::kModControl | host::kModAlt); }, {"WM_KEYDOWN", "WM_KEYUP"}},
      {"Alt itself, released last",
       [] {
         // Alt is pressed with its own modifier set and released with none left, and the release
         // is still expected as WM_SYSKEYUP. The arrow key in between is a system key because Alt
         // is held.
         ht::KeyDown(VK_MENU, host::kModAlt);
         ht::KeyDown(VK_DOWN, host::kModAlt);
         ht::KeyUp(VK_DOWN, host::kModAlt);
         ht::KeyUp(VK_MENU);
       },
       {"WM_SYSKEYDOWN", "WM_SYSKEYDOWN", "WM_SYSKEYUP", "WM_SYSKEYUP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    c.act();
    ht::RunUntilIdle();
    EXPECT_EQ(Names(child_), c.expected);
    EXPECT_TRUE(Names(top_).empty()) << "the same window as plain keys";
  }
  Log().clear();
  ht::PressKey('G', host::kModAlt);
  ht::RunUntilIdle();
  ASSERT_EQ(Messages(child_, WM_SYSKEYDOWN).size(), 1u);
  EXPECT_EQ(Messages(child_, WM_SYSKEYDOWN)[0].wParam, static_cast<WPARAM>('G'));
}

TEST_F(Input, TheWheelGoesUnderThePointerWithASignedDistance) {
  // The point (300, 300) is off every window, and top_, which has the focus, gets that turn of the
  // wheel.
  struct Case {
    int x, y, delta;
    HWND* target;
  } cases[] = {{35, 45, -120, &child_}, {15, 15, 240, &top_}, {300, 300, 120, &top_}};
  SetFocus(top_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    Log().clear();
    ht::Wheel(c.x, c.y, c.delta);
    ht::RunUntilIdle();
    std::vector<Logged> wheel = Messages(*c.target, WM_MOUSEWHEEL);
    ASSERT_EQ(wheel.size(), 1u);
    // The distance is the signed high word of wParam: -120 is stored as 65416 and needs the cast
    // to come back negative.
    EXPECT_EQ(static_cast<SHORT>(HIWORD(wheel[0].wParam)), c.delta);
  }
}

TEST_F(Input, ModalLoopsDropMouseInputOutsideTheModalWindowAndTakeTheKeys) {
  HWND modal = MakeWindow(WS_POPUP | WS_VISIBLE, 150, 150, 50, 50, top_);
  ht::RunUntilIdle();
  // Puts the focus outside the modal window on purpose; otherwise the key would reach that window
  // simply as the focus.
  SetFocus(top_);
  Log().clear();
  ht::Tap(35, 45);    // on the child, outside the modal window: dropped
  ht::PressKey(VK_ESCAPE);
  ht::Tap(160, 160);  // on the modal window
  // All the input is already queued and is handled in order. The loop ends when the modal window
  // has its button release, and by then the earlier tap and the key have been dealt with.
  host::RunModalLoop(modal, [&] { return !Messages(modal, WM_LBUTTONUP).empty(); });
  EXPECT_EQ(MouseLog(), (Strings{"other WM_LBUTTONDOWN 10,10", "other WM_LBUTTONUP 10,10"}));
  EXPECT_EQ(Messages(modal, WM_KEYDOWN).size(), 1u) << "the focus is outside the modal window: keys go to it";
  EXPECT_TRUE(Messages(top_, WM_KEYDOWN).empty());
  Log().clear();
  ht::Tap(35, 45);
  ht::RunUntilIdle();
  EXPECT_EQ(MouseLog().size(), 2u) << "after the loop the child gets its taps again";
}

TEST_F(Input, TheScrollBarTakesWhatLandsOnItAndItsDrags) {
  HWND view = MakeWindow(WS_VISIBLE | WS_VSCROLL, 0, 0, 100, 100);
  // Range 0 to 100 at position 0, with no page size. The first field is the size of the structure:
  // seven fields of 4 bytes make 28.
  SCROLLINFO si{28, SIF_RANGE | SIF_POS, 0, 100, 0, 0, 0};
  SetScrollInfo(view, SB_VERT, &si, TRUE);
  ht::RunUntilIdle();
  int trackAtRelease = -1;
  SetHandler([&](HWND h, UINT message, WPARAM wParam, LPARAM, LRESULT*) {
    if (h == view && message == WM_VSCROLL && LOWORD(wParam) == SB_THUMBPOSITION) {
      SCROLLINFO track{28, SIF_TRACKPOS, 0, 0, 0, 0, 0};
      GetScrollInfo(view, SB_VERT, &track);
      // Read while SB_THUMBPOSITION is being handled, because the track position belongs to the
      // drag in progress. If the notification never came, the -1 would remain.
      trackAtRelease = track.nTrackPos;
    }
    return false;
  });
  // Scroll notifications and plain mouse messages go into one list, so an event of the bar that
  // also reached the window as a mouse message would break the comparison.
  auto codes = [&] {
    Strings out;
    for (const Logged& m : Log()) {
      if (m.hwnd != view) continue;
      if (m.message == WM_VSCROLL) out.push_back("SB " + std::to_string(LOWORD(m.wParam)));
      if (m.message >= WM_MOUSEMOVE && m.message <= WM_MOUSEWHEEL) out.push_back(MessageName(m.message));
    }
    return out;
  };
  // The middle of the bar along the right edge of a window 100 wide. A bar 12 pixels wide would
  // cover 88 to 99, and this would give 93.
  const int barX = 100 - host::kScrollBarWidth / 2 - 1;
  Log().clear();
  ht::Tap(barX, 95);  // the down arrow
  ht::RunUntilIdle();
  EXPECT_EQ(codes(), (Strings{"SB " + std::to_string(SB_LINEDOWN), "SB " + std::to_string(SB_ENDSCROLL)}));

  // A drag of the thumb: every event is the bar's until the stylus lifts,
  // wherever the stylus goes.
  Log().clear();
  // At position 0 the thumb sits at the top of its track, just below the up arrow, and y 16 falls
  // on it.
  ht::MouseDown(barX, 16);
  ht::MouseMove(40, 200);
  ht::MouseUp(40, 200);
  ht::RunUntilIdle();
  Strings drag = codes();
  // The number of SB_THUMBTRACK notifications is left open; what counts is that the drag starts
  // with one and ends with the final position and then the end of scrolling.
  ASSERT_GE(drag.size(), 3u);
  EXPECT_EQ(drag.front(), "SB " + std::to_string(SB_THUMBTRACK));
  EXPECT_EQ(drag[drag.size() - 2], "SB " + std::to_string(SB_THUMBPOSITION));
  EXPECT_EQ(drag.back(), "SB " + std::to_string(SB_ENDSCROLL));
  EXPECT_EQ(trackAtRelease, 100) << "dragged past the end: the track position is the maximum";

  // The window's own capture (a held stylus) keeps its release, even over the bar.
  Log().clear();
  // The press lands in the client area, not on the bar, and the window takes the capture before
  // the stylus moves. The bar must then see neither the move nor the release.
  ht::MouseDown(20, 20);
  ht::RunUntilIdle();
  SetCapture(view);
  ht::MouseMove(barX, 50);
  ht::MouseUp(barX, 50);
  ht::RunUntilIdle();
  EXPECT_EQ(codes(), (Strings{"WM_LBUTTONDOWN", "WM_MOUSEMOVE", "WM_LBUTTONUP"}));
}

TEST_F(Input, CloseRequestsReachTheMainWindow) {
  ht::CloseRequest();
  ht::RunUntilIdle();
  EXPECT_EQ(Messages(top_, WM_CLOSE).size(), 1u);
  // Nothing in this test handles WM_CLOSE, so it runs through to the default processing.
  EXPECT_FALSE(IsWindow(top_)) << "default processing of WM_CLOSE destroys the window";
}

// Queues a drop at a screen point. Nothing is delivered until a loop runs, so further input can be
// queued behind it first.
void Drop(int x, int y, std::vector<std::string> files) {
  host::InputEvent e;
  e.kind = host::InputEvent::Kind::Drop;
  e.pt = POINT{x, y};
  e.files = std::move(files);
  host::QueueInput(e);
}

// A drop lands on the window under the point that accepts files, else on
// its nearest parent that does, else on the main window when that accepts
// them; with no taker, or behind a modal loop, it goes nowhere.
TEST_F(Input, DroppedFilesGoToTheWindowThatAcceptsThem) {
  auto takers = [&] {
    Strings out;
    for (const Logged& m : Log()) {
      if (m.message == WM_DROPFILES) out.push_back(m.hwnd == top_ ? "top" : m.hwnd == child_ ? "child" : "other");
    }
    return out;
  };
  struct Case {
    const char* name;
    HWND accepting;  // set to accept files before the drop
    int x, y;
    Strings expected;
  } cases[] = {
      {"no window accepts files", nullptr, 35, 45, {}},
      {"on the child: its parent takes it", top_, 35, 45, {"top"}},
      {"off every window: the main window", top_, 230, 300, {"top"}},
      {"on the child, which accepts", child_, 35, 45, {"child"}},
      {"on the parent", child_, 15, 12, {"top"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flags add up from case to case, so the order of the table matters. In the last case top_
    // takes the drop because it was made to accept files three cases earlier; the child's flag
    // plays no part there.
    if (c.accepting) DragAcceptFiles(c.accepting, TRUE);
    Log().clear();
    Drop(c.x, c.y, {"/tmp/a.txt"});
    ht::RunUntilIdle();
    EXPECT_EQ(takers(), c.expected);
  }
  EXPECT_NE(GetWindowLongW(top_, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  DragAcceptFiles(top_, FALSE);
  EXPECT_EQ(GetWindowLongW(top_, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  Log().clear();
  Drop(15, 12, {"/tmp/a.txt"});
  ht::RunUntilIdle();
  // The child still accepts files, but the point lies beside it: a drop moves up to parents, never
  // down to children.
  EXPECT_TRUE(takers().empty()) << "a window that stopped accepting files takes none";

  HWND modal = MakeWindow(WS_POPUP | WS_VISIBLE, 150, 150, 50, 50, top_);
  ht::RunUntilIdle();
  Log().clear();
  Drop(35, 45, {"/tmp/a.txt"});
  // This tap is queued behind the drop and ends the loop, so the drop has already been refused
  // when the loop returns.
  ht::Tap(160, 160);
  host::RunModalLoop(modal, [&] { return !Messages(modal, WM_LBUTTONUP).empty(); });
  EXPECT_TRUE(takers().empty()) << "a drop behind a modal window is refused";
  Drop(35, 45, {"/tmp/a.txt"});
  ht::RunUntilIdle();
  EXPECT_EQ(takers(), Strings{"child"}) << "after the loop the window takes drops again";
}

TEST_F(Input, ADropNamesItsFilesUntilItIsFinished) {
  DragAcceptFiles(top_, TRUE);
  Drop(15, 12, {"/tmp/first file.txt", "/tmp/caf\xC3\xA9", "/tmp/third"});
  ht::RunUntilIdle();
  std::vector<Logged> drops = Messages(top_, WM_DROPFILES);
  ASSERT_EQ(drops.size(), 1u);
  // wParam carries the handle of the drop, which stays usable after the message has been handled,
  // up to DragFinish.
  HDROP drop = reinterpret_cast<HDROP>(drops[0].wParam);
  EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 3u);

  WCHAR buffer[32];
  // The capacity counts the terminator and the result does not: a name of 19 characters needs 20,
  // and with 6 only 5 are copied. "/tmp/café" is 10 bytes in UTF-8 but 9 units in UTF-16.
  struct Case {
    const char* name;
    UINT index;
    UINT capacity;  // 0 with a null buffer: the length
    bool buffer;
    UINT result;
    std::u16string copied;
  } cases[] = {
      {"the length", 0, 0, false, 19, u""},
      {"exactly room", 0, 20, true, 19, u"/tmp/first file.txt"},
      {"cut to the room", 0, 6, true, 5, u"/tmp/"},
      {"room for the terminator alone", 0, 1, true, 0, u""},
      {"no room", 0, 0, true, 0, u"unchanged"},
      {"UTF-8 as UTF-16", 1, 32, true, 9, u"/tmp/caf\u00E9"},
      {"past the last", 3, 32, true, 0, u"unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled anew for each case to tell an untouched buffer from an emptied one: a capacity of 0
    // leaves this text, while a capacity of 1 writes the terminator and leaves an empty string.
    std::u16string before = u"unchanged";
    std::copy(before.begin(), before.end(), buffer);
    buffer[before.size()] = 0;
    EXPECT_EQ(DragQueryFileW(drop, c.index, c.buffer ? buffer : nullptr, c.capacity), c.result);
    if (c.buffer) {
      EXPECT_EQ(std::u16string(buffer), c.copied);
    }
  }
  ASSERT_EQ(DragQueryFileW(drop, 2, buffer, 32), 10u);
  EXPECT_EQ(std::u16string(buffer), u"/tmp/third");

  DragFinish(drop);
  EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 0u) << "a finished drop is not read";
  // The address of a plain int is no drop, and the query must answer 0 for it, just as for the
  // finished one above.
  int forged = 0;
  EXPECT_EQ(DragQueryFileW(reinterpret_cast<HDROP>(&forged), 0xFFFFFFFF, nullptr, 0), 0u);
  DragFinish(reinterpret_cast<HDROP>(&forged));  // harmless
}

}  // namespace
}  // namespace window_test
