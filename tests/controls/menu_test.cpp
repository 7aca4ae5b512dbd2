// Menus: the program's menu resource, menus built with AppendMenuW, check
// marks by command, and popup menus chosen from, dismissed and placed.
#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/internal/controls_internal.h"
#include "platform/menu.h"
#include "platform/scrollbar.h"
#include "platform/window.h"
#include "platform/controls/list_scroller.h"
#include "platform/controls/menu_internal.h"
#include "platform/controls/popup_list.h"
#include "tests/controls/controls_fixture.h"

namespace controls_test {
namespace {

using host::testing::FeedScript;

// Each test ends its popup by input queued beforehand, because TrackPopupMenuEx runs a loop of its
// own and does not return until the menu closes. FeedScript queues script lines for that loop, and
// AtNextWait queues a callback that runs once the loop waits for input, when the popup exists and
// can be measured.
class MenuTest : public ControlsTest {};

// Builds a popup whose commands follow the row order, so row n answers 1000 + n. The caller owns
// the handle and must destroy it. The appends use EXPECT because gtest's ASSERT macros need a
// function that returns void.
HMENU ThreeItems() {
  HMENU menu = CreatePopupMenu();
  EXPECT_TRUE(AppendMenuW(menu, MF_STRING, 1000, u"(default)"));
  EXPECT_TRUE(AppendMenuW(menu, MF_STRING, 1001, u"/home/user/notes.txt"));
  EXPECT_TRUE(AppendMenuW(menu, MF_STRING, 1002, u"Save Bookmark"));
  return menu;
}

TEST_F(MenuTest, ProgramMenuResourceLoadsWithPopupsAsSubMenus) {
  HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(102));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 2);
  HMENU file = GetSubMenu(menu, 0);
  HMENU options = GetSubMenu(menu, 1);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(GetSubMenu(menu, 2), nullptr);
  const auto* fileItems = host::MenuItems(file);
  const auto* optionItems = host::MenuItems(options);
  ASSERT_EQ(fileItems->size(), 7u);
  ASSERT_EQ(optionItems->size(), 5u);
  EXPECT_EQ((*fileItems)[0].text, u"Exit");
  EXPECT_EQ((*fileItems)[0].command, 40007u);
  EXPECT_EQ((*fileItems)[1].text, u"Open...");
  EXPECT_EQ((*fileItems)[1].command, 40018u);
  EXPECT_EQ((*fileItems)[2].text, u"Reload");
  EXPECT_EQ((*fileItems)[2].command, 40031u);
  EXPECT_EQ((*fileItems)[3].text, u"Follow");
  EXPECT_EQ((*fileItems)[3].command, 40030u);
  EXPECT_EQ((*fileItems)[4].text, u"Find...");
  EXPECT_EQ((*fileItems)[4].command, 40020u);
  EXPECT_EQ((*fileItems)[5].text, u"Filter");
  EXPECT_EQ((*fileItems)[5].command, 40040u);
  EXPECT_EQ((*fileItems)[6].text, u"Go To...");
  EXPECT_EQ((*fileItems)[6].command, 40032u);
  EXPECT_EQ((*optionItems)[0].text, u"&Save As Default");
  EXPECT_EQ((*optionItems)[0].command, 40019u);
  EXPECT_EQ((*optionItems)[1].command, 40008u);

  SetLastError(0);
  EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(999)), nullptr);
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_TRUE(DestroyMenu(menu));
}

TEST_F(MenuTest, CheckMenuItemFindsCommandsInSubMenusAndReportsThePreviousState) {
  HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(102));
  ASSERT_NE(menu, nullptr);
  struct Step {
    UINT id;
    UINT check;
    DWORD previous;
  } steps[] = {
      {40008, MF_BYCOMMAND | MF_CHECKED, MF_UNCHECKED},
      {40008, MF_BYCOMMAND | MF_CHECKED, MF_CHECKED},
      {40008, MF_BYCOMMAND | MF_UNCHECKED, MF_CHECKED},
      {40007, MF_CHECKED, MF_UNCHECKED},
      {40004, MF_CHECKED, static_cast<DWORD>(-1)},  // a menu-bar button, not an item
      {12345, MF_CHECKED, static_cast<DWORD>(-1)},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.id);
    EXPECT_EQ(CheckMenuItem(menu, s.id, s.check), s.previous);
  }
  std::map<UINT, bool> states;
  host::CollectCheckStates(menu, &states);
  EXPECT_EQ(states,
            (std::map<UINT, bool>{{40007, true}, {40018, false}, {40031, false}, {40030, false}, {40020, false},
                                  {40019, false}, {40008, false}, {40024, false}, {40025, false}, {40026, false},
                                  {40040, false}, {40032, false}}));
  // By position on the menu itself.
  HMENU file = GetSubMenu(menu, 0);
  EXPECT_EQ(CheckMenuItem(file, 1, MF_BYPOSITION | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  EXPECT_EQ(CheckMenuItem(menu, 40018, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  EXPECT_TRUE(DestroyMenu(menu));
}

TEST_F(MenuTest, DestroyedHandlesAreRefusedAndDestroyTakesSubMenus) {
  HMENU menu = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuW(sub, MF_STRING | MF_CHECKED, 7, u"seven"));
  // From here the sub-menu belongs to the menu, so the test destroys only the outer handle.
  ASSERT_TRUE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"sub"));
  ASSERT_TRUE(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr));
  // Counts the popup entry and the separator; the item inside the sub-menu is not included.
  EXPECT_EQ(GetMenuItemCount(menu), 2);
  // Command 7 exists only in the sub-menu and was appended already checked, so this lookup has to
  // descend to report MF_CHECKED.
  EXPECT_EQ(CheckMenuItem(menu, 7, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  EXPECT_FALSE(AppendMenuW(menu, MF_STRING, 1, nullptr)) << "a string item needs its text";
  EXPECT_FALSE(AppendMenuW(menu, MF_POPUP, 0x1234, u"bad")) << "not a menu";

  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_EQ(GetMenuItemCount(menu), -1);
  EXPECT_EQ(GetMenuItemCount(sub), -1) << "the sub-menu went with its menu";
  EXPECT_FALSE(DestroyMenu(menu));
  EXPECT_FALSE(AppendMenuW(menu, MF_STRING, 1, u"x"));
  EXPECT_EQ(CheckMenuItem(menu, 7, MF_CHECKED), static_cast<DWORD>(-1));
  // No input is queued for this call: a destroyed menu must be refused before any loop starts.
  EXPECT_FALSE(TrackPopupMenuEx(menu, TPM_RETURNCMD, 10, 10, nullptr, nullptr));
}

// A new popup has no highlight. The first Down therefore lands on row 0 and the second on row 1
// (1001), while Up goes straight to the last row (1002), and Return with nothing highlighted
// answers 0. The tap at 5,5 lies outside a three-row popup centred on 120,160.
TEST_F(MenuTest, PopupReturnsTheChosenCommandOrZero) {
  MakeOwner();
  struct Case {
    const char* what;
    std::string script;
    BOOL expected;
  } cases[] = {
      {"tap on an item", "choose /home/user/notes.txt\n", 1001},
      {"tap on the last item", "choose Save Bookmark\n", 1002},
      {"Down Down Return", "key Down\nkey Down\nkey Return\n", 1001},
      {"Up wraps to the last item", "key Up\nkey Return\n", 1002},
      {"ok on the highlighted item", "key Down\nok\n", 1000},
      {"Escape", "key Down\nkey Escape\n", 0},
      {"cancel", "cancel\n", 0},
      {"Return without a highlight", "key Return\n", 0},
      {"tap outside", "down 5 5\nup 5 5\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HMENU menu = ThreeItems();
    // The script must be queued before the call below, which blocks until the menu closes.
    FeedScript(c.script);
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_VCENTERALIGN | TPM_CENTERALIGN, 120, 160, owner_, nullptr),
              c.expected);
    EXPECT_EQ(FindLayerWindow("popup_list"), nullptr) << "the popup is gone";
    // The end of a script also raises a quit request that would close the menu with 0, so without
    // this check the rows expecting 0 could pass for the wrong reason.
    EXPECT_FALSE(host::testing::QuitRequested()) << "the menu ended by input, not by the end of the script";
    DestroyMenu(menu);
  }
}

TEST_F(MenuTest, ReleaseOfTheOpeningTapChoosesNothing) {
  // The bookmark menu opens while the stylus is still down; its release on
  // an item must not choose it, a whole tap afterwards must.
  MakeOwner();
  HMENU menu = ThreeItems();
  RECT item{};
  // The popup must be open before its item can be located, so the input is produced from inside
  // the menu's loop.
  AtNextWait([&] {
    ASSERT_TRUE(host::FindOpenListItem("Save Bookmark", &item));
    int x = (item.left + item.right) / 2;
    int y = (item.top + item.bottom) / 2;
    host::testing::MouseUp(x, y);  // the release of the press that opened the menu
    // Subtracting one item height moves the tap from "Save Bookmark" (1002) to the row above it
    // (1001). The two answers differ, so a release that wrongly chose its item would show up as
    // 1002.
    host::testing::Tap(x, y - (item.bottom - item.top));  // a whole tap on the item above
  });
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 100, 100, owner_, nullptr), 1001);
  DestroyMenu(menu);
}

// The screen is 240 by 320. The second and third points lie so close to a corner that a centred
// popup would stick out and has to be shifted inwards.
TEST_F(MenuTest, PopupIsCentredOnThePointAndKeptOnScreen) {
  MakeOwner();
  struct Case {
    POINT at;
    UINT flags;
  } cases[] = {
      {{120, 160}, TPM_RETURNCMD | TPM_VCENTERALIGN | TPM_CENTERALIGN},
      {{235, 315}, TPM_RETURNCMD | TPM_VCENTERALIGN | TPM_CENTERALIGN},
      {{3, 2}, TPM_RETURNCMD | TPM_VCENTERALIGN | TPM_CENTERALIGN},
      {{50, 60}, TPM_RETURNCMD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.at.x << "," << c.at.y);
    HMENU menu = ThreeItems();
    RECT where{};
    AtNextWait([&] {
      HWND popup = FindLayerWindow("popup_list");
      ASSERT_NE(popup, nullptr);
      where = WindowRectOf(popup);
      // Escape ends the loop once the rectangle has been read, which is why the call below answers
      // 0.
      host::testing::PressKey(VK_ESCAPE);
    });
    EXPECT_EQ(TrackPopupMenuEx(menu, c.flags, c.at.x, c.at.y, owner_, nullptr), 0);
    int w = where.right - where.left;
    int h = where.bottom - where.top;
    // The rectangle starts out empty, so these lower bounds also fail if the callback never
    // measured a popup. The height bound stands for three rows of 12 pixels.
    EXPECT_GT(w, 40);
    EXPECT_GT(h, 3 * 12);
    EXPECT_GE(where.left, 0);
    EXPECT_GE(where.top, 0);
    EXPECT_LE(where.right, 240);
    EXPECT_LE(where.bottom, 320);
    // Only 120,160 leaves room on all sides; for the shifted popups just the screen bounds hold.
    // The tolerance of one pixel allows for odd sizes, whose centre falls on a half.
    if ((c.flags & TPM_CENTERALIGN) != 0 && c.at.x == 120) {
      EXPECT_NEAR((where.left + where.right) / 2.0, c.at.x, 1.0);
      EXPECT_NEAR((where.top + where.bottom) / 2.0, c.at.y, 1.0);
    }
    // Without the centring flags the point is the popup's top left corner.
    if ((c.flags & TPM_CENTERALIGN) == 0) {
      EXPECT_EQ(where.left, c.at.x);
      EXPECT_EQ(where.top, c.at.y);
    }
    DestroyMenu(menu);
  }
}

TEST_F(MenuTest, WithoutReturnCmdTheCommandIsPostedToTheOwner) {
  MakeOwner();
  HMENU menu = ThreeItems();
  FeedScript("choose (default)\n");
  // Without TPM_RETURNCMD the result only tells success; the command itself travels as a message.
  EXPECT_TRUE(TrackPopupMenuEx(menu, TPM_LEFTALIGN, 10, 10, owner_, nullptr));
  // The WM_COMMAND is posted, not sent, so it reaches the owner only when the queue is run.
  host::testing::RunUntilIdle();
  auto commands = ReceivedOf(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(LOWORD(commands[0].wParam), 1000);
  DestroyMenu(menu);
}

TEST_F(MenuTest, LongMenuScrollsToTheItemAScriptChooses) {
  MakeOwner();
  HMENU menu = CreatePopupMenu();
  for (int i = 0; i < 60; ++i) {
    // The letter cycles every 26 items and the digit counts the cycles, which keeps all 60 texts
    // distinct. For item 57, 57 % 26 = 5 gives F and 57 / 26 = 2 gives the digit 2.
    std::u16string text = u"bookmark " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                          std::u16string(1, static_cast<char16_t>(u'0' + i / 26));
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 1000 + i, text.c_str()));
  }
  // Item 57 is "bookmark F2", far below the screen's height.
  FeedScript("choose bookmark F2\n");
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_VCENTERALIGN | TPM_CENTERALIGN, 120, 160, owner_, nullptr),
            1057);
  DestroyMenu(menu);
}

// A menu taller than the screen: every item can be reached with the keys,
// the wheel and the scroll bar (the stylus), and is then chosen by a tap.
TEST_F(MenuTest, EveryItemOfALongMenuIsReachedWithKeysWheelAndScrollBar) {
  MakeOwner();
  constexpr int kItems = 1000;
  auto make = [] {
    HMENU menu = CreatePopupMenu();
    for (int i = 0; i < kItems; ++i) {
      // The text is plain ASCII, so copying it char by char into a u16string is a correct
      // conversion.
      const std::string text = "/home/user/logs/server-" + std::to_string(i) + ".log";
      EXPECT_TRUE(AppendMenuW(menu, MF_STRING, 1000 + i, std::u16string(text.begin(), text.end()).c_str()));
    }
    return menu;
  };

  // The rows the screen holds, less one: what a page key moves.
  const int page = (320 - 2 * host::kListFrame) / host::PopupRowHeight() - 1;
  std::string nexts;
  // The loop adds kItems / page + 2 presses. The extra ones make up for the rounded division and
  // for the start without a highlight, and presses beyond the last item must leave it highlighted.
  for (int i = 0; i <= kItems / page + 1; ++i) nexts += "key Next\n";
  // Keys: End highlights the last item, Up from the first wraps to it, and
  // the page keys move by pages.
  struct Case {
    const char* what;
    std::string script;
    BOOL expected;
  } cases[] = {
      {"End", "key End\nkey Return\n", 1000 + kItems - 1},
      {"Up wraps", "key Down\nkey Up\nkey Return\n", 1000 + kItems - 1},
      {"Home", "key End\nkey Home\nkey Return\n", 1000},
      // Page Down and Page Up move a page less one entry, stopping at the ends.
      {"Next Next Prior", "key Down\nkey Next\nkey Next\nkey Prior\nkey Return\n", 1000 + page},
      {"Next to the end", nexts + "key Return\n", 1000 + kItems - 1},
      {"Prior at the top", "key Down\nkey Next\nkey Prior\nkey Prior\nkey Return\n", 1000},
  };
  // "Next Next Prior" goes from row 0 to page, to 2 * page and back to page, hence 1000 + page.
  // "Prior at the top" is back on row 0 after its first Prior, and the second has to stay there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HMENU menu = make();
    FeedScript(c.script);
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_VCENTERALIGN | TPM_CENTERALIGN, 120, 160, owner_, nullptr),
              c.expected);
    DestroyMenu(menu);
  }

  // The wheel over the menu and taps on its scroll bar's down arrow move the
  // list: the last item comes to the bottom row, and a tap there chooses it.
  for (const bool wheel : {true, false}) {
    SCOPED_TRACE(wheel ? "wheel" : "scroll bar");
    HMENU menu = make();
    AtNextWait([&] {
      HWND popup = FindLayerWindow("popup_list");
      ASSERT_NE(popup, nullptr);
      const RECT where = WindowRectOf(popup);
      ASSERT_LE(where.bottom - where.top, 320) << "the menu is taller than the screen";
      ASSERT_NE(GetWindowLongW(popup, GWL_STYLE) & WS_VSCROLL, 0) << "a long menu has a scroll bar";
      const RECT bar = BarOnScreen(popup);
      // Number of whole rows between the frames, needed below to find the bottom one.
      const int rows = (where.bottom - where.top - 2 * host::kListFrame) / host::PopupRowHeight();
      for (int step = 0; step < kItems; ++step) {  // far more than it takes
        if (wheel) {
          host::testing::Wheel(where.left + 20, (where.top + where.bottom) / 2, -WHEEL_DELTA);
        } else {
          // Three pixels above the bar's lower end is inside the down arrow.
          host::testing::Tap((bar.left + bar.right) / 2, bar.bottom - 3);
        }
      }
      // Top edge of the last visible row: skip the upper frame and the rows - 1 rows above it.
      // Adding half a row height then puts the tap in the middle of that row.
      const int bottomRow = where.top + host::kListFrame + (rows - 1) * host::PopupRowHeight();
      host::testing::Tap(where.left + 20, bottomRow + host::PopupRowHeight() / 2);
    });
    // Only the very last command passes: a list that stopped one row early would have item 998 at
    // the bottom and answer 1998.
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_VCENTERALIGN | TPM_CENTERALIGN, 120, 160, owner_, nullptr),
              1000 + kItems - 1);
    DestroyMenu(menu);
  }
}

}  // namespace
}  // namespace controls_test
