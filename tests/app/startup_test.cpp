// Start-up as a user meets it: which document the viewer shows first, what
// it says about one it cannot open, the one-copy rule, and how it ends.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/handover.h"
#include "tests/app/app_fixture.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

namespace fs = std::filesystem;

// The reason a box gives for a file that is not there.
const std::string kNotFound = "No such file or directory";

int CountOf(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

std::vector<std::string> AllMessages(const RunResult& r) {
  std::vector<std::string> all;
  for (const auto& d : r.dumps) {
    for (auto& m : MessageTexts(d)) all.push_back(m);
  }
  return all;
}

std::string DirectoryOf(const std::string& program) { return fs::canonical(fs::path(program).parent_path()).string(); }

// The document is opened before the window exists; the window is named
// after it as soon as it is made.
TEST(Startup, CommandLineDocumentIsShownAndNamedInTheTitle) {
  Sandbox sandbox;
  std::string doc = sandbox.WriteFile("doc.txt", "first line\nsecond line\n");
  RunResult r = RunViewer(sandbox, Options({"dump"}, {doc}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  const Json& d = r.dumps[0];
  EXPECT_EQ(d["title"], "Nimbrel - " + doc);
  EXPECT_EQ(RowTexts(d), (std::vector<std::string>{"first line", "second line"}));
  EXPECT_TRUE(MessageTexts(d).empty());
}

// Each argument is one path, exactly as given: quotes are kept and blanks
// are not trimmed, so these all fail to open (and the bundled readme.txt is
// shown instead).
TEST(Startup, CommandLinePathIsTakenExactlyAsGiven) {
  Sandbox sandbox;
  std::string doc = sandbox.WriteFile("doc.txt", "text\n");
  std::string program = sandbox.InstallProgram(std::string("Readme text\n"));
  struct Case {
    std::vector<std::string> args;
    std::string path;  // what the box names
  } cases[] = {
      {{sandbox.PathOf("missing.txt")}, sandbox.PathOf("missing.txt")},
      {{"\"" + doc + "\""}, "\"" + doc + "\""},
      {{" " + doc}, " " + doc},
      {{"", doc + " "}, doc + " "},  // an empty argument names nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("path [" + c.path + "]");
    RunResult r = RunViewer(sandbox, Options({"ok", "dump"}, c.args).WithProgram(program));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 1u);
    const std::string expected = "Can't open file " + c.path + ".\n" + kNotFound;
    EXPECT_EQ(AllMessages(r), std::vector<std::string>{expected});
    EXPECT_EQ(r.dumps[0]["messages"][0]["caption"], "Nimbrel");
    EXPECT_EQ(CountOf(r.errorText, expected), 1) << r.errorText;
    EXPECT_EQ(RowTexts(r.dumps[0]), std::vector<std::string>{"Readme text"});
  }
}

// Several paths: the first is opened, the others are named on one line of
// standard error (the viewer shows one document at a time); arguments are
// never joined into one name. After "--" a name may start with '-'.
TEST(Startup, TheFirstOfSeveralPathsIsOpenedAndTheOthersNamed) {
  struct Case {
    std::vector<std::string> args;
    std::string shown;     // the first row
    std::string boxes;     // the box text, if any
    std::string notOpened; // the line on standard error, if any
  } cases[] = {
      {{"a.txt", "b.txt"}, "file a", "", "nimbrel: one file at a time; not opened: \"b.txt\"\n"},
      {{"my", "notes.txt"}, "Readme text", "Can't open file my.\n" + kNotFound,
       "nimbrel: one file at a time; not opened: \"notes.txt\"\n"},
      {{"--", "-h", "a.txt", "--help"}, "a file named -h", "",
       "nimbrel: one file at a time; not opened: \"a.txt\" \"--help\"\n"},
      {{"my notes.txt"}, "my notes", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1 % c.args.size()]);
    Sandbox sandbox;  // each start its own, so none reopens the document of another
    sandbox.WriteFile("a.txt", "file a\n");
    sandbox.WriteFile("b.txt", "file b\n");
    sandbox.WriteFile("my notes.txt", "my notes\n");
    sandbox.WriteFile("-h", "a file named -h\n");
    const std::string program = sandbox.InstallProgram(std::string("Readme text\n"));
    RunResult r = RunViewer(sandbox, Options({"ok", "dump"}, c.args).WithProgram(program).InFolder(sandbox.Root()));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 1u);
    ASSERT_FALSE(RowTexts(r.dumps[0]).empty());
    EXPECT_EQ(RowTexts(r.dumps[0])[0], c.shown);
    std::vector<std::string> boxes = AllMessages(r);
    if (c.boxes.empty()) {
      EXPECT_TRUE(boxes.empty()) << boxes[0];
    } else {
      EXPECT_EQ(boxes, std::vector<std::string>{c.boxes});
    }
    EXPECT_EQ(CountOf(r.errorText, "not opened"), c.notOpened.empty() ? 0 : 1) << r.errorText;
    if (!c.notOpened.empty()) {
      EXPECT_NE(r.errorText.find(c.notOpened), std::string::npos) << r.errorText;
    }
  }
}

TEST(Startup, WithoutADocumentTheReadmeBesideTheProgramIsShown) {
  Sandbox sandbox;
  std::string program = sandbox.InstallProgram(std::string("Welcome\n\tto the viewer\r\n"));
  RunResult r = RunViewer(sandbox, Options({"dump"}).WithProgram(program));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  const Json& d = r.dumps[0];
  EXPECT_EQ(d["title"], "Nimbrel - " + DirectoryOf(program) + "/readme.txt");
  EXPECT_EQ(RowTexts(d), (std::vector<std::string>{"Welcome", "to the viewer"}));
  EXPECT_TRUE(MessageTexts(d).empty());
}

TEST(Startup, WithoutAReadmeOneBoxIsShownAndNoFileIsLoaded) {
  Sandbox sandbox;
  std::string program = sandbox.InstallProgram(std::nullopt);
  RunResult r = RunViewer(sandbox, Options({"ok", "dump"}).WithProgram(program));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  const Json& d = r.dumps[0];
  const std::string expected = "Can't open file " + DirectoryOf(program) + "/readme.txt.\n" + kNotFound;
  EXPECT_EQ(AllMessages(r), std::vector<std::string>{expected});
  EXPECT_EQ(CountOf(r.errorText, "Can't open file"), 1) << r.errorText;
  EXPECT_EQ(d["title"], "Nimbrel");
  ASSERT_EQ(d["rows"].size(), 1u);
  EXPECT_EQ(d["rows"][0]["text"], "(No file loaded)");
  EXPECT_EQ(d["rows"][0]["x"], 0);
  EXPECT_EQ(d["rows"][0]["y"], 0);
}

// A second copy started while one runs raises the first and ends with -1;
// a path on its command line is opened (and reported) by the second copy,
// and a document it could open is handed to the first, which shows it (a
// relative path is taken from the second copy's folder); one it could not
// open is not handed over.
TEST(Startup, SecondCopyRaisesTheFirstAndEndsWithMinusOne) {
  Sandbox sandbox;
  std::string doc = sandbox.WriteFile("doc.txt", "first copy's document\n");
  std::string other = sandbox.WriteFile("other.txt", "second copy's document\n");
  ViewerProcess first(sandbox, Options({}, {doc}));
  Json before = first.Dump();
  ASSERT_FALSE(before.is_null()) << "the first copy did not start";

  const std::string third = sandbox.WriteFile("sub/third.txt", "third document\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> boxes;  // what the second copy says before it ends
    std::string shown;               // the first copy's document then
    std::string rows;
    std::string folder;              // the second copy's current folder, when not the sandbox's
  } cases[] = {
      {{sandbox.PathOf("missing.txt")}, {"Can't open file " + sandbox.PathOf("missing.txt") + "."}, doc,
       "first copy's document", ""},
      {{other}, {}, other, "second copy's document", ""},
      {{}, {}, other, "second copy's document", ""},
      {{"./third.txt"}, {}, third, "third document", sandbox.PathOf("sub")},
  };
  int raises = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("no path") : c.args[0]);
    RunOptions options = Options({"ok", "dump"}, c.args);
    if (!c.folder.empty()) options.InFolder(c.folder);
    RunResult second = RunViewer(sandbox, options);
    EXPECT_EQ(second.exitStatus, kExitStatusMinusOne) << second.errorText;
    EXPECT_TRUE(second.dumps.empty()) << "the second copy ran its script";
    for (const auto& box : c.boxes) EXPECT_EQ(CountOf(second.errorText, box), 1) << second.errorText;
    if (c.boxes.empty()) {
      EXPECT_EQ(CountOf(second.errorText, "Can't open file"), 0) << second.errorText;
    }
    ++raises;

    // The raise and the document reach the first copy over its socket,
    // served while it waits; a few more dumps give it the chance (the rows
    // are those of its next paint).
    Json after;
    for (int i = 0; i < 50; ++i) {
      after = first.Dump();
      if (after.is_null() || !after.contains("foreground") ||
          (after["foreground"].get<int>() - before["foreground"].get<int>() >= raises &&
           after["title"] == "Nimbrel - " + c.shown && RowTexts(after) == std::vector<std::string>{c.rows})) {
        break;
      }
    }
    ASSERT_FALSE(after.is_null()) << "the first copy ended";
    EXPECT_EQ(after["title"], "Nimbrel - " + c.shown);
    EXPECT_EQ(RowTexts(after), std::vector<std::string>{c.rows});
    EXPECT_TRUE(MessageTexts(after).empty());
    if (after.contains("foreground") && before.contains("foreground")) {
      EXPECT_EQ(after["foreground"].get<int>() - before["foreground"].get<int>(), raises);
    }
  }
  RunResult r = first.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
}

// The running copy's socket in the sandbox's runtime folder.
std::string MainWindowSocket(const Sandbox& sandbox) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(sandbox.RuntimeDir() + "/nimbrel", ignored)) {
    std::string name = entry.path().filename().string();
    if (entry.is_socket(ignored) && name.rfind("nimbrel_window@", 0) == 0) return entry.path().string();
  }
  return {};
}

// Sends raw bytes to the socket, as a copy would, and closes the connection.
void SendRaw(const std::string& path, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

std::string HandOver(const std::string& path, ULONG_PTR kind = kHandedDocument) {
  return "copydata " + std::to_string(kind) + " " + std::to_string(path.size()) + "\n" + path;
}

// Sends a raise after what was sent before and waits until the copy has
// served it (it serves its connections in order): then everything before
// it has been served too.
Json DumpAfterARaise(ViewerProcess& copy, const std::string& socket) {
  Json before = copy.Dump();
  SendRaw(socket, "raise\n");
  Json after;
  for (int i = 0; i < 50; ++i) {
    after = copy.Dump();
    if (after.is_null() || after["foreground"].get<int>() > before["foreground"].get<int>()) break;
  }
  return after;
}

// The position of the first window of the class in the dump's windows (in
// z-order, the bottom one first); -1 when there is none.
int ZOrderOf(const Json& dump, const std::string& className) {
  int i = 0;
  for (const Json& w : dump["windows"]) {
    if (w["class"] == className) return i;
    ++i;
  }
  return -1;
}

// What the running copy is handed is checked before it is opened: a path
// that is not absolute, has a NUL byte, is longer than a path may be, or
// comes as data of another kind is not opened. A document handed while a
// modal window (here the Open dialog) is up waits: the dialog stays on top
// and painted as it was, and the document opens once the dialog is closed.
TEST(Startup, AHandedDocumentIsCheckedAndWaitsForAModalWindowToClose) {
  Sandbox sandbox;
  std::string doc = sandbox.WriteFile("doc.txt", "first copy's document\n");
  std::string other = sandbox.WriteFile("other.txt", "the other document\n");
  ViewerProcess first(sandbox, Options({}, {doc}).InFolder(sandbox.Root()));
  ASSERT_FALSE(first.Dump().is_null()) << "the first copy did not start";
  const std::string socket = MainWindowSocket(sandbox);
  ASSERT_FALSE(socket.empty());

  for (const std::string& bad : {HandOver("other.txt"), HandOver(other + std::string(1, '\0') + "x"),
                                 HandOver("/" + std::string(kMaxHandedPath, 'a')), HandOver(""),
                                 HandOver(other, kHandedDocument + 1)}) {
    SendRaw(socket, bad);
  }
  Json after = DumpAfterARaise(first, socket);
  ASSERT_FALSE(after.is_null());
  EXPECT_EQ(after["title"], "Nimbrel - " + doc);
  EXPECT_TRUE(MessageTexts(after).empty());

  first.Send("key ctrl+O");
  ASSERT_FALSE(first.Dump()["modal"].is_null()) << "the Open dialog is not up";
  const std::string before = sandbox.PathOf("before.png"), raised = sandbox.PathOf("raised.png");
  first.Send("screenshot " + before);
  SendRaw(socket, HandOver(other));
  after = DumpAfterARaise(first, socket);
  ASSERT_FALSE(after.is_null());
  EXPECT_EQ(after["modal"], "open_dialog") << "the Open dialog went";
  EXPECT_EQ(after["title"], "Nimbrel - " + doc) << "nothing opened under the dialog";
  EXPECT_GT(ZOrderOf(after, "open_dialog"), ZOrderOf(after, "NIMBREL_WINDOW")) << "the dialog is not on top";
  first.Send("screenshot " + raised);
  ASSERT_FALSE(first.Dump().is_null());
  Image a, b;
  ASSERT_TRUE(ReadPng(before, &a));
  ASSERT_TRUE(ReadPng(raised, &b));
  EXPECT_TRUE(a.pixels == b.pixels) << "the screen changed under the dialog";
  first.Send("type abc");
  after = first.Dump();
  const Json* dialog = FindWindowOfClass(after, "open_dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ((*dialog)["edit"]["text"].get<std::string>(), "abc") << "the keys no longer reach the dialog";

  first.Send("cancel");
  after = first.Dump();
  EXPECT_TRUE(after["modal"].is_null());
  EXPECT_EQ(after["title"], "Nimbrel - " + other) << "the handed document did not open when the dialog closed";
  EXPECT_EQ(RowTexts(after), std::vector<std::string>{"the other document"});
  EXPECT_TRUE(MessageTexts(after).empty());

  SendRaw(socket, HandOver(doc));
  after = DumpAfterARaise(first, socket);
  EXPECT_EQ(after["title"], "Nimbrel - " + doc) << "a good path is taken at once with no modal window up";
  RunResult r = first.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
}

// A document handed over while the Open dialog is up does not replace the
// one the user then opens in the dialog: a box says it was not opened.
TEST(Startup, AFileOpenedInTheDialogStaysOverOneHandedMeanwhile) {
  Sandbox sandbox;
  std::string doc = sandbox.WriteFile("doc.txt", "first copy's document\n");
  std::string other = sandbox.WriteFile("other.txt", "the other document\n");
  std::string chosen = sandbox.WriteFile("chosen.txt", "the chosen document\n");
  ViewerProcess first(sandbox, Options({}, {doc}).InFolder(sandbox.Root()));
  ASSERT_FALSE(first.Dump().is_null()) << "the first copy did not start";
  const std::string socket = MainWindowSocket(sandbox);
  ASSERT_FALSE(socket.empty());
  first.Send("key ctrl+O");
  ASSERT_FALSE(first.Dump()["modal"].is_null()) << "the Open dialog is not up";
  SendRaw(socket, HandOver(other));
  ASSERT_FALSE(DumpAfterARaise(first, socket).is_null());
  first.Send("type " + chosen);
  first.Send("ok");
  Json after = first.Dump();
  EXPECT_EQ(after["title"], "Nimbrel - " + chosen);
  EXPECT_EQ(RowTexts(after), std::vector<std::string>{"the chosen document"});
  const std::vector<std::string> boxes = MessageTexts(after);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(other), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("not opened"), std::string::npos) << boxes[0];
  first.Send("ok");
  RunResult r = first.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
}

// With the first copy gone, a new one starts normally: the first left no
// trace that would make the next start think it still runs.
TEST(Startup, CopyStartsNormallyAfterThePreviousOneEnded) {
  Sandbox sandbox;
  std::string doc = sandbox.WriteFile("doc.txt", "text\n");
  for (int run = 0; run < 2; ++run) {
    RunResult r = RunViewer(sandbox, Options({"dump"}, {doc}));
    EXPECT_EQ(r.exitStatus, 0) << "run " << run << ": " << r.errorText;
    EXPECT_EQ(r.dumps.size(), 1u) << "run " << run;
  }
}

// Ctrl+Q ends the program as File > Exit does, with a document or without;
// Q alone or with another modifier is no command.
TEST(Startup, CtrlQEndsTheProgramLikeFileExit) {
  Sandbox sandbox;
  std::string doc = sandbox.WriteFile("doc.txt", NumberedLines(100));
  struct Case {
    std::vector<std::string> args;
  } cases[] = {{{doc}}, {{}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no document" : "a document");
    RunResult r = RunViewer(sandbox, Options({"key Q", "key ctrl+shift+Q", "dump", "key ctrl+Q", "dump"}, c.args));
    EXPECT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 1u) << "Ctrl+Q did not end the program, or a plain Q did";
    EXPECT_TRUE(MessageTexts(r.dumps[0]).empty());
  }
}

TEST(Startup, FileExitEndsTheProgramWithZero) {
  Sandbox sandbox;
  std::string doc = sandbox.WriteFile("doc.txt", "text\n");
  struct Case {
    std::vector<std::string> args;
  } cases[] = {{{doc}}, {{}}};
  for (const auto& c : cases) {
    RunResult r = RunViewer(sandbox, Options({"menu File / Exit", "dump"}, c.args));
    EXPECT_EQ(r.exitStatus, 0) << r.errorText;
    EXPECT_TRUE(r.dumps.empty()) << "the program went on after File > Exit";
  }
}

}  // namespace
}  // namespace viewer_test
