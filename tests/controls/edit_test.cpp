// The one-line edit box and the button / check box: what typing and the
// editing keys do to the text and the caret, the selection, the keys handed
// on to the parent, the notifications, and taps on buttons and check boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/edit.h"
#include "platform/internal/headless_testing.h"
#include "platform/text.h"
#include "tests/controls/controls_fixture.h"

namespace controls_test {
namespace {

constexpr WORD kEditId = 3;
constexpr WORD kButtonId = 4;

// Keys reach the edit box through the focus and taps reach the controls by position. What they
// report goes to the owner's record, which the Make functions empty once the control is ready.
class EditTest : public ControlsTest {
 protected:
  HWND MakeEdit(const char16_t* text) {
    if (owner_ == nullptr) MakeOwner();
    // The height of 100 is deliberately too large: a later test checks that the box is lower than
    // that.
    HWND edit = CreateWindowExW(0, u"Edit", text, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 10, 200, 100, owner_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), nullptr, nullptr);
    EXPECT_NE(edit, nullptr);
    SetFocus(edit);
    host::testing::RunUntilIdle();
    ClearReceived();
    return edit;
  }

  // Check boxes and push buttons share kButtonId, so a count of clicks adds up both. The height
  // passed is 0, and a tap at the centre relies on the control choosing its own.
  HWND MakeButton(DWORD style, const char16_t* label, int top) {
    if (owner_ == nullptr) MakeOwner();
    HWND button = CreateWindowExW(0, u"Button", label, WS_CHILD | WS_VISIBLE | style, 0, top, 100, 0, owner_,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), nullptr, nullptr);
    EXPECT_NE(button, nullptr);
    host::testing::RunUntilIdle();
    ClearReceived();
    return button;
  }

  static std::string Text(HWND window) {
    // Holds up to 255 characters and the terminator; longer text would be cut.
    WCHAR buffer[256] = {};
    GetWindowTextW(window, buffer, 256);
    return host::ToUtf8(buffer);
  }

  // The low word of wParam holds the control id and the high word the notification code. Both are
  // compared, as the edit box and the buttons report to the same owner.
  int Notifications(WORD id, WORD code) const {
    int n = 0;
    for (const Received& r : ReceivedOf(WM_COMMAND)) {
      if (LOWORD(r.wParam) == id && HIWORD(r.wParam) == code) ++n;
    }
    return n;
  }

  static std::string TapOn(HWND window) {
    RECT r = WindowRectOf(window);
    std::string at = std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
    return "down " + at + "\nup " + at + "\n";
  }
};

TEST_F(EditTest, TypingAndTheEditingKeysChangeTheTextAtTheCaret) {
  // A change is counted per character typed or removed, so "abc" gives three and a deletion with
  // nothing to delete gives none. Left moves the caret from 3 to 2, which turns "abc" into "abXc".
  // The Latin-1 case types four UTF-8 bytes but two characters, hence two changes.
  struct Case {
    const char* what;
    const char16_t* start;  // set by the program: the caret at its end
    std::string keys;
    std::string text;
    int changes;  // EN_CHANGE notifications
  } cases[] = {
      {"typing appends", u"", "type abc\n", "abc", 3},
      {"Backspace removes before the caret", u"abc", "key Back\n", "ab", 1},
      {"Backspace at the start removes nothing", u"abc", "key Home\nkey Back\n", "abc", 0},
      {"Delete removes after the caret", u"abc", "key Home\nkey Delete\n", "bc", 1},
      {"Delete at the end removes nothing", u"abc", "key Delete\n", "abc", 0},
      {"Left then typing inserts", u"abc", "key Left\ntype X\n", "abXc", 1},
      {"Home, Right, typing", u"abc", "key Home\nkey Right\ntype Y\n", "aYbc", 1},
      {"End after Home", u"abc", "key Home\nkey End\ntype Z\n", "abcZ", 1},
      {"Left stops at the start", u"ab", "key Left\nkey Left\nkey Left\ntype Q\n", "Qab", 1},
      {"Latin-1 characters", u"", "type \xC3\xA9\xC3\xBF\n", "\xC3\xA9\xC3\xBF", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND edit = MakeEdit(c.start);
    RunScriptToEnd(c.keys);
    EXPECT_EQ(Text(edit), c.text);
    EXPECT_EQ(Notifications(kEditId, EN_CHANGE), c.changes);
    DestroyWindow(edit);
  }
}

TEST_F(EditTest, ASelectionIsReplacedByTypingAndRemovedByTheDeletingKeys) {
  struct Case {
    const char* what;
    std::string keys;
    std::string text;
  } cases[] = {
      {"typing replaces it", "type new\n", "new"},
      {"Backspace removes it", "key Back\n", ""},
      {"Delete removes it", "key Delete\n", ""},
      {"Left drops it at its start", "key Left\ntype >\n", ">old"},
      {"Right drops it at its end", "key Right\ntype <\n", "old<"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND edit = MakeEdit(u"old");
    // A start of 0 with an end of -1 selects the whole text. EM_GETSEL packs the start into the
    // low word and the end into the high word, so "old" gives 0 and 3.
    SendMessageW(edit, EM_SETSEL, 0, static_cast<LPARAM>(-1));
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), static_cast<LRESULT>(MAKELONG(0, 3)));
    RunScriptToEnd(c.keys);
    EXPECT_EQ(Text(edit), c.text);
    DestroyWindow(edit);
  }
  // A part of the text.
  HWND edit = MakeEdit(u"abcdef");
  // The end position is exclusive: 1 to 3 covers "bc", and typing X leaves "aXdef".
  SendMessageW(edit, EM_SETSEL, 1, 3);
  RunScriptToEnd("type X\n");
  EXPECT_EQ(Text(edit), "aXdef");
}

// Ctrl+V and Shift+Insert paste the clipboard's first line in place of the
// selection, as one change; an empty clipboard changes nothing.
TEST_F(EditTest, PastingPutsTheClipboardsFirstLineInPlaceOfTheSelection) {
  struct Case {
    const char* what;
    std::string clipboard;
    std::string keys;
    std::string text;
    int changes;
    LRESULT selection;
  } cases[] = {
      {"Ctrl+V at the caret", "XY", "key Home\nkey Right\nkey ctrl+V\n", "aXYbc", 1, MAKELONG(3, 3)},
      {"Shift+Insert over a selection", "XY", "key shift+Left\nkey shift+Insert\n", "abXY", 1, MAKELONG(4, 4)},
      {"only up to a line feed", "one\ntwo", "key ctrl+V\n", "abcone", 1, MAKELONG(6, 6)},
      {"only up to a carriage return", "one\r\ntwo", "key ctrl+V\n", "abcone", 1, MAKELONG(6, 6)},
      {"an empty clipboard", "", "key ctrl+V\n", "abc", 0, MAKELONG(3, 3)},
      {"a clipboard that starts with a line break", "\nrest", "key ctrl+A\nkey ctrl+V\n", "", 1, MAKELONG(0, 0)},
      {"Insert without Shift pastes nothing", "XY", "key Insert\n", "abc", 0, MAKELONG(3, 3)},
      {"Ctrl+A then Ctrl+V replaces the whole text", "\xC3\xA9t\xC3\xA9", "key ctrl+A\nkey ctrl+V\n",
       "\xC3\xA9t\xC3\xA9", 1, MAKELONG(3, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND edit = MakeEdit(u"abc");
    host::SetClipboardText(c.clipboard);
    RunScriptToEnd(c.keys);
    EXPECT_EQ(Text(edit), c.text);
    EXPECT_EQ(Notifications(kEditId, EN_CHANGE), c.changes);
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), c.selection);
    DestroyWindow(edit);
  }
}

// A press puts the caret at the nearest character, a drag selects to where
// it ends (either way), and Shift with a press extends the selection.
TEST_F(EditTest, TheMouseSetsTheCaretAndDragsASelection) {
  HWND edit = MakeEdit(u"abcdefgh");
  const RECT r = WindowRectOf(edit);
  const int y = (r.top + r.bottom) / 2;
  auto at = [&](int x) { return std::to_string(x) + " " + std::to_string(y); };
  const std::string left = at(r.left + 1), right = at(r.right - 2);
  RunScriptToEnd("down " + right + "\nmove " + left + "\nup " + left + "\n");
  EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), static_cast<LRESULT>(MAKELONG(0, 8)));
  RunScriptToEnd("down " + left + "\nup " + left + "\n");
  EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), static_cast<LRESULT>(MAKELONG(0, 0)));
  RunScriptToEnd("down " + right + " shift\nup " + right + " shift\ntype Z\n");
  EXPECT_EQ(Text(edit), "Z");
}

TEST_F(EditTest, KeysTheBoxDoesNotUseGoToItsParentAndATapGivesItTheFocus) {
  HWND edit = MakeEdit(u"text");
  RunScriptToEnd("key Return\ntype a b\nkey Escape\nkey Down\n");
  std::vector<WPARAM> keys;
  for (const Received& r : ReceivedOf(WM_KEYDOWN)) keys.push_back(r.wParam);
  // The whole list is compared in order, so it also shows that no key press from typing "a b"
  // reached the parent.
  EXPECT_EQ(keys, (std::vector<WPARAM>{VK_RETURN, VK_ESCAPE, VK_DOWN}));
  EXPECT_EQ(Text(edit), "texta b") << "Enter and Escape typed nothing; the typing keys stayed in the box";
  // The box is one control line high, whatever height it was given.
  RECT r = WindowRectOf(edit);
  EXPECT_GT(r.bottom - r.top, 8);
  EXPECT_LT(r.bottom - r.top, 100);

  // The focus is moved away first, otherwise the box would still have it from MakeEdit and the tap
  // would prove nothing.
  SetFocus(owner_);
  RunScriptToEnd(TapOn(edit));
  EXPECT_EQ(GetFocus(), edit);
}

TEST_F(EditTest, ATapClicksAButtonAndTogglesACheckBox) {
  HWND check = MakeButton(BS_AUTOCHECKBOX, u"Case", 10);
  HWND push = MakeButton(BS_PUSHBUTTON, u"Next", 40);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
  RunScriptToEnd(TapOn(check));
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
  // The record still holds the click from the first script, so this second tap on the check box
  // and the one on the push button bring the total to three.
  RunScriptToEnd(TapOn(check) + TapOn(push));
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
  EXPECT_EQ(SendMessageW(push, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED)) << "a push button has no check";
  EXPECT_EQ(Notifications(kButtonId, BN_CLICKED), 3);

  // The program sets the check without a notification.
  ClearReceived();
  SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
  EXPECT_EQ(Notifications(kButtonId, BN_CLICKED), 0);

  // A press that leaves the button before its release clicks nothing.
  RECT r = WindowRectOf(push);
  // The press lands on the button's centre, but the release at (200, 250) is well to the right of
  // its 100-wide area. The count starts from the ClearReceived above.
  const std::string inside = std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
  RunScriptToEnd("down " + inside + "\nmove 200 250\nup 200 250\n");
  EXPECT_EQ(Notifications(kButtonId, BN_CLICKED), 0);
}

}  // namespace
}  // namespace controls_test
