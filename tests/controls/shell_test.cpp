// The menu bar and the shell's window helpers: the bar along the bottom of
// the screen with the program's buttons, its menu and check marks, commands
// reaching the parent, and SHInitDialog sizing a window above the bar.
#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/internal/controls_internal.h"
#include "platform/menu.h"
#include "platform/shell.h"
#include "tests/controls/controls_fixture.h"

namespace controls_test {
namespace {

// Checks the bottom menu bar and the window helpers from the outside: by window rectangles, screen
// pixels, the menu's check states and the messages the owner receives. Tests call MakeOwner first,
// because the bar record takes its parent from owner_, and MakeMenuBar then builds the bar and
// lets pending messages run before handing back its window, or null on failure. Input is given as
// a script or as single taps and keys, and takes effect through RunScriptToEnd; what must be seen
// while a menu is open is looked at in an AtNextWait callback set beforehand. Chosen entries are
// judged by the WM_COMMAND messages that arrive.
class ShellTest : public ControlsTest {
 protected:
  // The bar the program makes: menu-bar resource 102 for the owner.
  HWND MakeMenuBar(UINT id = 102) {
    SHMENUBARINFO info{};
    info.cbSize = 36;
    info.hwndParent = owner_;
    info.nToolBarId = id;
    if (!SHCreateMenuBar(&info)) return nullptr;
    host::testing::RunUntilIdle();
    return info.hwndMB;
  }
};

TEST_F(ShellTest, BarLiesAlongTheBottomWithTheProgramsButtons) {
  MakeOwner();
  HWND bar = MakeMenuBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(host::WindowClassName(bar), "menu_worker");
  RECT r = WindowRectOf(bar);
  EXPECT_EQ(r.left, 0);
  // The button and popup checks use 294 for this same edge, so they hold only while kMenuBarHeight
  // is 26 (320 - 26 = 294).
  EXPECT_EQ(r.top, 320 - host::kMenuBarHeight);
  EXPECT_EQ(r.right, 240);
  EXPECT_EQ(r.bottom, 320);
  EXPECT_TRUE(IsWindowVisible(bar));

  RECT file{}, options{}, saveAs{};
  ASSERT_TRUE(host::FindMenuBarButton("File", &file));
  ASSERT_TRUE(host::FindMenuBarButton("Options", &options));
  // No button has this label, so the rectangle passed here is only a place to write to.
  EXPECT_FALSE(host::FindMenuBarButton("Edit", &saveAs));
  EXPECT_EQ(file.left, 0);
  EXPECT_EQ(file.top, 294);
  EXPECT_EQ(file.bottom, 320);
  EXPECT_EQ(options.left, file.right) << "buttons run left to right";
  EXPECT_GT(options.right, options.left);
  EXPECT_LE(options.right, 240);

  // The labels are drawn: dark text pixels inside each button (the
  // control font is antialiased), below the top line of the bar.
  auto inkIn = [](const RECT& b) {
    int ink = 0;
    // Starts two rows down, at y = 296 for a bar top of 294, so that the black line along the top
    // is not counted as ink. Right and bottom edges are exclusive.
    for (int y = b.top + 2; y < b.bottom; ++y) {
      // Only the lowest byte of the pixel is tested. Antialiased edges come out in greys, so
      // anything below half brightness counts, not just pure black.
      for (int x = b.left; x < b.right; ++x) ink += (host::testing::ScreenPixel(x, y) & 0xFF) < 0x80 ? 1 : 0;
    }
    return ink;
  };
  EXPECT_GT(inkIn(file), 10);
  EXPECT_GT(inkIn(options), 10);
  EXPECT_EQ(host::testing::ScreenPixel(120, 294), 0u) << "a line along the top of the bar";
  EXPECT_EQ(host::testing::ScreenPixel(230, 310), 0x00FFFFFFu);
}

TEST_F(ShellTest, MissingResourceOrBadRecordFails) {
  MakeOwner();
  // Cleared first, so that a nonzero error afterwards can only come from the failed call.
  SetLastError(0);
  EXPECT_EQ(MakeMenuBar(999), nullptr);
  EXPECT_NE(GetLastError(), 0u);
  SHMENUBARINFO info{};
  // From here each record has one thing wrong: a size of 20 with a good parent, then the right
  // size of 36 with no parent, then no record at all.
  info.cbSize = 20;
  info.hwndParent = owner_;
  info.nToolBarId = 102;
  EXPECT_FALSE(SHCreateMenuBar(&info));
  info.cbSize = 36;
  info.hwndParent = nullptr;
  EXPECT_FALSE(SHCreateMenuBar(&info));
  EXPECT_FALSE(SHCreateMenuBar(nullptr));
  // None of the four failed calls may leave a bar behind.
  EXPECT_EQ(FindLayerWindow("menu_worker"), nullptr);
}

TEST_F(ShellTest, GetMenuGivesTheBarsMenuAndItsChecksAreReported) {
  MakeOwner();
  HWND bar = MakeMenuBar();
  ASSERT_NE(bar, nullptr);
  auto menu = reinterpret_cast<HMENU>(SendMessageW(bar, SHCMBM_GETMENU, 0, 0));
  ASSERT_NE(menu, nullptr);
  std::map<UINT, bool> all{{40007, false}, {40018, false}, {40031, false}, {40030, false}, {40020, false},
                           {40019, false}, {40008, false}, {40024, false}, {40025, false}, {40026, false},
                           {40040, false}, {40032, false}};
  EXPECT_EQ(host::MenuCheckStates(), all);
  EXPECT_EQ(CheckMenuItem(menu, 40008, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  all[40008] = true;
  EXPECT_EQ(host::MenuCheckStates(), all);
  EXPECT_EQ(CheckMenuItem(menu, 40008, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  all[40008] = false;
  EXPECT_EQ(host::MenuCheckStates(), all);
}

TEST_F(ShellTest, ChosenItemsReachTheParentAsCommands) {
  // Save As Default appears with and without the & that marks its access key; both spellings must
  // find the entry and give 40019.
  struct Case {
    const char* script;
    WORD command;
  } cases[] = {
      {"menu File / Open...\n", 40018},
      {"menu File / Exit\n", 40007},
      {"menu Options / Save As Default\n", 40019},
      {"menu Options / &Save As Default\n", 40019},
      {"menu Options / Edit Options\n", 40008},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    host::testing::Reset();
    MakeOwner();
    ASSERT_NE(MakeMenuBar(), nullptr);
    RunScriptToEnd(c.script);
    auto commands = ReceivedOf(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LOWORD(commands[0].wParam), c.command);
    // A command from a menu carries no control handle, which tells it from one sent by a button or
    // box.
    EXPECT_EQ(commands[0].lParam, 0);
  }
}

TEST_F(ShellTest, DropDownOpensAboveTheButtonAndDismissSendsNothing) {
  MakeOwner();
  ASSERT_NE(MakeMenuBar(), nullptr);
  RECT options{};
  ASSERT_TRUE(host::FindMenuBarButton("Options", &options));
  RECT popup{};
  bool checkedShown = false;
  HMENU menu = reinterpret_cast<HMENU>(SendMessageW(FindLayerWindow("menu_worker"), SHCMBM_GETMENU, 0, 0));
  // Set before the menu opens, so that the mark is there when the list is drawn. MF_BYCOMMAND is
  // zero and can be left out.
  CheckMenuItem(menu, 40008, MF_CHECKED);
  host::testing::Tap((options.left + options.right) / 2, (options.top + options.bottom) / 2);
  // Runs while the list is up, and keeps what it finds in popup and checkedShown for the checks
  // further down. A failed ASSERT leaves only this lambda; if no list is found, popup stays all
  // zero and the check for 294 fails as well.
  AtNextWait([&] {
    HWND list = FindLayerWindow("popup_list");
    ASSERT_NE(list, nullptr);
    popup = WindowRectOf(list);
    RECT item{};
    ASSERT_TRUE(host::FindOpenListItem("Edit Options", &item));
    // The check mark is drawn left of the label.
    for (int y = item.top; y < item.bottom; ++y) {
      // One black pixel in the 14 columns at the item's left edge is enough.
      for (int x = item.left; x < item.left + 14; ++x) checkedShown |= host::testing::ScreenPixel(x, y) == 0;
    }
    host::testing::Tap(5, 5);  // outside: dismissed
  });
  RunScriptToEnd("");
  EXPECT_EQ(popup.bottom, 294) << "right above the bar";
  EXPECT_EQ(popup.left, options.left) << "at the button";
  EXPECT_TRUE(checkedShown);
  EXPECT_TRUE(ReceivedOf(WM_COMMAND).empty());
}

TEST_F(ShellTest, SystemKeysOpenTheBarsMenusAndTheKeysChooseInThem) {
  // The keyboard opens a menu with its first entry highlighted.
  struct Case {
    const char* name;
    const char* script;
    WORD command;  // 0: nothing is chosen
  } cases[] = {
      {"Alt+F, Return", "key alt+F\nkey Return\n", 40007},
      {"Alt+f, Down, Return", "key alt+f\nkey Down\nkey Return\n", 40018},
      {"Alt+O, Return", "key alt+O\nkey Return\n", 40019},
      {"Alt+O, Down, Return", "key ALT+o\nkey Down\nkey Return\n", 40008},
      {"F10 opens the first menu", "key F10\nkey Down\nkey Return\n", 40018},
      {"F10 by its code", "key 0x79\nkey Return\n", 40007},
      {"Right goes to the next menu", "key alt+F\nkey Right\nkey Down\nkey Return\n", 40008},
      {"Left wraps to the last menu", "key alt+F\nkey Left\nkey Return\n", 40019},
      {"Right wraps to the first menu", "key alt+O\nkey Right\nkey Return\n", 40007},
      {"Escape dismisses", "key alt+F\nkey Escape\nkey Return\n", 0},
      {"no button starts with X", "key alt+X\nkey Return\n", 0},
      {"a plain letter is no menu key", "key F\nkey Return\n", 0},
      {"Ctrl+Alt is no menu key", "key ctrl+alt+F\nkey Return\n", 0},
  };
  // File lists Exit (40007) above Open... (40018), and Options lists Save As Default (40019) above
  // Edit Options (40008). So Alt+F, Right, Down, Return goes from Exit to Save As Default, then to
  // Edit Options, and gives 40008.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::testing::Reset();
    // Messages of the case before must not count towards this one.
    ClearReceived();
    MakeOwner();
    ASSERT_NE(MakeMenuBar(), nullptr);
    RunScriptToEnd(c.script);
    auto commands = ReceivedOf(WM_COMMAND);
    // These cases all end with Return, which would choose the highlighted entry if a menu were
    // open after all.
    if (c.command == 0) {
      EXPECT_TRUE(commands.empty());
    } else {
      ASSERT_EQ(commands.size(), 1u);
      EXPECT_EQ(LOWORD(commands[0].wParam), c.command);
    }
    EXPECT_EQ(FindLayerWindow("popup_list"), nullptr);
  }
}

TEST_F(ShellTest, AltAloneOpensTheFirstMenuAndAltWithAnotherKeyDoesNot) {
  MakeOwner();
  ASSERT_NE(MakeMenuBar(), nullptr);
  HWND list = nullptr;
  // Alt goes down and up with nothing in between, which is what opens the first menu.
  host::testing::KeyDown(VK_MENU, host::kModAlt);
  host::testing::KeyUp(VK_MENU);
  AtNextWait([&] {
    list = FindLayerWindow("popup_list");
    RECT item{};
    EXPECT_TRUE(host::FindOpenListItem("Exit", &item)) << "the File menu";
    // Closes the menu without a choice, so no command may arrive.
    host::testing::PressKey(VK_ESCAPE);
  });
  RunScriptToEnd("");
  EXPECT_NE(list, nullptr);
  EXPECT_TRUE(ReceivedOf(WM_COMMAND).empty());

  // Alt with a press of the stylus, or of a key without a button, in between.
  list = nullptr;
  host::testing::KeyDown(VK_MENU, host::kModAlt);
  host::testing::PressKey('X', host::kModAlt);
  host::testing::KeyUp(VK_MENU);
  host::testing::KeyDown(VK_MENU, host::kModAlt);
  host::testing::Tap(5, 5);
  host::testing::KeyUp(VK_MENU);
  // One look serves both sequences: a menu opened by either would be found here.
  AtNextWait([&] { list = FindLayerWindow("popup_list"); });
  RunScriptToEnd("");
  EXPECT_EQ(list, nullptr);
}

TEST_F(ShellTest, MenuKeysReachTheBarFromAWindowInsideItsParent) {
  MakeOwner();
  ASSERT_NE(MakeMenuBar(), nullptr);
  HWND child = CreateWindowExW(0, u"controls_test_owner", u"child", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, owner_,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  // The focus is now in a window that is not the bar's parent, so the key has to find the bar
  // through the child's parent.
  SetFocus(child);
  ClearReceived();
  RunScriptToEnd("key alt+O\nkey Return\n");
  auto commands = ReceivedOf(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u) << "posted to the bar's parent, not the focus";
  EXPECT_EQ(LOWORD(commands[0].wParam), 40019);
}

TEST_F(ShellTest, BarGoesWithItsParent) {
  MakeOwner();
  HWND bar = MakeMenuBar();
  ASSERT_NE(bar, nullptr);
  // Only the owner is destroyed here; the bar has to go with it.
  DestroyWindow(owner_);
  host::testing::RunUntilIdle();
  EXPECT_FALSE(IsWindow(bar));
  EXPECT_FALSE(host::FindMenuBarButton("File", nullptr));
  // Empty, not five unchecked entries: without a bar there is no menu to report on.
  EXPECT_TRUE(host::MenuCheckStates().empty());
}

TEST_F(ShellTest, InitDialogSizesTheWindowAboveTheBarAndKeepsItSo) {
  // Starts small and away from the corner, so the full-width rectangle below can only be the work
  // of SHInitDialog.
  MakeOwner(WS_VISIBLE, RECT{10, 10, 100, 100});
  SHINITDLGINFO info{SHIDIM_FLAGS, owner_, SHIDIF_SIZEDLG};
  EXPECT_TRUE(SHInitDialog(&info));
  RECT r = WindowRectOf(owner_);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 240);
  EXPECT_EQ(r.bottom, 320 - host::kMenuBarHeight);
  // SHInitDialog is not called again; the window must follow the new screen by itself, to 320 wide
  // and 240 - 26 = 214 high.
  host::testing::ResizeScreenTo(320, 240);
  host::testing::RunUntilIdle();
  r = WindowRectOf(owner_);
  EXPECT_EQ(r.right, 320);
  EXPECT_EQ(r.bottom, 240 - host::kMenuBarHeight);

  SHINITDLGINFO bad{SHIDIM_FLAGS, nullptr, SHIDIF_SIZEDLG};
  EXPECT_FALSE(SHInitDialog(&bad));
}

TEST_F(ShellTest, ActivationIsRecordedAndThereIsNoInputPanel) {
  MakeOwner();
  SHACTIVATEINFO info{};
  info.cbSize = 12;
  // Set to 1 so that the call can be seen to clear it.
  info.fSipUp = 1;
  // Gives the later deactivation a focus window to remember in hwndLastFocus.
  SetFocus(owner_);
  EXPECT_TRUE(SHHandleWMActivate(owner_, MAKEWPARAM(WA_ACTIVE, 0), 0, &info, 0));
  EXPECT_EQ(info.fActive, 1u);
  EXPECT_EQ(info.fSipUp, 0u);
  EXPECT_TRUE(SHHandleWMActivate(owner_, MAKEWPARAM(WA_INACTIVE, 0), 0, &info, 0));
  EXPECT_EQ(info.fActive, 0u);
  EXPECT_EQ(info.hwndLastFocus, owner_);
  EXPECT_TRUE(SHHandleWMSettingChange(owner_, 0, 0, &info));
  // Its cbSize is left at zero, which must be refused.
  SHACTIVATEINFO unsized{};
  EXPECT_FALSE(SHHandleWMActivate(owner_, 0, 0, &unsized, 0));
  EXPECT_FALSE(SHHandleWMSettingChange(owner_, 0, 0, nullptr));
}

}  // namespace
}  // namespace controls_test
