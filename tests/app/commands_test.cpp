// The main window's commands as a user gives them through the menu bar: the
// Open dialog (chosen, cancelled, a file that cannot be opened), the title,
// the scroll scale of very large files, and the menu's initial state.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

std::vector<std::string> OpenWithDialog(const std::string& path) {
  return {"menu File / Open...", "type " + path, "ok"};
}

TEST(Commands, OpenDialogShowsTheChosenDocumentUnderItsFullPath) {
  Sandbox sandbox;
  std::string first = sandbox.WriteFile("first.txt", NumberedLines(100, "first "));
  std::string second = sandbox.WriteFile("docs/second.log", "second document\nits second line\n");
  std::vector<std::string> script = {"key Next", "dump"};
  for (auto& line : OpenWithDialog(second)) script.push_back(line);
  script.push_back("dump");
  RunResult r = RunViewer(sandbox, Options(script, {first}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 2u);
  EXPECT_NE(RowTexts(r.dumps[0]).at(0), "first 000") << "Page Down did not move the first document";
  const Json& d = r.dumps[1];
  EXPECT_EQ(d["title"], "Nimbrel - " + second);
  // The new document starts at its top.
  EXPECT_EQ(RowTexts(d), (std::vector<std::string>{"second document", "its second line"}));
  EXPECT_TRUE(MessageTexts(d).empty());
  EXPECT_FALSE(MainWindowOf(d)["vscroll"]["shown"].get<bool>());
}

TEST(Commands, CancelledOpenDialogChangesNothing) {
  Sandbox sandbox;
  std::string first = sandbox.WriteFile("first.txt", NumberedLines(100));
  std::vector<std::string> script = OpenWithDialog(first);
  for (const char* line : {"key Next", "dump", "menu File / Open...", "cancel", "dump"}) script.push_back(line);
  RunResult r = RunViewer(sandbox, Options(script));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 2u);
  EXPECT_EQ(r.dumps[0]["title"], "Nimbrel - " + first);
  EXPECT_EQ(r.dumps[1]["title"], r.dumps[0]["title"]);
  EXPECT_EQ(r.dumps[1]["rows"], r.dumps[0]["rows"]);
  EXPECT_EQ(MainWindowOf(r.dumps[1])["vscroll"], MainWindowOf(r.dumps[0])["vscroll"]);
  EXPECT_TRUE(MessageTexts(r.dumps[1]).empty());
}

// A chosen file that cannot be opened (an empty one) closes the document
// that was open, says so, keeps the old title and shows that no file is
// loaded.
TEST(Commands, ChosenFileThatCannotBeOpenedLeavesNoDocument) {
  Sandbox sandbox;
  std::string first = sandbox.WriteFile("first.txt", "the first document\n");
  std::string empty = sandbox.WriteFile("empty.txt", "");
  std::vector<std::string> script = OpenWithDialog(first);
  for (auto& line : OpenWithDialog(empty)) script.push_back(line);
  script.push_back("dump");  // while the box is up
  script.push_back("ok");
  script.push_back("dump");
  RunResult r = RunViewer(sandbox, Options(script));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 2u);
  ASSERT_EQ(r.dumps[0]["messages"].size(), 1u);
  EXPECT_EQ(r.dumps[0]["messages"][0]["text"], "Can't open file " + empty + ".");
  EXPECT_EQ(r.dumps[0]["messages"][0]["caption"], "Nimbrel");
  const Json& d = r.dumps[1];
  EXPECT_EQ(d["title"], "Nimbrel - " + first);
  EXPECT_EQ(RowTexts(d), std::vector<std::string>{"(No file loaded)"});
  EXPECT_TRUE(MessageTexts(d).empty());
}

// One scroll-bar unit stands for scrollScale bytes: 1 up to 2^31 bytes, the
// size in whole units of 2^30 bytes above. The range's maximum is the size
// divided by the scale.
TEST(Commands, ScrollRangeOfVeryLargeFilesStaysWithin32Bits) {
  Sandbox sandbox;
  const std::string head = NumberedLines(200);
  struct Case {
    std::uint64_t size;
    std::uint64_t scale;
  } cases[] = {
      {std::uint64_t{1} << 31, 1},
      {(std::uint64_t{1} << 31) + 1, 2},
      {3 * (std::uint64_t{1} << 30) + 5, 3},
      {(std::uint64_t{40} << 30) + 123, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    std::string doc = sandbox.MakeSparseFile("big.txt", c.size, head, "\nlast line\n");
    RunResult r = RunViewer(sandbox, Options({"dump"}, {doc}));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 1u);
    const Json& bar = MainWindowOf(r.dumps[0])["vscroll"];
    EXPECT_TRUE(bar["shown"].get<bool>());
    EXPECT_EQ(bar["min"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(bar["max"].get<std::uint64_t>(), c.size / c.scale);
    EXPECT_EQ(bar["pos"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(RowTexts(r.dumps[0])[0], "line 000");
  }
}

// The check mark of "Edit Options" is off at start and follows the options
// panel as the command opens and closes it.
TEST(Commands, EditOptionsIsUncheckedAtStartAndFollowsThePanel) {
  Sandbox sandbox;
  std::string doc = sandbox.WriteFile("doc.txt", "text\n");
  RunResult r = RunViewer(sandbox, Options({"dump", "menu Options / Edit Options", "dump",
                                            "menu Options / Edit Options", "dump"},
                                           {doc}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 3u);
  const bool expected[] = {false, true, false};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Json& d = r.dumps[i];
    ASSERT_TRUE(d["checks"].contains("40008")) << d["checks"].dump();
    EXPECT_EQ(d["checks"]["40008"].get<bool>(), expected[i]);
    EXPECT_EQ(FindWindowOfClass(d, "NIMBREL_CONFIG") != nullptr, expected[i]);
  }
}

}  // namespace
}  // namespace viewer_test
