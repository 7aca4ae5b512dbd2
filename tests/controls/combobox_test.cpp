// The drop-down list combo box: its CB_ messages, the closed box's size and
// style, and a user picking with the stylus, the wheel and the keys. Each
// pick the user makes reaches the parent as CBN_SELCHANGE; selections the
// program makes notify nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/combobox.h"
#include "platform/internal/controls_internal.h"
#include "platform/internal/headless_testing.h"
#include "platform/text.h"
#include "tests/controls/controls_fixture.h"

namespace controls_test {
namespace {

// WS_VSCROLL is asked for here although the closed box must not carry it. The tests check that the
// style is gone from the box and that the bar turns up on the dropped list instead, and there only
// when the items do not fit.
constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS;
constexpr WORD kBoxId = 7;

// The owner window made by ControlsTest is the box's parent, so its message record is where the
// CBN_SELCHANGE notifications are counted. MakeBox empties that record last, which makes a count
// cover just what happens after the box is ready.
class ComboBoxTest : public ControlsTest {
 protected:
  // A box of the options panel's shape at (0, top) of the owner, with
  // count items "item 0", "item 1", ... and item `selected` selected.
  HWND MakeBox(int count, int selected = 0, int top = 1, int dropHeight = 250) {
    // The table tests call MakeBox once per case, so an owner that already exists is kept. Making
    // another would overwrite owner_ and leave the earlier window on the screen.
    if (owner_ == nullptr) MakeOwner();
    // For a child window the menu argument carries the control id, which comes back in the low
    // word of WM_COMMAND's wParam. The height passed is the drop height, counted from the top of
    // the box to the lowest point the list may reach, and not the height of the closed box.
    HWND box = CreateWindowExW(0, u"ComboBox", u"Combo", kStyle, 0, top, 200, dropHeight, owner_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBoxId)), nullptr, nullptr);
    EXPECT_NE(box, nullptr);
    for (int i = 0; i < count; ++i) {
      std::u16string text = host::ToUtf16("item " + std::to_string(i));
      // CB_ADDSTRING returns the new item's position. Without a sorting style the items stay in
      // the order they are added, so the position equals i.
      EXPECT_EQ(SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())), i);
    }
    // A selected value of -1 becomes the all-ones WPARAM, which clears the selection.
    SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    // Messages still queued from the creation are delivered first and the record is emptied
    // afterwards. The other way round they would land in the record and count as the test's own.
    host::testing::RunUntilIdle();
    ClearReceived();
    return box;
  }

  // The CBN_SELCHANGE notifications the owner received from box.
  int SelectionChanges(HWND box) const {
    // Code, id and window handle must all match. Successive boxes share the id, so the handle is
    // what ties a notification to this box.
    int n = 0;
    for (const Received& r : ReceivedOf(WM_COMMAND)) {
      if (HIWORD(r.wParam) == CBN_SELCHANGE && LOWORD(r.wParam) == kBoxId &&
          reinterpret_cast<HWND>(r.lParam) == box) {
        ++n;
      }
    }
    return n;
  }

  // Builds a press and a release at the centre of the box in screen coordinates, so a box from x 0
  // to 200 is tapped at x 100. The place is read when this is called, so the box must already
  // exist and stand where it will be tapped.
  static std::string TapOn(HWND box) {
    RECT r = WindowRectOf(box);
    std::string at = std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
    return "down " + at + "\nup " + at + "\n";
  }

  // A failed query marks the test as failed and still returns the default report. It is therefore
  // meant for live boxes; the test that destroys its box calls host::ComboBoxState directly.
  static host::ComboBoxReport State(HWND box) {
    host::ComboBoxReport report;
    EXPECT_TRUE(host::ComboBoxState(box, &report));
    return report;
  }
};

TEST_F(ComboBoxTest, MessagesKeepItemsValuesAndTheSelection) {
  HWND box = MakeBox(0, -1);
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Word Wrap")), 0);
  EXPECT_EQ(SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"1   Notes:")), 1);
  EXPECT_EQ(SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"")), 2);
  EXPECT_EQ(SendMessageW(box, CB_SETITEMDATA, 1, 12), CB_OKAY);
  // Three items occupy positions 0 to 2, so 3 is the first position outside the list.
  EXPECT_EQ(SendMessageW(box, CB_SETITEMDATA, 3, 5), CB_ERR);
  EXPECT_EQ(SendMessageW(box, CB_GETITEMDATA, 1, 0), 12);
  // An item that was never given data reads as 0, which differs from the CB_ERR of a position that
  // does not exist.
  EXPECT_EQ(SendMessageW(box, CB_GETITEMDATA, 0, 0), 0);
  EXPECT_EQ(SendMessageW(box, CB_GETITEMDATA, static_cast<WPARAM>(CB_ERR), 0), CB_ERR)
      << "the item data of 'nothing selected'";

  // The length leaves out the terminator: one digit, three spaces and the six characters of
  // "Notes:" make 10. The empty item gives 0, so a caller can tell it from the CB_ERR of a missing
  // one.
  EXPECT_EQ(SendMessageW(box, CB_GETLBTEXTLEN, 1, 0), 10);
  EXPECT_EQ(SendMessageW(box, CB_GETLBTEXTLEN, 2, 0), 0);
  EXPECT_EQ(SendMessageW(box, CB_GETLBTEXTLEN, 3, 0), CB_ERR);
  // Ten characters and the terminator need 11 places. The filling of 'x' makes the comparison
  // below depend on the terminator that CB_GETLBTEXT writes itself.
  std::vector<char16_t> buffer(11, u'x');
  EXPECT_EQ(SendMessageW(box, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(buffer.data())), 10);
  EXPECT_EQ(std::u16string(buffer.data()), u"1   Notes:");
  EXPECT_EQ(SendMessageW(box, CB_GETLBTEXT, 9, reinterpret_cast<LPARAM>(buffer.data())), CB_ERR);

  EXPECT_EQ(SendMessageW(box, CB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 1);
  // The failed call does more than return an error: item 1 was selected before it and does not
  // stay selected.
  EXPECT_EQ(SendMessageW(box, CB_SETCURSEL, 3, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), CB_ERR) << "a position outside the list selects nothing";
  // Selects an item again before the reset. Otherwise the CB_ERR read afterwards could be left
  // over from the failed selection above.
  SendMessageW(box, CB_SETCURSEL, 0, 0);
  EXPECT_EQ(SendMessageW(box, CB_RESETCONTENT, 0, 0), CB_OKAY);
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(box, CB_GETLBTEXTLEN, 0, 0), CB_ERR);
  EXPECT_TRUE(State(box).items.empty());
  // Anything posted is delivered before the count, so a late notification would still be seen.
  host::testing::RunUntilIdle();
  EXPECT_EQ(SelectionChanges(box), 0) << "the program's own selections notify nothing";
}

TEST_F(ComboBoxTest, TheClosedBoxKeepsItsOwnHeightAndNoScrollBar) {
  HWND box = MakeBox(30);
  RECT r = WindowRectOf(box);
  const int closed = r.bottom - r.top;
  // The bounds are loose so that they do not fix an exact row height, yet they rule out the 250
  // that was asked for.
  EXPECT_GT(closed, 12);
  EXPECT_LT(closed, 40);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_EQ(GetWindowLongW(box, GWL_STYLE) & WS_VSCROLL, 0) << "the scroll bar is the dropped list's";
  EXPECT_FALSE(host::ScrollBarState(box).shown);
  RECT client{};
  GetClientRect(box, &client);
  EXPECT_EQ(client.right, 200) << "no room is kept for a bar in the closed box";

  // A move keeps the closed height whatever height it asks for.
  MoveWindow(box, 0, 1, 150, 250, TRUE);
  r = WindowRectOf(box);
  EXPECT_EQ(r.right - r.left, 150);
  EXPECT_EQ(r.bottom - r.top, closed);
  MoveWindow(box, 0, 1, 160, closed, TRUE);
  EXPECT_EQ(WindowRectOf(box).bottom - WindowRectOf(box).top, closed);
}

// The dropped list holds as many rows as the drop height leaves below the
// box and scrolls with its own bar when the items do not fit.
TEST_F(ComboBoxTest, TheDroppedListHasItsOwnScrollBarWhenItemsDoNotFit) {
  // With the default drop height of 250, three rows fit without a bar and forty do not.
  struct Case {
    int count;
    bool scrolls;
  } cases[] = {{3, false}, {40, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    HWND box = MakeBox(c.count);
    // The checks inside the step run only if the step does, and a failed ASSERT there leaves just
    // the lambda. This flag proves that the step was reached.
    bool looked = false;
    // The tap must be fed before AtNextWait adds its wait. The step then runs after the tap has
    // opened the list, inside the list's own message loop; nothing moves until RunScriptToEnd
    // pumps messages.
    host::testing::FeedScript(TapOn(box));
    AtNextWait([&] {
      looked = true;
      HWND list = FindLayerWindow("popup_list");
      ASSERT_NE(list, nullptr);
      EXPECT_TRUE(State(box).dropped);
      RECT boxRect = WindowRectOf(box);
      RECT listRect = WindowRectOf(list);
      EXPECT_EQ(listRect.top, boxRect.bottom) << "drops below the box";
      EXPECT_EQ(listRect.left, boxRect.left);
      EXPECT_GE(listRect.right - listRect.left, 200);
      // The limit is measured from the top of the box, so the box's own height uses up part of the
      // 250.
      EXPECT_LE(listRect.bottom - boxRect.top, 250) << "within the drop height";
      EXPECT_EQ(host::ScrollBarState(list).shown, c.scrolls);
      EXPECT_FALSE(host::ScrollBarState(box).shown);
      // Closes the list from within the step; the checks after the script expect it gone.
      host::testing::PressKey(VK_ESCAPE);
    });
    RunScriptToEnd("");
    EXPECT_TRUE(looked);
    EXPECT_FALSE(State(box).dropped);
    EXPECT_EQ(FindLayerWindow("popup_list"), nullptr);
    DestroyWindow(box);
  }
}

// What the user does with the list dropped, and what the box then shows.
TEST_F(ComboBoxTest, StylusAndKeysPickFromTheDroppedList) {
  // Each case starts at item 2 of 40. Down Down Enter goes 2, 3, 4 and notifies once, because
  // steps inside the list report nothing until the pick. Picking item 2 again still notifies once,
  // while closing without a pick keeps 2 and notifies nothing.
  struct Case {
    const char* what;
    std::string after;  // script after the tap that drops the list
    int selected;
    int notifications;
  } cases[] = {
      {"tap an item", "choose item 5\n", 5, 1},
      {"tap the item already selected", "choose item 2\n", 2, 1},
      {"tap an item further down the list", "choose item 37\n", 37, 1},
      {"tap outside", "down 230 300\nup 230 300\n", 2, 0},
      {"Escape", "key Escape\n", 2, 0},
      {"Down Down Enter", "key Down\nkey Down\nkey Return\n", 4, 1},
      {"Up Enter", "key Up\nkey Return\n", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND box = MakeBox(40, 2);
    // The tap and the pick form one script, so the lines after the tap are read while the list is
    // open.
    RunScriptToEnd(TapOn(box) + c.after);
    EXPECT_EQ(FindLayerWindow("popup_list"), nullptr) << "the list closed";
    EXPECT_FALSE(State(box).dropped);
    EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), c.selected);
    EXPECT_EQ(SelectionChanges(box), c.notifications);
    EXPECT_EQ(GetFocus(), box) << "the tap gave the box the focus";
    // The next case puts its box at the same place, so this one has to go first or both would lie
    // under the same tap.
    DestroyWindow(box);
  }
}

TEST_F(ComboBoxTest, KeysOnTheClosedBoxStepTheSelectionOrDropTheList) {
  // The box starts at item 2 of 0 to 9, and here each step that changes the selection notifies. Up
  // Up goes 2, 1, 0 with two notifications, and a third Up at 0 adds none. End reaches 9 with one,
  // and Down stays there. Once F4 has dropped the list, steps are silent again: Enter reports one
  // change, and Escape brings back 2 with none.
  struct Case {
    const char* what;
    std::string keys;
    int selected;
    int notifications;
  } cases[] = {
      {"Down", "key Down\n", 3, 1},
      {"Up Up", "key Up\nkey Up\n", 0, 2},
      {"Up at the first item", "key Up\nkey Up\nkey Up\n", 0, 2},
      {"End then Down at the last", "key End\nkey Down\n", 9, 1},
      {"Home", "key Home\n", 0, 1},
      {"F4 drops, Enter picks", "key F4\nkey Down\nkey Return\n", 3, 1},
      {"Alt+Down drops, choose", "key alt+Down\nchoose item 8\n", 8, 1},
      {"F4 then Escape", "key F4\nkey Down\nkey Escape\n", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND box = MakeBox(10, 2);
    // Keys go to the focused window. The focus is set directly because a tap would drop the list,
    // and the record is emptied afterwards so that it starts with the keys.
    SetFocus(box);
    host::testing::RunUntilIdle();
    ClearReceived();
    RunScriptToEnd(c.keys);
    EXPECT_EQ(FindLayerWindow("popup_list"), nullptr);
    EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), c.selected);
    EXPECT_EQ(SelectionChanges(box), c.notifications);
    DestroyWindow(box);
  }
}

// The wheel over the dropped list scrolls it; the selection stays until an
// item is picked.
TEST_F(ComboBoxTest, TheWheelScrollsTheDroppedList) {
  HWND box = MakeBox(40, 0);
  // Starting at -1 lets the later check for 0 also prove that the step ran.
  int before = -1;
  int after = -1;
  host::testing::FeedScript(TapOn(box));
  AtNextWait([&] {
    HWND list = FindLayerWindow("popup_list");
    ASSERT_NE(list, nullptr);
    before = host::ScrollBarState(list).pos;
    RECT r = WindowRectOf(list);
    // A wheel notch is 120 and negative values turn towards the user, so this is two notches down
    // over the middle of the list.
    host::testing::Wheel((r.left + r.right) / 2, (r.top + r.bottom) / 2, -2 * 120);
    // The wheel message has to be handled here, inside the step, before the new scroll position is
    // read.
    host::testing::RunUntilIdle();
    after = host::ScrollBarState(list).pos;
    EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 0);
    host::testing::PressKey(VK_ESCAPE);
  });
  RunScriptToEnd("");
  EXPECT_EQ(before, 0);
  EXPECT_GT(after, before) << "two notches down";
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SelectionChanges(box), 0);
}

// Where the screen has no room below the box, the list drops above it.
TEST_F(ComboBoxTest, AListWithoutRoomBelowDropsAbove) {
  // A top of 260 leaves 34 rows of the 294-high owner below it, far less than the drop height of
  // 250.
  HWND box = MakeBox(10, 0, 260);
  bool looked = false;
  host::testing::FeedScript(TapOn(box));
  AtNextWait([&] {
    looked = true;
    HWND list = FindLayerWindow("popup_list");
    ASSERT_NE(list, nullptr);
    // The list's bottom edge meets the box's top edge with no gap and no overlap.
    EXPECT_EQ(WindowRectOf(list).bottom, WindowRectOf(box).top);
    host::testing::PressKey(VK_ESCAPE);
  });
  RunScriptToEnd("");
  EXPECT_TRUE(looked);
}

// A box destroyed while its list is open takes the list with it.
TEST_F(ComboBoxTest, DestroyingTheBoxClosesItsList) {
  HWND box = MakeBox(10, 1);
  bool destroyed = false;
  host::testing::FeedScript(TapOn(box));
  AtNextWait([&] {
    EXPECT_TRUE(State(box).dropped);
    EXPECT_NE(FindLayerWindow("popup_list"), nullptr);
    // The box goes away while the list's message loop is still running, so that loop has to end
    // without its box.
    DestroyWindow(box);
    destroyed = true;
  });
  RunScriptToEnd("");
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(FindLayerWindow("popup_list"), nullptr);
  EXPECT_FALSE(IsWindow(box));
  host::ComboBoxReport report;
  EXPECT_FALSE(host::ComboBoxState(box, &report));
  // The old handle is only compared with recorded values here, so it need not name a living
  // window. Losing the list this way does not count as a pick.
  EXPECT_EQ(SelectionChanges(box), 0);
}

}  // namespace
}  // namespace controls_test
