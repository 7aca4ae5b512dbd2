// The main window's commands as a user gives them through the menu bar and
// its keys: the Open dialog (chosen, cancelled, a file that cannot be
// opened, and why), a file dropped on the window, the title, the scroll
// scale of very large files, and the menu's initial state.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

// Files the system makes: one of /sys that opens but that the system will
// not map, one of /proc that reports a size of 0 and yet has text. A run
// without them (no /sys or /proc mounted) leaves their cases out.
constexpr const char* kUnmappableFile = "/sys/class/net/lo/address";
constexpr const char* kUnmappableReason =
    "It cannot be mapped into memory: No such device";
constexpr const char* kSizeZeroFile = "/proc/version";
constexpr const char* kSizeZeroReason =
    "It reports a size of 0 but has text (the system makes it as it is read), so it cannot be viewed.";
bool Exists(const char* path) { return access(path, R_OK) == 0; }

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

// Ctrl+O is File > Open...: the same dialog, chosen or cancelled alike.
TEST(Commands, CtrlOOpensTheOpenDialog) {
  Sandbox sandbox;
  std::string first = sandbox.WriteFile("first.txt", "first document\n");
  std::string second = sandbox.WriteFile("docs/second.log", "second document\n");
  RunResult r = RunViewer(sandbox, Options({"key ctrl+O", "dump", "cancel", "dump", "key ctrl+O", "type " + second,
                                            "ok", "dump"},
                                           {first}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 3u);
  const Json& open = r.dumps[0];
  EXPECT_FALSE(open["modal"].is_null()) << "no dialog after Ctrl+O";
  EXPECT_NE(open.dump().find("Nimbrel - Open File"), std::string::npos) << open.dump();
  EXPECT_TRUE(r.dumps[1]["modal"].is_null());
  EXPECT_EQ(r.dumps[1]["title"], "Nimbrel - " + first);
  EXPECT_EQ(RowTexts(r.dumps[1]), std::vector<std::string>{"first document"});
  EXPECT_EQ(r.dumps[2]["title"], "Nimbrel - " + second);
  EXPECT_EQ(RowTexts(r.dumps[2]), std::vector<std::string>{"second document"});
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

// A chosen file that cannot be read is looked at before anything is closed:
// the box names it and says why, and the document being read stays open at
// its place, under its title, with its scroll bar.
TEST(Commands, ChosenFileThatCannotBeOpenedLeavesTheDocumentBeingRead) {
  Sandbox sandbox;
  std::string first = sandbox.WriteFile("first.txt", NumberedLines(300, "first "));
  struct Case {
    const char* name;
    std::string path;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"empty", sandbox.WriteFile("empty.txt", ""), "The file is empty."},
      {"fifo", sandbox.PathOf("pipe.txt"), "It is not a regular file."},
  };
  ASSERT_EQ(mkfifo(cases[1].path.c_str(), 0644), 0);
  if (Exists(kUnmappableFile)) cases.push_back({"not mappable", kUnmappableFile, kUnmappableReason});
  if (Exists(kSizeZeroFile)) cases.push_back({"of size 0 with text", kSizeZeroFile, kSizeZeroReason});
  if (geteuid() != 0) {  // permissions do not hold for root
    std::string locked = sandbox.WriteFile("locked.txt", "secret\n");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    cases.push_back({"no permission", locked, "Permission denied"});
  }
  // Where the same keys take the document when nothing else is chosen.
  std::vector<std::string> opening = OpenWithDialog(first);
  for (const char* line : {"key Next", "key Down"}) opening.push_back(line);
  std::vector<std::string> control = opening;
  for (const char* line : {"key Down", "dump"}) control.push_back(line);
  RunResult plain = RunViewer(sandbox, Options(control));
  ASSERT_EQ(plain.exitStatus, 0) << plain.errorText;
  ASSERT_EQ(plain.dumps.size(), 1u);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> script = opening;
    script.push_back("dump");
    for (auto& line : OpenWithDialog(c.path)) script.push_back(line);
    script.push_back("dump");  // while the box is up
    for (const char* line : {"ok", "dump", "key Down", "dump"}) script.push_back(line);
    RunResult r = RunViewer(sandbox, Options(script));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 4u);
    ASSERT_EQ(r.dumps[1]["messages"].size(), 1u);
    EXPECT_EQ(r.dumps[1]["messages"][0]["text"], "Can't open file " + c.path + ".\n" + c.reason);
    EXPECT_EQ(r.dumps[1]["messages"][0]["caption"], "Nimbrel");
    const Json& before = r.dumps[0];
    const Json& after = r.dumps[2];
    EXPECT_NE(RowTexts(before).at(0), "first 000") << "the document did not move";
    EXPECT_EQ(after["title"], "Nimbrel - " + first);
    EXPECT_EQ(after["rows"], before["rows"]);
    EXPECT_EQ(MainWindowOf(after)["vscroll"], MainWindowOf(before)["vscroll"]);
    EXPECT_TRUE(MessageTexts(after).empty());
    // And it is still the document read: the next key moves on from there.
    EXPECT_EQ(r.dumps[3]["rows"], plain.dumps[0]["rows"]);
  }
}

// The same box from the command line, with each reason; the program goes
// on to its readme.
TEST(Commands, DocumentThatCannotBeOpenedIsReportedWithTheReason) {
  Sandbox sandbox;
  std::string program = sandbox.InstallProgram(std::string("Readme text\n"));
  std::string folder = sandbox.PathOf("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string plain = sandbox.WriteFile("plain.txt", "x\n");
  struct Case {
    const char* name;
    std::string path;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"missing", sandbox.PathOf("missing.txt"), "No such file or directory"},
      {"folder", folder, "It is a folder."},
      {"empty", sandbox.WriteFile("empty.log", ""), "The file is empty."},
      {"device", "/dev/null", "It is not a regular file."},
      {"file used as a folder", plain + "/inside.txt", "Not a directory"},
  };
  if (Exists(kUnmappableFile)) cases.push_back({"not mappable", kUnmappableFile, kUnmappableReason});
  if (Exists(kSizeZeroFile)) cases.push_back({"of size 0 with text", kSizeZeroFile, kSizeZeroReason});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = RunViewer(sandbox, Options({"ok", "dump"}, {c.path}).WithProgram(program));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 1u);
    std::string expected = "Can't open file " + c.path + ".\n" + c.reason;
    EXPECT_NE(r.errorText.find(expected), std::string::npos) << r.errorText;
    EXPECT_EQ(RowTexts(r.dumps[0]), std::vector<std::string>{"Readme text"});
  }
}

// The Open dialog starts in the folder of the open document, however it was
// opened; with none open, in the folder of the file last chosen, also when
// that one could not be opened. `choose` taps only what the list shows, so a name
// of that folder alone is chosen only when the dialog starts there.
TEST(Commands, OpenDialogStartsInTheDocumentsFolder) {
  Sandbox sandbox;
  std::string first = sandbox.WriteFile("docs/first.txt", "first document\n");
  std::string second = sandbox.WriteFile("docs/second.txt", "second document\n");
  std::string third = sandbox.WriteFile("more/third.txt", "third document\n");
  std::string empty = sandbox.WriteFile("more/empty.txt", "");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> script;
    std::string shown;  // the document at the end
    bool withoutReadme = false;  // nothing is open at the start
  } cases[] = {
      {"a command-line document", {first}, {"menu File / Open...", "choose second.txt", "ok", "dump"}, second},
      {"a dropped document", {}, {"drop " + third, "menu File / Open...", "choose empty.txt", "ok", "ok",
                                  "menu File / Open...", "choose third.txt", "ok", "dump"}, third},
      {"no document, after a choice that could not be opened", {},
       {"ok", "menu File / Open...", "type " + empty, "ok", "ok", "menu File / Open...", "choose third.txt", "ok",
        "dump"},
       third, true},
  };
  const std::string withoutReadme = sandbox.InstallProgram(std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = Options(c.script, c.args);
    if (c.withoutReadme) options.WithProgram(withoutReadme);
    RunResult r = RunViewer(sandbox, options);
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 1u) << r.errorText;
    EXPECT_EQ(r.dumps[0]["title"], "Nimbrel - " + c.shown);
    EXPECT_EQ(r.errorText.find("choose:"), std::string::npos) << r.errorText;
  }
}

// A file dropped on the window opens as a file chosen in the Open dialog
// does: from its top, named in the title; one that cannot be opened (a
// folder, a missing or an empty file) gets the usual box with its reason and
// leaves the document being read as it was.
TEST(Commands, DroppedFileOpensAsIfChosenInTheOpenDialog) {
  Sandbox sandbox;
  std::string first = sandbox.WriteFile("first.txt", NumberedLines(100, "first "));
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> rows;  // after the drop, when it opens
    std::string reason;             // of the box; empty: the file opens
  };
  std::vector<Case> cases = {
      {"a file", sandbox.WriteFile("docs/second.log", "second document\nits second line\n"),
       {"second document", "its second line"}, ""},
      {"a name with blanks and UTF-8", sandbox.WriteFile("my docs/caf\xC3\xA9 notes.txt", "notes\n"), {"notes"}, ""},
      {"a folder", sandbox.PathOf("docs"), {}, "It is a folder."},
      {"a missing file", sandbox.PathOf("missing.txt"), {}, "No such file or directory"},
      {"an empty file", sandbox.WriteFile("empty.txt", ""), {}, "The file is empty."},
  };
  if (Exists(kUnmappableFile)) cases.push_back({"a file not mappable", kUnmappableFile, {}, kUnmappableReason});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool opens = c.reason.empty();
    std::vector<std::string> script = {"key Next", "dump", "drop " + c.path, "dump"};
    if (!opens) script.insert(script.end(), {"ok", "dump"});
    RunResult r = RunViewer(sandbox, Options(script, {first}));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), opens ? 2u : 3u);
    const Json& before = r.dumps[0];
    const Json& d = r.dumps.back();
    if (opens) {
      EXPECT_EQ(RowTexts(d), c.rows);
      EXPECT_EQ(d["title"], "Nimbrel - " + c.path);
      EXPECT_TRUE(MessageTexts(d).empty());
    } else {
      EXPECT_EQ(MessageTexts(r.dumps[1]), std::vector<std::string>{"Can't open file " + c.path + ".\n" + c.reason});
      EXPECT_EQ(d["rows"], before["rows"]);
      EXPECT_EQ(d["title"], before["title"]);
      EXPECT_TRUE(MessageTexts(d).empty());
    }
  }
}

// While a menu or a box is up the window takes no drop: the drop is refused
// and the document stays.
// The Open dialog's name box edits as a text box: each step's keys, then
// the box as the dump shows it (text, selection, caret); the name left in
// the box at the end is the one opened.
TEST(Commands, TheOpenDialogsNameBoxEditsAsATextBox) {
  Sandbox sandbox;
  std::string first = sandbox.WriteFile("first.txt", "first document\n");
  std::string chosen = sandbox.WriteFile("bcXd.txt", "the edited name\n");
  struct Step {
    std::vector<std::string> keys;
    std::string text;
    std::size_t start, end, caret;
  } steps[] = {
      {{"type abcd"}, "abcd", 4, 4, 4},
      {{"key Left", "key Left", "type X"}, "abXcd", 3, 3, 3},
      {{"key Home", "key Delete"}, "bXcd", 0, 0, 0},
      {{"key End", "key shift+Left", "key shift+Left"}, "bXcd", 2, 4, 2},
      {{"key Right"}, "bXcd", 4, 4, 4},  // a move without Shift ends the selection at its side
      {{"key shift+Home", "type q"}, "q", 1, 1, 1},  // a typed character replaces the selection
      {{"type bcd", "key ctrl+A"}, "qbcd", 0, 4, 4},
      {{"key Delete"}, "", 0, 0, 0},
      {{"type bcd", "key Left", "key Left", "key shift+Right", "key shift+Right", "key shift+Left"}, "bcd", 1, 2, 2},
      {{"key Home", "key shift+End", "key back", "type bcd", "key Home", "key Right", "key Right", "type X",
        "key End", "type .txt"},
       "bcXd.txt", 8, 8, 8},
  };
  std::vector<std::string> script{"key ctrl+O"};
  for (const Step& step : steps) {
    script.insert(script.end(), step.keys.begin(), step.keys.end());
    script.push_back("dump");
  }
  script.push_back("ok");
  script.push_back("dump");
  RunResult r = RunViewer(sandbox, Options(script, {first}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), std::size(steps) + 1) << r.errorText;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].keys.back());
    const Json* dialog = FindWindowOfClass(r.dumps[i], "open_dialog");
    ASSERT_NE(dialog, nullptr);
    const Json& edit = (*dialog)["edit"];
    EXPECT_EQ(edit["text"], steps[i].text);
    EXPECT_EQ(edit["selection"], (Json::array({steps[i].start, steps[i].end})));
    EXPECT_EQ(edit["caret"], steps[i].caret);
  }
  EXPECT_EQ(r.dumps.back()["title"], "Nimbrel - " + chosen);
  EXPECT_EQ(RowTexts(r.dumps.back()), std::vector<std::string>{"the edited name"});
}

// The mouse in the name box: a press puts the caret at the nearest place,
// a drag selects up to where it ends, either way, and a selected name is
// replaced by what is typed.
TEST(Commands, TheMouseSelectsInTheOpenDialogsNameBox) {
  Sandbox sandbox;
  std::string first = sandbox.WriteFile("first.txt", "first document\n");
  RunResult probe = RunViewer(sandbox, Options({"key ctrl+O", "type abcdefgh", "dump", "cancel"}, {first}));
  ASSERT_EQ(probe.dumps.size(), 1u) << probe.errorText;
  const Json* dialog = FindWindowOfClass(probe.dumps[0], "open_dialog");
  ASSERT_NE(dialog, nullptr);
  const Json& rect = (*dialog)["edit"]["rect"];
  const int left = rect[0].get<int>() + 1, right = rect[2].get<int>() - 2;
  const int y = (rect[1].get<int>() + rect[3].get<int>()) / 2;
  auto at = [&](int x) { return std::to_string(x) + " " + std::to_string(y); };
  struct Case {
    const char* what;
    std::vector<std::string> script;  // after "abcdefgh" is typed
    std::string text;
    std::size_t start, end, caret;
  } cases[] = {
      {"a press before the text", {"down " + at(left), "up " + at(left)}, "abcdefgh", 0, 0, 0},
      {"a drag over the whole text", {"down " + at(left), "move " + at(right), "up " + at(right)}, "abcdefgh", 0, 8,
       8},
      {"a drag from the end back to the start", {"down " + at(right), "move " + at(left), "up " + at(left)},
       "abcdefgh", 0, 8, 0},
      {"a selection typed over", {"down " + at(left), "move " + at(right), "up " + at(right), "type z"}, "z", 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> script{"key ctrl+O", "type abcdefgh"};
    script.insert(script.end(), c.script.begin(), c.script.end());
    script.push_back("dump");
    script.push_back("cancel");
    RunResult r = RunViewer(sandbox, Options(script, {first}));
    ASSERT_EQ(r.dumps.size(), 1u) << r.errorText;
    const Json* d = FindWindowOfClass(r.dumps[0], "open_dialog");
    ASSERT_NE(d, nullptr);
    const Json& edit = (*d)["edit"];
    EXPECT_EQ(edit["text"], c.text);
    EXPECT_EQ(edit["selection"], (Json::array({c.start, c.end})));
    EXPECT_EQ(edit["caret"], c.caret);
  }
}

TEST(Commands, DropIsRefusedWhileAModalWindowIsUp) {
  Sandbox sandbox;
  std::string first = sandbox.WriteFile("first.txt", "first document\n");
  std::string second = sandbox.WriteFile("second.txt", "second document\n");
  RunResult r = RunViewer(sandbox, Options({"menu File", "drop " + second, "key Escape", "menu File / Open...",
                                            "drop " + second, "cancel", "dump"},
                                           {first}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  EXPECT_EQ(r.dumps[0]["title"], "Nimbrel - " + first);
  EXPECT_EQ(RowTexts(r.dumps[0]), std::vector<std::string>{"first document"});
  EXPECT_TRUE(r.dumps[0]["modal"].is_null());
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
