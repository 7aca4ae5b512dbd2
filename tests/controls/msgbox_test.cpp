// The modal message box: the answer for each way of closing it, its place
// on the screen, its caption, and the record kept for the dump.
#include <gtest/gtest.h>

#include <string>

#include "platform/internal/controls_internal.h"
#include "platform/internal/display.h"
#include "platform/msgbox.h"
#include "tests/controls/controls_fixture.h"

namespace controls_test {
namespace {

using host::testing::FeedScript;

class MessageBoxTest : public ControlsTest {};

// Each row queues its input before the box opens, because MessageBoxW blocks until it is answered.
// Return takes the first button unless the focus was moved. Escape answers IDOK where OK is the
// only button and IDNO in a Yes/No box. In the Tab row, Down and A must leave the focus on OK, so
// that one Tab brings it to Cancel.
TEST_F(MessageBoxTest, EachWayOfClosingGivesItsAnswer) {
  MakeOwner();
  struct Case {
    const char* what;
    UINT type;
    std::string script;
    int answer;
  } cases[] = {
      {"Return in an OK box", MB_OK, "key Return\n", IDOK},
      {"Escape in an OK box", MB_OK | MB_ICONERROR, "key Escape\n", IDOK},
      {"ok", MB_OK, "ok\n", IDOK},
      {"tap on OK", MB_OK, "choose OK\n", IDOK},
      {"Return in an OK/Cancel box", MB_OKCANCEL, "ok\n", IDOK},
      {"Escape in an OK/Cancel box", MB_OKCANCEL, "cancel\n", IDCANCEL},
      {"tap on Cancel", MB_OKCANCEL, "choose Cancel\n", IDCANCEL},
      {"Right then Return", MB_OKCANCEL, "key Right\nkey Return\n", IDCANCEL},
      {"tap on No", MB_YESNO, "choose No\n", IDNO},
      {"Return in a Yes/No box", MB_YESNO, "ok\n", IDYES},
      {"Escape in a Yes/No box", MB_YESNO, "cancel\n", IDNO},
      {"Tab moves to Cancel, other keys do nothing", MB_OKCANCEL, "key Down\nkey A\nkey Tab\nok\n", IDCANCEL},
      {"a tap beside the buttons does nothing", MB_OKCANCEL, "down 2 2\nup 2 2\ncancel\n", IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FeedScript(c.script);
    EXPECT_EQ(MessageBoxW(owner_, u"Something happened.", u"Nimbrel", c.type), c.answer);
    EXPECT_EQ(FindLayerWindow("message_box"), nullptr) << "the box is gone";
    EXPECT_FALSE(host::testing::QuitRequested()) << "the box ended by input, not by the end of the script";
  }
}

TEST_F(MessageBoxTest, TapNeedsDownAndUpOnTheSameButton) {
  MakeOwner();
  int answer = 0;
  // The buttons can be located only while the box is open, so the rectangles are read from inside
  // its loop.
  AtNextWait([&] {
    RECT ok{}, cancel{};
    ASSERT_TRUE(host::FindOpenListItem("OK", &ok));
    ASSERT_TRUE(host::FindOpenListItem("Cancel", &cancel));
    EXPECT_EQ(ok.top, cancel.top);
    EXPECT_LT(ok.right, cancel.left) << "OK left of Cancel";
    int y = (ok.top + ok.bottom) / 2;
    host::testing::MouseDown((ok.left + ok.right) / 2, y);
    host::testing::MouseUp((cancel.left + cancel.right) / 2, y);  // slid off: nothing
    // This whole tap gives the box its answer. If the earlier press on OK had counted by itself,
    // the result would be IDOK.
    host::testing::Tap((cancel.left + cancel.right) / 2, y);
  });
  answer = MessageBoxW(owner_, u"Go on?", u"Question", MB_OKCANCEL);
  EXPECT_EQ(answer, IDCANCEL);
}

TEST_F(MessageBoxTest, CentredWithItsCaptionAndRecorded) {
  // Owner null, as for the fatal error box; a long text wraps into a taller box.
  struct Case {
    const char16_t* caption;
    const char16_t* text;
    const char* recordedCaption;
  } cases[] = {
      {u"Nimbrel - Scary Error",
       u"Error:\nLost data during int64 to int32 conversion\n\nLast system error \n0 - \n\nNimbrel will terminate.",
       "Nimbrel - Scary Error"},
      {nullptr, u"out of memory", "Error"},
  };
  RECT boxes[2]{};
  int i = 0;
  MakeOwner();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recordedCaption);
    host::TakeMessageBoxes();
    RECT where{};
    AtNextWait([&] {
      HWND box = FindLayerWindow("message_box");
      ASSERT_NE(box, nullptr);
      where = WindowRectOf(box);
      host::testing::PressKey(VK_RETURN);
    });
    EXPECT_EQ(MessageBoxW(nullptr, c.text, c.caption, MB_OK | MB_ICONERROR), IDOK);
    EXPECT_NEAR((where.left + where.right) / 2.0, 120.0, 1.0);
    EXPECT_NEAR((where.top + where.bottom) / 2.0, 160.0, 1.0);
    EXPECT_GE(where.left, 0);
    EXPECT_LE(where.right, 240);
    auto shown = host::TakeMessageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, c.recordedCaption);
    boxes[i++] = where;
  }
  EXPECT_GT(boxes[0].bottom - boxes[0].top, boxes[1].bottom - boxes[1].top + 40) << "the long text takes more rows";
}

TEST_F(MessageBoxTest, EndOfTheProgramClosesTheBox) {
  // The script ends while the box is up: the quit request ends the box's
  // loop and stays pending for the program's own loop.
  EXPECT_EQ(MessageBoxW(nullptr, u"left open", u"Nimbrel", MB_OKCANCEL), IDCANCEL);
  EXPECT_TRUE(host::testing::QuitRequested());
}

}  // namespace
}  // namespace controls_test
