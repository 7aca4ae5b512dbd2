// The viewer's Open dialog as a desktop user meets it: every file listed at
// first, the text types one choice away, and the home folder's "~".
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

TEST(OpenDialog, EveryFileIsListedFirstAndTheTextTypesComeAfter) {
  Sandbox sandbox;
  const std::string first = sandbox.WriteFile("first.txt", "first document\n");
  const std::string notes = sandbox.WriteFile("notes.md", "not one of the text types\n");
  RunResult r = RunViewer(sandbox, Options({"key ctrl+O", "dump", "choose notes.md", "ok", "dump"}, {first}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 2u) << r.errorText;
  const Json* chooser = FindWindowOfClass(r.dumps[0], "ComboBox");
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ((*chooser)["combo"]["items"], (Json::array({"All Files", "Text Files"})));
  EXPECT_EQ((*chooser)["combo"]["selected"], 0);
  EXPECT_EQ(r.dumps[1]["title"], "Nimbrel - " + notes) << r.errorText;
}

// "~/name" typed in the box is name in the home folder.
TEST(OpenDialog, TheHomeFolderIsTheTilde) {
  Sandbox sandbox;
  const std::string first = sandbox.WriteFile("first.txt", "first document\n");
  const std::string inHome = sandbox.WriteFile("home/notes/today.log", "in the home folder\n");
  RunOptions options = Options({"key ctrl+O", "type ~/notes/today.log", "ok", "dump"}, {first});
  options.env.push_back({"HOME", sandbox.PathOf("home")});
  RunResult r = RunViewer(sandbox, options);
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u) << r.errorText;
  EXPECT_EQ(r.dumps[0]["title"], "Nimbrel - " + inHome);
}

}  // namespace
}  // namespace viewer_test
