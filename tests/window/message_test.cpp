// Messages: posted against sent, the order GetMessageW takes things in,
// painting only what is invalid, quit, timers on the virtual clock, key
// translation, accelerators and modal loops.
#include <poll.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/internal/display.h"
#include "platform/internal/winsys.h"
#include "tests/window/window_test_support.h"

namespace window_test {
namespace {

using Strings = std::vector<std::string>;

// The tests look at two records that can differ: Drain returns what the queue handed out, the log
// holds what reached a window procedure. A sent message shows up just in the log, and a timer with
// its own procedure just in Drain.
class Messages_ : public WindowTest {
 protected:
  // Takes every waiting message without sleeping and dispatches it; the
  // names of the messages taken, in order.
  Strings Drain() {
    Strings taken;
    MSG msg;
    // The bound of 1000 keeps a test finite when a window does not validate its update region,
    // since WM_PAINT would then be handed out again on each pass.
    for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
      taken.push_back(MessageName(msg.message));
      // The quit message is recorded but not dispatched, and it ends the drain even if other work
      // is waiting.
      if (msg.message == WM_QUIT) break;
      // Translation has to come before dispatch. The WM_CHAR it posts is then taken by a later
      // pass of this same loop, between the key's down and up messages.
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return taken;
  }
};

TEST_F(Messages_, SentMessagesRunAtOncePostedOnesWhenTaken) {
  HWND hwnd = MakeWindow(0, 0, 0, 10, 10);
  // Clearing drops whatever creating the window logged, so the exact lists below hold just this
  // test's messages.
  Log().clear();
  ASSERT_TRUE(PostMessageW(hwnd, WM_USER, 1, 2));
  EXPECT_EQ(SendMessageW(hwnd, WM_USER + 1, 3, 4), 0);
  // WM_USER was posted first, yet it has not reached the procedure, because nothing has taken it
  // from the queue.
  EXPECT_EQ(Names(hwnd), (Strings{"WM_USER+1"}));
  EXPECT_EQ(Drain(), (Strings{"WM_USER"}));
  EXPECT_EQ(Names(hwnd), (Strings{"WM_USER+1", "WM_USER"}));
  std::vector<Logged> posted = Messages(hwnd, WM_USER);
  EXPECT_EQ(posted[0].wParam, 1u);
  EXPECT_EQ(posted[0].lParam, 2);
  // The last error is reset so that the code checked below must come from the failed post.
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(std::uintptr_t{0x4444}), WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// Another thread may post: its messages reach the queue when the window
// system's wait serves the descriptor that woke it, in order, and one for a
// window destroyed meanwhile is dropped.
TEST_F(Messages_, OtherThreadsPostThroughTheWait) {
  HWND hwnd = MakeWindow(0, 0, 0, 10, 10);
  HWND gone = MakeWindow(0, 0, 0, 10, 10);
  Log().clear();
  std::thread poster([&] {
    for (WPARAM i = 0; i < 3; ++i) PostMessageW(hwnd, WM_USER, i, 0);
    PostMessageW(gone, WM_USER + 1, 0, 0);
  });
  poster.join();
  DestroyWindow(gone);
  EXPECT_EQ(Drain(), Strings{}) << "taken before the wait served them";
  std::vector<pollfd> fds;
  host::AppendWatchedDescriptors(&fds);
  ASSERT_GT(poll(fds.data(), fds.size(), 5000), 0) << "no descriptor woke the wait";
  EXPECT_TRUE(host::ServeWatchedDescriptors(fds));
  EXPECT_EQ(Drain(), (Strings{"WM_USER", "WM_USER", "WM_USER"}));
  std::vector<Logged> posted = Messages(hwnd, WM_USER);
  ASSERT_EQ(posted.size(), 3u);
  for (WPARAM i = 0; i < 3; ++i) EXPECT_EQ(posted[i].wParam, i);
}

TEST_F(Messages_, GetMessageTakesPostedThenInputThenTimersThenPaint) {
  HWND hwnd = MakeWindow(WS_VISIBLE, 0, 0, 50, 50);
  EXPECT_EQ(Drain(), (Strings{"WM_PAINT"})) << "a new window paints once";
  SetTimer(hwnd, 7, 100, nullptr);
  // The timer falls due and the window turns invalid before the key and the posts arrive, so
  // arrival order cannot produce the list expected below; the rank of the sources has to.
  ht::AdvanceClock(100);
  InvalidateRect(hwnd, nullptr, FALSE);
  // The down arrow has no character, so Drain's translation adds no WM_CHAR to the list.
  ht::PressKey(VK_DOWN);
  PostMessageW(hwnd, WM_USER, 0, 0);
  PostMessageW(hwnd, WM_USER + 1, 0, 0);
  EXPECT_EQ(Drain(), (Strings{"WM_USER", "WM_USER+1", "WM_KEYDOWN", "WM_KEYUP", "WM_TIMER", "WM_PAINT"}));
  EXPECT_EQ(Drain(), Strings{}) << "nothing is left once the paint validated the window";
}

TEST_F(Messages_, PaintOnlyWhenInvalidAndOnlyForShownWindows) {
  HWND shown = MakeWindow(WS_VISIBLE, 0, 0, 50, 50);
  HWND hidden = MakeWindow(0, 0, 0, 50, 50);
  HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, shown);
  Drain();
  Log().clear();
  InvalidateRect(hidden, nullptr, FALSE);
  EXPECT_EQ(Drain(), Strings{}) << "a hidden window is not painted";
  // The child is invalidated before its parent, so the order checked below cannot be the order of
  // invalidation.
  InvalidateRect(child, nullptr, FALSE);
  InvalidateRect(shown, nullptr, FALSE);
  std::vector<HWND> painted;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_PAINT) painted.push_back(msg.hwnd);
    // Dispatching matters here: the paint validates the window, and without that this unbounded
    // loop would be given WM_PAINT for ever.
    DispatchMessageW(&msg);
  }
  EXPECT_EQ(painted, (std::vector<HWND>{shown, child})) << "parents before children";
  ShowWindow(hidden, SW_SHOW);
  EXPECT_EQ(Drain(), (Strings{"WM_PAINT"}));

  // ValidateRect takes what it covers off the update region.
  InvalidateRect(shown, nullptr, FALSE);
  ValidateRect(shown, nullptr);
  EXPECT_EQ(Drain(), Strings{});
  RECT part{0, 0, 50, 20};
  InvalidateRect(shown, nullptr, FALSE);
  ValidateRect(shown, &part);
  PAINTSTRUCT ps;
  // BeginPaint is called outside WM_PAINT to read the update region. Taking rows 0 to 19 off a 50
  // by 50 window leaves 0,20,50,50. The call also validates the window, so no paint follows.
  BeginPaint(shown, &ps);
  EXPECT_EQ((std::vector<LONG>{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom}),
            (std::vector<LONG>{0, 20, 50, 50}));
  EndPaint(shown, &ps);
  EXPECT_EQ(Drain(), Strings{});
}

TEST_F(Messages_, BeginPaintReportsTheInvalidPartAndErasesWithTheClassBrush) {
  HWND hwnd = MakeWindow(WS_VISIBLE, 0, 0, 60, 40, nullptr, true);
  Drain();
  Log().clear();
  RECT a{5, 5, 10, 10};
  RECT b{20, 2, 30, 8};
  InvalidateRect(hwnd, &a, FALSE);
  // One of the two invalidations asks for an erase, and that is enough for the next BeginPaint to
  // erase.
  InvalidateRect(hwnd, &b, TRUE);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  ASSERT_NE(dc, nullptr);
  // The paint rectangle bounds both parts: the smaller left and top are 5 and 2, the larger right
  // and bottom are 30 and 10.
  EXPECT_EQ((std::vector<LONG>{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom}),
            (std::vector<LONG>{5, 2, 30, 10}));
  // BeginPaint sends the erase message itself, so it is in the log although no message was taken
  // from the queue.
  EXPECT_EQ(Names(hwnd), (Strings{"WM_ERASEBKGND"}));
  EXPECT_FALSE(ps.fErase) << "the class brush erased the background";
  EndPaint(hwnd, &ps);
  EXPECT_EQ(Drain(), Strings{});
  // A window outside the screen's area paints nothing it was not asked to.
  RECT outside{100, 100, 200, 200};
  // The window is 60 by 40 and the rectangle starts at 100,100, so no part of it is left to paint.
  InvalidateRect(hwnd, &outside, FALSE);
  EXPECT_EQ(Drain(), Strings{});
}

TEST_F(Messages_, QuitEndsTheLoopAfterThePostedMessages) {
  HWND hwnd = MakeWindow(0, 0, 0, 10, 10);
  PostMessageW(hwnd, WM_USER, 0, 0);
  PostQuitMessage(3);
  // Quit is one pending request with one exit code. This call replaces 3 with 4, and taking
  // WM_QUIT below clears the request.
  PostQuitMessage(4);
  MSG msg;
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, WM_USER);
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 4u);
  EXPECT_FALSE(ht::QuitRequested()) << "two quit requests end one loop";
}

TEST_F(Messages_, TimersFireOnTheVirtualClockWithoutPilingUp) {
  HWND a = MakeWindow(0, 0, 0, 10, 10);
  HWND b = MakeWindow(0, 0, 0, 10, 10);
  EXPECT_EQ(SetTimer(a, 1000, 500, nullptr), 1000u);
  EXPECT_EQ(SetTimer(b, 1000, 300, nullptr), 1000u) << "identifiers belong to their window";
  Log().clear();
  struct Step {
    std::uint32_t advance;
    std::vector<HWND> fired;
  } steps[] = {
      {299, {}}, {1, {b}}, {199, {}}, {1, {a}},
      // Long past both: each fires once, and is due a full period later.
      {5000, {b, a}}, {299, {}}, {1, {b}},
  };
  // Counted from the start, b fires at 300 and a at 500. The jump to 5500 finds b due since 600
  // and a since 1000, and each fires once. Their next times are 5800 and 6000, so 5799 gives
  // nothing and 5800 gives b.
  for (const Step& s : steps) {
    SCOPED_TRACE("at " + std::to_string(ht::Clock() + s.advance));
    ht::AdvanceClock(s.advance);
    std::vector<HWND> fired;
    MSG msg;
    // Messages are taken without being dispatched; removing a WM_TIMER is enough to use up that
    // tick.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_TIMER) {
        EXPECT_EQ(msg.wParam, 1000u);
        fired.push_back(msg.hwnd);
      }
    }
    EXPECT_EQ(fired, s.fired);
  }
  EXPECT_TRUE(KillTimer(a, 1000));
  EXPECT_FALSE(KillTimer(a, 1000));
  ht::AdvanceClock(1000);
  MSG msg;
  // Only ticks of a are counted, because b is still running and falls due in this second as well.
  int timers = 0;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) timers += msg.message == WM_TIMER && msg.hwnd == a;
  EXPECT_EQ(timers, 0);
  DestroyWindow(b);
  ht::AdvanceClock(1000);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "a destroyed window's timers are gone";
}

TEST_F(Messages_, AScriptWaitWalksTheClockThroughEveryTimer) {
  HWND hwnd = MakeWindow(WS_VISIBLE, 0, 0, 10, 10);
  int ticks = 0;
  DWORD lastTick = 0;
  SetHandler([&](HWND h, UINT message, WPARAM, LPARAM, LRESULT*) {
    if (message == WM_TIMER) {
      ++ticks;
      lastTick = GetTickCount();
    }
    if (message == WM_DESTROY && h == hwnd) PostQuitMessage(9);
    // Returning false claims no message, so this handler just watches and the usual handling goes
    // on.
    return false;
  });
  SetTimer(hwnd, 1, 500, nullptr);
  std::uint64_t start = ht::Clock();
  // The waits add up to 1499 ms. With a period of 500 the timer is due at 500 and 1000, and the
  // third tick at 1500 is one millisecond too late. A clock that jumped over a whole wait would
  // lose the tick at 500.
  ht::FeedScript("wait 1000\nwait 499\n");
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  EXPECT_EQ(msg.wParam, 9u) << "the end of the script closed the main window";
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(lastTick, start + 1000);
  EXPECT_EQ(ht::Clock(), start + 1499);
}

TEST_F(Messages_, TranslateMessagePostsTheCharacterOfPrintableKeys) {
  HWND hwnd = MakeWindow(WS_VISIBLE, 0, 0, 10, 10);
  // Key messages go to the window with the focus, so it must be set before any key is pressed.
  SetFocus(hwnd);
  struct Case {
    WORD key;
    unsigned modifiers;
    WCHAR expected;  // 0: no WM_CHAR
  } cases[] = {
      {'A', 0, u'a'}, {'A', host::kModShift, u'A'}, {'7', 0, u'7'}, {VK_SPACE, 0, u' '},
      {'Q', host::kModControl, 0}, {VK_DOWN, 0, 0}, {VK_RETURN, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The queue is emptied before the log is cleared; the other way round, leftover messages would
    // be logged as part of this case.
    Drain();
    Log().clear();
    ht::PressKey(c.key, c.modifiers);
    Drain();
    std::vector<Logged> chars = Messages(hwnd, WM_CHAR);
    if (c.expected) {
      ASSERT_EQ(chars.size(), 1u);
      EXPECT_EQ(chars[0].wParam, c.expected);
      EXPECT_EQ(Names(hwnd), (Strings{"WM_KEYDOWN", "WM_CHAR", "WM_KEYUP"}));
    } else {
      EXPECT_TRUE(chars.empty());
    }
  }
  // Text typed on a display arrives as characters of its own.
  Log().clear();
  // 0xE9 has no key in the table above; the character is delivered without being translated from a
  // key press.
  ht::TypeChar(u'\u00e9');
  Drain();
  ASSERT_EQ(Messages(hwnd, WM_CHAR).size(), 1u);
  EXPECT_EQ(Messages(hwnd, WM_CHAR)[0].wParam, 0xE9u);
}

// The program's table: Ctrl+Q is File > Exit (40007), Ctrl+O File > Open...
// (40018); the modifiers must match exactly.
TEST_F(Messages_, ControlQAndControlOAreTheAcceleratorsOfExitAndOpen) {
  HWND hwnd = MakeWindow(WS_VISIBLE, 0, 0, 10, 10);
  HACCEL table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(3));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(999)), nullptr);
  struct Case {
    const char* name;
    unsigned modifiers;
    WORD key;
    WORD command;  // 0: not translated
    // The default serves every row but the last: with Alt held the key arrives as WM_SYSKEYDOWN.
    UINT message = WM_KEYDOWN;
  } cases[] = {
      {"ctrl+Q", host::kModControl, 'Q', 40007},
      {"ctrl+O", host::kModControl, 'O', 40018},
      {"Q", 0, 'Q', 0},
      {"O", 0, 'O', 0},
      {"ctrl+shift+Q", host::kModControl | host::kModShift, 'Q', 0},
      {"ctrl+alt+Q", host::kModControl | host::kModAlt, 'Q', 0},
      {"ctrl+W", host::kModControl, 'W', 0},
      {"alt+Q", host::kModAlt, 'Q', 0, WM_SYSKEYDOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drain();
    Log().clear();
    // Just the down half is sent, so the next message taken is the one to translate.
    ht::KeyDown(c.key, c.modifiers);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(msg.message, c.message);
    EXPECT_EQ(TranslateAcceleratorW(msg.hwnd, table, &msg), c.command != 0 ? 1 : 0);
    std::vector<Logged> commands = Messages(hwnd, WM_COMMAND);
    if (c.command != 0) {
      ASSERT_EQ(commands.size(), 1u);
      // The high word 1 marks a command that came from an accelerator; the low word is the
      // command's identifier.
      EXPECT_EQ(commands[0].wParam, MAKEWPARAM(c.command, 1));
      EXPECT_EQ(commands[0].lParam, 0);
    } else {
      EXPECT_TRUE(commands.empty());
    }
  }
  MSG forged{hwnd, WM_KEYDOWN, 'Q', 0, 0, {}};
  // The value passed as a table is the address of a real MSG, so it must be refused as an unknown
  // handle.
  EXPECT_EQ(TranslateAcceleratorW(hwnd, reinterpret_cast<HACCEL>(&forged), &forged), 0)
      << "a handle LoadAcceleratorsW never gave is not read";
}

TEST_F(Messages_, TimerProceduresAreCalledOnlyForLiveTimers) {
  // A lambda converts to a TIMERPROC only without captures, so the counter has to be static. It is
  // set to 0 again below because its initialiser runs once per process.
  static int calls = 0;
  calls = 0;
  TIMERPROC proc = [](HWND, UINT, UINT_PTR, DWORD) { ++calls; };
  HWND hwnd = MakeWindow(0, 0, 0, 10, 10);
  SetTimer(hwnd, 5, 50, proc);
  ht::AdvanceClock(50);
  Drain();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(Messages(hwnd, WM_TIMER).empty()) << "the procedure, not the window, gets the tick";
  // The forged message carries the right procedure but identifier 6, while the timer set above is
  // 5. Dispatching it must not call the pointer in lParam.
  MSG forged{hwnd, WM_TIMER, 6, reinterpret_cast<LPARAM>(proc), 0, {}};
  DispatchMessageW(&forged);
  EXPECT_EQ(calls, 1);
  // Without a window the identifier passed in is not used, and the call returns a new one.
  UINT_PTR threadTimer = SetTimer(nullptr, 0, 20, proc);
  EXPECT_NE(threadTimer, 0u);
  // The clock is now at 70 after the first SetTimer. The window's timer is next due at 100, so the
  // one extra call comes from the thread timer.
  ht::AdvanceClock(20);
  Drain();
  EXPECT_EQ(calls, 2);
}

TEST_F(Messages_, ModalLoopsEndWhenDoneWhenTheirWindowGoesAndOnQuit) {
  HWND owner = MakeWindow(WS_VISIBLE, 0, 0, 100, 100);
  HWND modal = MakeWindow(WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, owner);
  Drain();
  int handled = 0;
  SetHandler([&](HWND h, UINT message, WPARAM, LPARAM, LRESULT*) {
    if (message == WM_USER && h == owner) ++handled;
    if (message == WM_USER + 1) DestroyWindow(modal);
    return false;
  });
  PostMessageW(owner, WM_USER, 0, 0);
  PostMessageW(owner, WM_USER, 0, 0);
  EXPECT_EQ(host::TopModal(), nullptr);
  // The condition is checked while the loop runs, so it can also see that this window is the top
  // modal one. It turns true once both posted messages have been dispatched.
  host::RunModalLoop(modal, [&] {
    EXPECT_EQ(host::TopModal(), modal);
    return handled == 2;
  });
  EXPECT_EQ(handled, 2) << "the modal loop dispatched to the owner";
  EXPECT_EQ(host::TopModal(), nullptr);

  PostMessageW(owner, WM_USER + 1, 0, 0);
  // This condition stays false, so the loop can end just because the handler destroys its window.
  host::RunModalLoop(modal, [] { return false; });
  EXPECT_FALSE(IsWindow(modal));

  HWND second = MakeWindow(WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, owner);
  PostQuitMessage(5);
  // The quit request is pending before the loop starts. The loop must return on it without using
  // it up, or the outer loop would not end.
  host::RunModalLoop(second, [] { return false; });
  int code = 0;
  EXPECT_TRUE(ht::QuitRequested(&code)) << "the quit request is left for the outer loop";
  EXPECT_EQ(code, 5);
}

}  // namespace
}  // namespace window_test
