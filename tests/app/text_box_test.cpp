// Every text box of the viewer is the one "Edit" control: the same keys give
// the same text, selection and caret in the find box (Ctrl+F) and in the
// Open dialog's name box (Ctrl+O).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

struct Edited {
  std::string text;
  std::size_t start = 0, end = 0, caret = 0;
};

// The text box of a dump: the Open dialog's name box when the dialog is
// up, otherwise the one "Edit" window (the find box).
bool TextBoxOf(const Json& dump, Edited* out) {
  const Json* box = FindWindowOfClass(dump, "open_dialog");
  if (box == nullptr) box = FindWindowOfClass(dump, "Edit");
  if (box == nullptr || !box->contains("edit")) return false;
  const Json& edit = (*box)["edit"];
  out->text = edit["text"].get<std::string>();
  out->start = edit["selection"][0].get<std::size_t>();
  out->end = edit["selection"][1].get<std::size_t>();
  out->caret = edit["caret"].get<std::size_t>();
  return true;
}

TEST(TextBoxes, TheFindBoxAndTheOpenDialogsNameBoxEditAlike) {
  Sandbox sandbox;
  const std::string document = sandbox.WriteFile("doc.txt", "some text to find in\n");
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    Edited result;
  } cases[] = {
      {"Shift+Left selects the last character, typing replaces it",
       {"type abc", "key shift+Left", "type X"}, {"abX", 3, 3, 3}},
      {"Left then typing inserts", {"type abc", "key Left", "type X"}, {"abXc", 3, 3, 3}},
      {"Shift+Home selects back to the start", {"type abc", "key Left", "key shift+Home"}, {"abc", 0, 2, 0}},
      {"Shift+End from the start selects all", {"type abcd", "key Home", "key shift+End"}, {"abcd", 0, 4, 4}},
      {"Left without Shift ends a selection at its start",
       {"type abcd", "key shift+Left", "key shift+Left", "key Left"}, {"abcd", 2, 2, 2}},
      {"Right without Shift ends a selection at its end",
       {"type abcd", "key Home", "key shift+Right", "key Right"}, {"abcd", 1, 1, 1}},
      {"Ctrl+A selects everything", {"type abcd", "key ctrl+A"}, {"abcd", 0, 4, 4}},
      {"Backspace takes the selection", {"type abcd", "key shift+Left", "key shift+Left", "key Back"}, {"ab", 2, 2, 2}},
      {"Delete takes the character after the caret", {"type abcd", "key Home", "key Delete"}, {"bcd", 0, 0, 0}},
      {"a character outside the basic plane is one step",
       {"type a\xF0\x9F\x98\x80" "b", "key Left", "key Left", "key shift+Right"}, {"a\xF0\x9F\x98\x80" "b", 1, 3, 3}},
      {"Backspace removes both halves of a pair", {"type a\xF0\x9F\x98\x80", "key Back"}, {"a", 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* opener : {"key ctrl+F", "key ctrl+O"}) {
      SCOPED_TRACE(opener);
      std::vector<std::string> script{opener};
      script.insert(script.end(), c.keys.begin(), c.keys.end());
      script.push_back("dump");
      RunResult r = RunViewer(sandbox, Options(script, {document}));
      ASSERT_EQ(r.dumps.size(), 1u) << r.errorText;
      Edited got;
      ASSERT_TRUE(TextBoxOf(r.dumps[0], &got));
      EXPECT_EQ(got.text, c.result.text);
      EXPECT_EQ(got.start, c.result.start);
      EXPECT_EQ(got.end, c.result.end);
      EXPECT_EQ(got.caret, c.result.caret);
    }
  }
}

// "X Y" on the screen in row of a dump of the view, a little inside the
// text's left edge.
std::string InRow(const Json& dump, int row) {
  const Origin origin = ClientOrigin(dump);
  const Json& r = dump["rows"].at(row);
  return std::to_string(origin.x + r["x"].get<int>() + 2) + " " +
         std::to_string(origin.y + r["y"].get<int>() + FontHeight(dump) / 2);
}

// Ctrl+F with text selected puts the selection's first line, at most 1 KB
// of it, in the find box, selected; without a selection it opens and closes
// the panel as before.
TEST(TextBoxes, CtrlFPutsTheSelectedLineInTheFindBox) {
  Sandbox sandbox;
  const std::string longLine(3000, 'x');
  const std::string document = sandbox.WriteFile("doc.txt", "first line\nsecond line\n" + longLine + "\nlast\n");
  RunResult probe = RunViewer(sandbox, Options({"dump"}, {document}).WithScreen("640x800"));
  ASSERT_EQ(probe.dumps.size(), 1u) << probe.errorText;
  const Json& view = probe.dumps[0];
  // The long line from row 2 on; far enough into it, a row more than 1 KB on.
  const Json& rows = view["rows"];
  ASSERT_GE(rows.size(), 3u);
  ASSERT_EQ(rows[2]["text"].get<std::string>().substr(0, 3), "xxx");
  int far = 2;
  std::size_t before = 0;
  while (far + 1 < static_cast<int>(rows.size()) && before <= 1100 &&
         rows[far + 1]["text"].get<std::string>().substr(0, 3) == "xxx") {
    before += rows[far]["text"].get<std::string>().size();
    ++far;
  }
  ASSERT_GT(before, 1100u) << "the screen shows too little of the long line";
  struct Case {
    const char* what;
    std::vector<std::string> script;
    std::string box;
    bool open;
  } cases[] = {
      // Shift+press selects from the top of the view to the point.
      {"a selection over two lines: its first line",
       {"down " + InRow(view, 1) + " shift", "up " + InRow(view, 1) + " shift", "key ctrl+F"}, "first line", true},
      // A tap leaves the anchor at the long line's start.
      {"a line longer than 1 KB: its first 1 KB",
       {"down " + InRow(view, 2), "up " + InRow(view, 2), "down " + InRow(view, far) + " shift",
        "up " + InRow(view, far) + " shift", "key ctrl+F"},
       std::string(1024, 'x'), true},
      {"no selection: the panel opens", {"key ctrl+F"}, "", true},
      {"no selection, twice: the panel closes", {"key ctrl+F", "key ctrl+F"}, "", false},
      {"a selection with the panel open: the box takes it",
       {"key ctrl+F", "type abc", "down " + InRow(view, far) + " shift", "up " + InRow(view, far) + " shift",
        "key ctrl+F"},
       "first line", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> script = c.script;
    script.push_back("dump");
    RunResult r = RunViewer(sandbox, Options(script, {document}).WithScreen("640x800"));
    ASSERT_EQ(r.dumps.size(), 1u) << r.errorText;
    const Json& find = r.dumps[0]["find"];
    EXPECT_EQ(find["open"], c.open);
    if (!c.open) continue;
    Edited box;
    ASSERT_TRUE(TextBoxOf(r.dumps[0], &box));
    EXPECT_EQ(find["text"], box.text) << "the find query is the box's text";
    EXPECT_EQ(box.text, c.box);
    if (!box.text.empty()) {
      EXPECT_EQ(box.start, 0u);
      EXPECT_EQ(box.end, box.text.size()) << "the text is selected";
    }
  }
}

// A UTF-8 document's selection goes to the find box as the characters the
// view shows, not as its bytes one by one.
TEST(TextBoxes, CtrlFTakesTheSelectedCharactersOfAUtf8Document) {
  Sandbox sandbox;
  const std::string document = sandbox.WriteFile("utf8.txt", "na\xC3\xAFve caf\xC3\xA9 \xE6\x97\xA5\nsecond line\n");
  RunResult probe = RunViewer(sandbox, Options({"dump"}, {document}));
  ASSERT_EQ(probe.dumps.size(), 1u) << probe.errorText;
  ASSERT_GE(probe.dumps[0]["rows"].size(), 2u);
  const std::string point = InRow(probe.dumps[0], 1);
  RunResult r = RunViewer(sandbox, Options({"down " + point + " shift", "up " + point + " shift", "key ctrl+F", "dump"},
                                           {document}));
  ASSERT_EQ(r.dumps.size(), 1u) << r.errorText;
  Edited box;
  ASSERT_TRUE(TextBoxOf(r.dumps[0], &box));
  EXPECT_EQ(box.text, "na\xC3\xAFve caf\xC3\xA9 \xE6\x97\xA5");
}

}  // namespace
}  // namespace viewer_test
