// The window tree: classes, creation and destruction order, geometry, styles
// and frame changes, texts and look-ups.
#include <set>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/internal/window_hooks.h"
#include "platform/internal/winsys.h"
#include "platform/scrollbar.h"
#include "tests/window/window_test_support.h"

namespace window_test {
namespace {

using Strings = std::vector<std::string>;

// The tests act on windows of a headless screen and compare the messages those windows logged, in
// exact order, with literal lists. The log keeps growing across windows and steps, so a test
// clears it just before the step it measures, or filters it by window. Tests that expect paint
// messages or a screen resize to take effect first run the queue until idle. A handler set by a
// test sees each message first and either answers it or returns false to leave it to default
// processing.
class WindowTree : public WindowTest {};

// What a window-gone handler heard: each window, and whether its WM_DESTROY
// had reached it by then. Kept only while a test listens.
struct GoneRecord {
  HWND hwnd;
  bool destroyedBefore;
};
// RecordGone is registered by one test and not removed afterwards, so this gate makes it ignore
// windows destroyed at any other time.
bool listeningForGone = false;
std::vector<GoneRecord>& Gone() {
  static std::vector<GoneRecord> gone;
  return gone;
}
// The log is searched at the moment of the call, so the flag tells whether WM_DESTROY came before
// this notice and not merely at some time. It therefore depends on the log not being cleared while
// a test listens.
void RecordGone(HWND hwnd) {
  if (!listeningForGone) return;
  Gone().push_back(GoneRecord{hwnd, !Messages(hwnd, WM_DESTROY).empty()});
}

TEST_F(WindowTree, CreationSendsCreateSizeMoveThenShowsAndActivates) {
  // The parent has no WS_VISIBLE and stays hidden through all cases. The visible child still
  // expects WM_SHOWWINDOW, so that message follows the child's own style and not whether it can be
  // seen.
  HWND parent = MakeWindow(0, 0, 0, 200, 200);
  Log().clear();
  struct Case {
    const char* name;
    DWORD style;
    bool child;
    Strings expected;
  } cases[] = {
      {"hidden child", WS_CHILD, true, {"WM_CREATE", "WM_SIZE", "WM_MOVE"}},
      {"visible child", WS_CHILD | WS_VISIBLE, true, {"WM_CREATE", "WM_SIZE", "WM_MOVE", "WM_SHOWWINDOW"}},
      {"hidden top-level", 0, false, {"WM_CREATE", "WM_SIZE", "WM_MOVE"}},
      // The program's top-level window is activated when it is shown, and
      // default processing of WM_ACTIVATE gives it the focus.
      {"visible top-level",
       WS_VISIBLE,
       false,
       {"WM_CREATE", "WM_SIZE", "WM_MOVE", "WM_SHOWWINDOW", "WM_ACTIVATE", "WM_SETFOCUS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    // Names filters by this handle, so messages that the creation causes in the parent do not
    // disturb the expected list.
    HWND hwnd = MakeWindow(c.style, 3, 4, 50, 60, c.child ? parent : nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(Names(hwnd), c.expected);
    std::vector<Logged> sizes = Messages(hwnd, WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    // The low word is the width and the high word the height. These styles add no frame or scroll
    // bar, so the client size reported here equals the 50 by 60 asked for.
    EXPECT_EQ(LOWORD(sizes[0].lParam), 50);
    EXPECT_EQ(HIWORD(sizes[0].lParam), 60);
    std::vector<Logged> moves = Messages(hwnd, WM_MOVE);
    EXPECT_EQ(LOWORD(moves[0].lParam), 3);
    EXPECT_EQ(HIWORD(moves[0].lParam), 4);
    // The style bit is compared instead of calling IsWindowVisible, which would report false for
    // the visible child because its parent is hidden.
    EXPECT_EQ((GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0, (c.style & WS_VISIBLE) != 0);
    DestroyWindow(hwnd);
  }
}

TEST_F(WindowTree, CreateStructCarriesTheParameterAndMinusOneFailsTheCreation) {
  int marker = 0;
  void* seen = nullptr;
  LRESULT answer = 0;
  // The handler captures by reference, so later assignments to answer change its reply without a
  // new handler being set.
  SetHandler([&](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    if (message != WM_CREATE) return false;
    // The first field of the record is the creation parameter.
    seen = *reinterpret_cast<void**>(lParam);
    *result = answer;
    // Returning true keeps DefWindowProcW from handling WM_CREATE, so the creation is decided by
    // answer alone: 0 lets it go on, -1 refuses it.
    return true;
  });
  // The window is created directly because MakeWindow has no argument for the creation parameter.
  HWND made = CreateWindowExW(0, RecordingClass(), u"x", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, &marker);
  EXPECT_NE(made, nullptr);
  EXPECT_EQ(seen, &marker);

  answer = -1;
  Log().clear();
  HWND refused = CreateWindowExW(0, RecordingClass(), u"x", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 &marker);
  EXPECT_EQ(refused, nullptr);
  ASSERT_FALSE(Log().empty());
  // The refused creation returns null, so the handle can be had only from the log. The log was
  // cleared just before, which makes its first entry belong to the refused window.
  HWND attempted = Log().front().hwnd;
  // Although WS_VISIBLE was asked for, there is no size, move or show message: the refusal ends
  // the creation right after WM_CREATE, and the window still hears WM_DESTROY.
  EXPECT_EQ(Names(attempted), (Strings{"WM_CREATE", "WM_DESTROY"}));
  EXPECT_FALSE(IsWindow(attempted));
}

TEST_F(WindowTree, DestroyGoesToOwnedWindowsFirstThenParentsBeforeChildren) {
  HWND top = MakeWindow(WS_VISIBLE, 0, 0, 100, 100);
  HWND a = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top);
  HWND a1 = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, a);
  HWND b = MakeWindow(WS_CHILD | WS_VISIBLE, 50, 0, 50, 50, top);
  HWND owned = MakeWindow(WS_POPUP | WS_VISIBLE, 10, 10, 20, 20, top);
  std::vector<HWND> order;
  bool childrenAliveDuringParentDestroy = false;
  // The handler only watches: it returns false for each message, so destruction proceeds with
  // default processing.
  SetHandler([&](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT*) {
    if (message == WM_DESTROY) {
      order.push_back(hwnd);
      // This is sampled while top handles its own WM_DESTROY, which shows that a parent can still
      // use its whole subtree, grandchildren included, at that point.
      if (hwnd == top) childrenAliveDuringParentDestroy = IsWindow(a) && IsWindow(a1) && IsWindow(b);
    }
    return false;
  });
  ASSERT_TRUE(DestroyWindow(top));
  // After the owned window the order is depth first with each parent ahead of its children: top,
  // then a and its child a1, then the sibling b.
  EXPECT_EQ(order, (std::vector<HWND>{owned, top, a, a1, b}));
  EXPECT_TRUE(childrenAliveDuringParentDestroy);
  for (HWND h : {top, a, a1, b, owned}) EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(DestroyWindow(top));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTree, WindowGoneHandlersHearOfEveryFreedWindowOnceAfterItsDestroy) {
  host::AddWindowGoneHandler(&RecordGone);
  // Were the second registration kept as well, each handle would appear twice in heard and the
  // comparison below would fail.
  host::AddWindowGoneHandler(&RecordGone);  // once is enough
  HWND top = MakeWindow(WS_VISIBLE, 0, 0, 100, 100);
  HWND a = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top);
  HWND a1 = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, a);
  HWND b = MakeWindow(WS_CHILD | WS_VISIBLE, 50, 0, 50, 50, top);
  HWND owned = MakeWindow(WS_POPUP | WS_VISIBLE, 10, 10, 20, 20, top);
  // This window is neither a child of top nor owned by it, so it must survive and stay out of the
  // list of gone windows.
  HWND other = MakeWindow(WS_VISIBLE, 0, 0, 10, 10);
  Gone().clear();
  listeningForGone = true;
  ASSERT_TRUE(DestroyWindow(top));
  listeningForGone = false;
  // The owned window goes first; then the records are freed children first.
  std::vector<HWND> heard;
  for (const GoneRecord& g : Gone()) {
    heard.push_back(g.hwnd);
    EXPECT_TRUE(g.destroyedBefore);
  }
  // WM_DESTROY travels owned, top, a, a1, b, while the freeing runs a1, a, b, top. A handler may
  // thus count on the whole tree having heard WM_DESTROY before the first of its records goes.
  EXPECT_EQ(heard, (std::vector<HWND>{owned, a1, a, b, top}));
  EXPECT_TRUE(IsWindow(other));
}

TEST_F(WindowTree, HandlesAreEvenAndNeverHandedOutAgain) {
  std::set<HWND> seen;
  for (int i = 0; i < 50; ++i) {
    HWND h = MakeWindow(0, 0, 0, 1, 1);
    ASSERT_NE(h, nullptr);
    // An even handle leaves the low bit free for a caller to use as a flag, as the foreground test
    // below does.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h) & 1, 0u);
    EXPECT_TRUE(seen.insert(h).second) << "handle handed out twice";
    // Each window is destroyed before the next is made, so a scheme that reuses freed handles
    // would be caught. Windows kept alive together would have distinct handles anyway.
    DestroyWindow(h);
  }
}

TEST_F(WindowTree, ClassNamesIgnoreCaseAndUnknownClassesFail) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = &DefWindowProcW;
  wc.lpszClassName = u"Case_Test_Class";
  ATOM first = RegisterClassW(&wc);
  // Classes outlive Reset(): a repeated run of this test finds its class.
  if (first == 0) {
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  }
  wc.lpszClassName = u"CASE_TEST_CLASS";
  // A repeated run has already left ERROR_CLASS_ALREADY_EXISTS behind from the first registration.
  // Clearing it ensures that the check below sees the code set by this call.
  SetLastError(0);
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  HWND h = CreateWindowExW(0, u"case_test_class", nullptr, 0, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(h, nullptr);
  // The class keeps the spelling it was registered with, not the one used in the failed
  // registration or in the creation.
  EXPECT_EQ(host::WindowClassName(h), "Case_Test_Class");
  SetLastError(0);
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", nullptr, 0, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  // A child needs a parent that exists.
  EXPECT_EQ(MakeWindow(WS_CHILD, 0, 0, 5, 5, nullptr), nullptr);
}

TEST_F(WindowTree, DefaultSizesAndChildGeometry) {
  HWND top = MakeWindow(WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
  RECT r{};
  GetWindowRect(top, &r);
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{0, 0, 240, 320}));
  // The default size differs by kind: a top-level window gets 240 by 320, a child gets an empty
  // client area.
  HWND defaultChild = MakeWindow(WS_CHILD, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, top);
  GetClientRect(defaultChild, &r);
  EXPECT_EQ(r.right, 0);
  EXPECT_EQ(r.bottom, 0);

  // Positions add up through the parents: child lands at 5 + 10 = 15 and 7 + 20 = 27, and
  // grandChild one right and two down from there at 16, 29. Its size of 3 by 4 then gives the far
  // corner 19, 33.
  MoveWindow(top, 5, 7, 200, 200, TRUE);
  HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 20, 30, 40, top);
  HWND grandChild = MakeWindow(WS_CHILD | WS_VISIBLE, 1, 2, 3, 4, child);
  GetWindowRect(grandChild, &r);
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{16, 29, 19, 33}));
  POINT p{0, 0};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 15);
  EXPECT_EQ(p.y, 27);
  // p still holds the screen point 15, 27 from the call above. Seen from grandChild's origin at
  // 16, 29 it lies at -1, -2, so points outside a client area come out negative and are not
  // clamped.
  ScreenToClient(grandChild, &p);
  EXPECT_EQ(p.x, -1);
  EXPECT_EQ(p.y, -2);
  EXPECT_EQ(GetParent(grandChild), child);
  EXPECT_EQ(GetParent(top), nullptr);
  HWND popup = MakeWindow(WS_POPUP, 0, 0, 5, 5, child);
  EXPECT_EQ(GetParent(popup), top) << "a popup's parent is its top-level owner";
}

TEST_F(WindowTree, PositionChangesSendSizeAndMoveOnlyWhenTheyChange) {
  HWND hwnd = MakeWindow(WS_VISIBLE, 0, 0, 100, 100);
  // With SWP_NOZORDER the null insert-after argument is ignored; without it, null would mean the
  // top of the Z order.
  const UINT kFlags = SWP_NOZORDER | SWP_NOACTIVATE;
  struct Case {
    const char* name;
    std::function<void()> act;
    Strings expected;
    int clientWidth;
    int clientHeight;
  } cases[] = {
      {"same place and size", [&] { SetWindowPos(hwnd, nullptr, 0, 0, 100, 100, kFlags); }, {}, 100, 100},
      {"moved", [&] { MoveWindow(hwnd, 4, 5, 100, 100, TRUE); }, {"WM_MOVE"}, 100, 100},
      {"resized", [&] { MoveWindow(hwnd, 4, 5, 80, 90, TRUE); }, {"WM_SIZE"}, 80, 90},
      // Growing exposes new parts, which are painted (and erased).
      {"moved and resized",
       [&] { MoveWindow(hwnd, 0, 0, 100, 100, TRUE); },
       {"WM_SIZE", "WM_MOVE", "WM_PAINT", "WM_ERASEBKGND"},
       100,
       100},
      {"size ignored", [&] { SetWindowPos(hwnd, nullptr, 9, 9, 1, 1, kFlags | SWP_NOSIZE | SWP_NOMOVE); }, {}, 100, 100},
      // The scroll bar style reaches the frame only with SWP_FRAMECHANGED.
      {"style set",
       [&] { SetWindowLongW(hwnd, GWL_STYLE, GetWindowLongW(hwnd, GWL_STYLE) | WS_VSCROLL); },
       {},
       100,
       100},
      {"frame changed",
       [&] { SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, kFlags | SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED); },
       {"WM_SIZE", "WM_NCPAINT"},
       100 - host::kScrollBarWidth,
       100},
      {"frame changed again, nothing to do",
       [&] { SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, kFlags | SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED); },
       {"WM_NCPAINT"},
       100 - host::kScrollBarWidth,
       100},
      {"style cleared and frame changed",
       [&] {
         // The cast precedes the complement, so the mask is full width and clears no bit but
         // WS_VSCROLL.
         SetWindowLongW(hwnd, GWL_STYLE, GetWindowLongW(hwnd, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VSCROLL));
         SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, kFlags | SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED);
       },
       {"WM_SIZE", "WM_PAINT", "WM_ERASEBKGND"},
       100,
       100},
  };
  // This drains the first paint and whatever else creation left pending, which would otherwise
  // land in the first case's log, expected to be empty.
  ht::RunUntilIdle();
  // The cases share one window and build on each other, so their order matters. For example,
  // "moved and resized" counts as a move because the earlier cases left the window at 4, 5, and as
  // growth because they left it at 80 by 90.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    c.act();
    // Painting happens when the queue runs dry, so the expected WM_PAINT would be absent if the
    // log were read straight after the action.
    ht::RunUntilIdle();
    EXPECT_EQ(Names(hwnd, {WM_GETTEXT}), c.expected);
    RECT client{};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, c.clientWidth);
    EXPECT_EQ(client.bottom, c.clientHeight);
    // WM_SIZE must carry the client size, which is narrower than the window by kScrollBarWidth
    // while the scroll bar is shown. Cases without WM_SIZE skip this loop.
    for (const Logged& m : Messages(hwnd, WM_SIZE)) {
      EXPECT_EQ(LOWORD(m.lParam), c.clientWidth);
      EXPECT_EQ(HIWORD(m.lParam), c.clientHeight);
    }
  }
  RECT window{};
  GetWindowRect(hwnd, &window);
  EXPECT_EQ(window.right - window.left, 100) << "the scroll bar takes from the client area, not the window";
}

TEST_F(WindowTree, WindowLongsKeepPointersAndReportBadHandles) {
  HWND hwnd = MakeWindow(0, 0, 0, 10, 10);
  // The value needs more than 32 bits, so storage that cuts it to a 32-bit long would fail the
  // read below.
  auto big = static_cast<LONG_PTR>(0x7FEDCBA987654320LL);
  EXPECT_EQ(SetWindowLongW(hwnd, GWL_USERDATA, big), 0);
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_USERDATA), big);
  EXPECT_EQ(SetWindowLongW(hwnd, GWL_USERDATA, 5), big);
  // Zero is also a valid window long, so only the last error tells a bad handle apart, and it has
  // to be cleared first.
  SetLastError(0);
  HWND bogus = reinterpret_cast<HWND>(std::uintptr_t{0x12345678});
  EXPECT_EQ(GetWindowLongW(bogus, GWL_STYLE), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(IsWindow(bogus));
  EXPECT_FALSE(IsWindow(nullptr));
}

TEST_F(WindowTree, TextsAndTheDisplayTitle) {
  HWND main = MakeWindow(WS_VISIBLE, 0, 0, 100, 100);
  EXPECT_EQ(ht::DisplayTitle(), "test") << "the first program window's title is the display's";
  ASSERT_TRUE(SetWindowTextW(main, u"Nimbrel - /tmp/a b.txt"));
  EXPECT_EQ(ht::DisplayTitle(), "Nimbrel - /tmp/a b.txt");
  EXPECT_EQ(GetWindowTextLengthW(main), 22);
  WCHAR small[8];
  // The buffer size counts the terminator: 8 units hold 7 characters and the closing zero, and the
  // return value is the 7 copied.
  EXPECT_EQ(GetWindowTextW(main, small, 8), 7);
  EXPECT_EQ(std::u16string(small), u"Nimbrel");
  HWND other = MakeWindow(WS_VISIBLE, 0, 0, 10, 10);
  SetWindowTextW(other, u"other");
  EXPECT_EQ(ht::DisplayTitle(), "Nimbrel - /tmp/a b.txt") << "only the main window sets the title";
  // A null text is accepted and leaves the title empty.
  SetWindowTextW(main, nullptr);
  EXPECT_EQ(GetWindowTextLengthW(main), 0);
}

TEST_F(WindowTree, FindWindowLooksAtTopLevelWindowsByClassAndTitle) {
  HWND a = MakeWindow(0, 0, 0, 10, 10);
  HWND b = MakeWindow(0, 0, 0, 10, 10);
  // Both windows start with the title "test", so renaming b is what lets a search by title tell
  // them apart.
  SetWindowTextW(b, u"second");
  HWND child = MakeWindow(WS_CHILD, 0, 0, 5, 5, a);
  SetWindowTextW(child, u"child");
  EXPECT_EQ(FindWindowW(u"recording", u"second"), b);
  EXPECT_EQ(FindWindowW(u"RECORDING", u"test"), a);
  EXPECT_EQ(FindWindowW(u"RECORDING", u"child"), nullptr) << "child windows are not found";
  // A null title matches any title, so a and b both qualify, and b wins because it was created
  // later and lies above a.
  EXPECT_EQ(FindWindowW(u"RECORDING", nullptr), b) << "the topmost of the class";
  EXPECT_EQ(FindWindowW(u"NOT_A_CLASS", nullptr), nullptr);
}

TEST_F(WindowTree, ShowEnableAndForeground) {
  HWND parent = MakeWindow(WS_VISIBLE, 0, 0, 50, 50);
  HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent);
  // ShowWindow returns whether the window was visible before the call, not whether it succeeded:
  // TRUE for the first hide, then FALSE for the second hide and for the show.
  EXPECT_EQ(ShowWindow(parent, SW_HIDE), TRUE);
  EXPECT_FALSE(IsWindowVisible(child)) << "a child of a hidden window is not visible";
  EXPECT_EQ(ShowWindow(parent, SW_HIDE), FALSE);
  EXPECT_EQ(ShowWindow(parent, SW_SHOW), FALSE);
  // The child was not shown again itself: it kept its own visible style while the parent was
  // hidden.
  EXPECT_TRUE(IsWindowVisible(child));

  // The result tells whether the window was disabled before: FALSE for this call, TRUE for the one
  // that enables it again.
  EXPECT_EQ(EnableWindow(child, FALSE), FALSE);
  EXPECT_FALSE(IsWindowEnabled(child));
  EXPECT_EQ(EnableWindow(child, TRUE), TRUE);
  EXPECT_TRUE(IsWindowEnabled(child));

  // Being created last, this window starts above parent, so SetForegroundWindow has something to
  // raise parent over.
  HWND other = MakeWindow(WS_VISIBLE, 0, 0, 50, 50);
  // The program sets the low bit of a found handle; it is dropped.
  auto flagged = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(parent) | 1);
  EXPECT_TRUE(SetForegroundWindow(flagged));
  EXPECT_EQ(GetForegroundWindow(), parent);
  std::vector<HWND> all = host::AllWindows();
  ASSERT_GE(all.size(), 3u);
  // The list runs from the bottom up with children after their parent, so the raised parent is
  // next to last and its child last.
  EXPECT_EQ(all[all.size() - 2], parent) << "raised above the other top-level window";
  EXPECT_EQ(all.back(), child);
  EXPECT_NE(all.front(), parent);
  (void)other;
}

TEST_F(WindowTree, ScreenRolesFollowTheScreenSize) {
  HWND main = MakeWindow(WS_VISIBLE, 0, 0, 10, 10);
  HWND bar = MakeWindow(WS_VISIBLE, 0, 0, 10, 10);
  host::SetScreenRole(main, host::ScreenRole::AboveMenuBar);
  host::SetScreenRole(bar, host::ScreenRole::MenuBar);
  struct Case {
    int width, height;
  } sizes[] = {{240, 320}, {480, 640}, {100, 30}};
  for (const Case& s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    Log().clear();
    ht::ResizeScreenTo(s.width, s.height);
    ht::RunUntilIdle();
    EXPECT_EQ(host::ScreenWidth(), s.width);
    RECT m{}, b{};
    GetWindowRect(main, &m);
    GetWindowRect(bar, &b);
    // The bar keeps the lowest 26 rows and main gets the rest. On the 100 by 30 screen main is 4
    // rows high and the bar spans rows 4 to 30.
    EXPECT_EQ((std::vector<LONG>{m.left, m.top, m.right, m.bottom}),
              (std::vector<LONG>{0, 0, s.width, s.height - 26}));
    EXPECT_EQ((std::vector<LONG>{b.left, b.top, b.right, b.bottom}),
              (std::vector<LONG>{0, s.height - 26, s.width, s.height}));
  }
  // The log is cleared for each size, so this looks at the last resize, from 480 by 640 to 100 by
  // 30: main is told of its new size as well as moved to it.
  EXPECT_FALSE(Messages(main, WM_SIZE).empty());
}

}  // namespace
}  // namespace window_test
