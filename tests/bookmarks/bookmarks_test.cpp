// Bookmarks as a user meets them, in the built viewer on the headless
// display: the popup menu on a stylus hold or the right button, saving the
// open document's place, loading a bookmark, and the remembered position
// "(default)" saved on the way out, after scrolling and across a kill, and
// loaded at the next start. What is stored is read back as a user would,
// with `nimbrel-reg export`; bookmarks are seeded with `nimbrel-reg import`.
//
// The documents are numbered lines of 9 bytes ("line 000\n"), short enough
// never to wrap, so text line k starts at byte 9k and a view whose first row
// is line k has its top there.
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/support/shell_command.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

constexpr char kBookmarksKey[] = "HKEY_CURRENT_USER\\Software\\Harvoln\\Nimbrel\\Bookmarks";
constexpr int kLines = 300;

using Command = test_support::ShellResult;

Command Shell(const std::string& line) { return test_support::RunShell(line); }

std::string NimbrelReg(const Sandbox& sandbox, const std::string& args) {
  return "NIMBREL_REGISTRY='" + sandbox.Registry() + "' '" NIMBREL_BINARY_DIR "/app/nimbrel-reg' " + args;
}

// The whole registry, as the registry editor's text.
std::string ExportBookmarks(const Sandbox& sandbox) {
  Command c = Shell(NimbrelReg(sandbox, "export 2>&1"));
  EXPECT_EQ(c.status, 0) << c.output;
  return c.output;
}

void Import(const Sandbox& sandbox, const std::string& body) {
  const std::string file = sandbox.WriteFile("seed.reg", "Windows Registry Editor Version 5.00\n\n" + body);
  Command c = Shell(NimbrelReg(sandbox, "import '" + file + "' 2>&1"));
  ASSERT_EQ(c.status, 0) << c.output;
}

// "2c,01,00,..." : the count lowest bytes of value, least significant first.
std::string HexBytes(std::uint64_t value, int count = 8) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>((value >> (8 * i)) & 0xFF));
    if (i > 0) out += ",";
    out += byte;
  }
  return out;
}

// The key name of the bookmark of path: each of A-Z, '\\' and '%' as '%'
// and two upper-case hexadecimal digits, so that names the registry would
// take for one (it ignores the case of letters, splits at '\\') stay apart.
std::string KeyNameOf(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string key;
  for (char c : path) {
    if ((c >= 'A' && c <= 'Z') || c == '\\' || c == '%') {
      key += '%';
      key += kHex[static_cast<unsigned char>(c) >> 4];
      key += kHex[c & 15];
    } else {
      key += c;
    }
  }
  return key;
}

// A path as a quoted string of the text format writes it.
std::string Quoted(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// One bookmark key as export writes it (and import reads it).
std::string BookmarkKey(const std::string& keyName, const std::string& path, const std::string& offsetValue) {
  return "[" + std::string(kBookmarksKey) + "\\" + keyName + "]\n\"Filename\"=\"" + Quoted(path) +
         "\"\n\"Offset\"=" + offsetValue + "\n";
}
// The bookmark of path as the viewer saves it.
std::string Bookmark(const std::string& path, std::uint64_t offset) {
  return BookmarkKey(KeyNameOf(path), path, "hex:" + HexBytes(offset));
}
// As it was saved before key names had escapes: the path itself.
std::string OldBookmark(const std::string& path, std::uint64_t offset) {
  return BookmarkKey(path, path, "hex:" + HexBytes(offset));
}

std::string Settings(const std::string& values) {
  return "[HKEY_CURRENT_USER\\Software\\Harvoln\\Nimbrel\\Settings]\n" + values;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The line number a row shows ("line 123" -> 123).
int LineOf(const std::string& row) { return std::stoi(row.substr(5)); }
int FirstLine(const Json& dump) {
  const auto rows = RowTexts(dump);
  EXPECT_FALSE(rows.empty()) << dump.dump();
  return rows.empty() ? -1 : LineOf(rows[0]);
}

bool MenuIsOpen(const Json& dump) {
  const Json* popup = FindWindowOfClass(dump, "popup_list");
  return popup != nullptr && popup->value("visible", false);
}

std::vector<std::string> AllMessages(const RunResult& r) {
  std::vector<std::string> all;
  for (const auto& d : r.dumps) {
    for (auto& m : MessageTexts(d)) all.push_back(m);
  }
  return all;
}

// The box's text begins with what the program says (the system's reason may follow).
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

const std::vector<std::string> kRightClick = {"rdown 100 100", "rup 100 100"};

std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Bookmarks : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_ = sandbox_.WriteFile("docs/notes.txt", NumberedLines(kLines));
    other_ = sandbox_.WriteFile("docs/other.txt", NumberedLines(kLines, "item "));
  }

  // The rows a page holds, learnt from a first run.
  int Rows() {
    if (rows_ == 0) {
      Sandbox fresh;
      RunResult r = RunViewer(fresh, Options({"dump"}, {doc_}));
      EXPECT_EQ(r.exitStatus, 0);
      rows_ = r.dumps.empty() ? 0 : static_cast<int>(RowTexts(r.dumps[0]).size());
    }
    return rows_;
  }

  // The registry as it is now, to go back to before each run of a table
  // (every run saves "(default)" on its way out).
  void Keep() {
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(sandbox_.Registry() + ".kept" + suffix);
      if (std::filesystem::exists(sandbox_.Registry() + suffix)) {
        std::filesystem::copy_file(sandbox_.Registry() + suffix, sandbox_.Registry() + ".kept" + suffix);
      }
    }
  }
  void Restore() {
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(sandbox_.Registry() + suffix);
      if (std::filesystem::exists(sandbox_.Registry() + ".kept" + suffix)) {
        std::filesystem::copy_file(sandbox_.Registry() + ".kept" + suffix, sandbox_.Registry() + suffix);
      }
    }
  }

  Sandbox sandbox_;
  std::string doc_;
  std::string other_;
  int rows_ = 0;
};

TEST_F(Bookmarks, SaveBookmarkFromTheMenuIsStoredAndTheNextStartShowsTheSameRows) {
  RunResult r = RunViewer(
      sandbox_, Options(Then({"key Next", "key Next", "key Next"}, Then(kRightClick, {"choose Save Bookmark", "dump",
                                                                                       "menu File / Exit"})),
                        {doc_}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  const int line = FirstLine(r.dumps[0]);
  ASSERT_GT(line, 0);
  const std::string exported = ExportBookmarks(sandbox_);
  // The bookmark named after the document, and the remembered position
  // saved on the way out, both with the path and the 8 bytes of the top.
  EXPECT_NE(exported.find(Bookmark(doc_, 9 * line)), std::string::npos) << exported;
  EXPECT_NE(exported.find(BookmarkKey("(default)", doc_, "hex:" + HexBytes(9 * line))), std::string::npos)
      << exported;

  // With "AutoLoadPos" (on by default) and nothing on the command line, the
  // next start shows the same rows, under the document's path.
  RunResult next = RunViewer(sandbox_, Options({"dump"}));
  ASSERT_EQ(next.exitStatus, 0) << next.errorText;
  ASSERT_EQ(next.dumps.size(), 1u);
  EXPECT_EQ(RowTexts(next.dumps[0]), RowTexts(r.dumps[0]));
  EXPECT_EQ(next.dumps[0]["title"], "Nimbrel - " + doc_);
}

TEST_F(Bookmarks, AHoldOfHalfASecondOpensTheMenuAShorterOneDoesNot) {
  RunResult r = RunViewer(sandbox_, Options({"down 100 100", "wait 499", "up 100 100", "dump",  // too short
                                             "down 100 100", "wait 500", "dump",                // held
                                             "up 100 100", "dump", "cancel", "dump"},
                                            {doc_}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 4u);
  EXPECT_FALSE(MenuIsOpen(r.dumps[0])) << "a hold of 499 ms opened the menu";
  EXPECT_TRUE(MenuIsOpen(r.dumps[1])) << "a hold of 500 ms did not open the menu";
  EXPECT_TRUE(MenuIsOpen(r.dumps[2])) << "lifting the stylus that opened the menu closed it";
  EXPECT_FALSE(MenuIsOpen(r.dumps[3]));
  // The menu stands centred on the point held.
  const Json* popup = FindWindowOfClass(r.dumps[1], "popup_list");
  ASSERT_NE(popup, nullptr);
  const Json& rect = (*popup)["rect"];
  EXPECT_NEAR((rect[0].get<int>() + rect[2].get<int>()) / 2.0, 100, 1.0);
  EXPECT_NEAR((rect[1].get<int>() + rect[3].get<int>()) / 2.0, 100, 1.0);
  // Dismissed, the menu changed nothing.
  EXPECT_EQ(RowTexts(r.dumps[3]), RowTexts(r.dumps[0]));
  EXPECT_EQ(ExportBookmarks(sandbox_).find(KeyNameOf(doc_) + "]"), std::string::npos);
}

TEST_F(Bookmarks, TheMenuListsTheBookmarksInEnumerationOrderThenSaveBookmark) {
  const std::string third = sandbox_.WriteFile("docs/Zeta.txt", NumberedLines(kLines, "zeta "));
  // Keys as they were named before the escapes, which still read.
  // Case-insensitive name order: "(default)" < ".../notes.txt" < ".../other.txt" < ".../Zeta.txt".
  Import(sandbox_, OldBookmark(third, 9 * 30) + OldBookmark(other_, 9 * 20) + OldBookmark(doc_, 9 * 40) +
                       BookmarkKey("(default)", doc_, "hex:" + HexBytes(9 * 10)));
  Keep();
  struct Case {
    int downs;  // Down presses before Return; the first highlights item 0
    std::string title;
    std::string firstRow;
  } cases[] = {
      {1, "Nimbrel - " + doc_, NumberedLine(10)},
      {2, "Nimbrel - " + doc_, NumberedLine(40)},
      {3, "Nimbrel - " + other_, NumberedLine(20, "item ")},
      {4, "Nimbrel - " + third, NumberedLine(30, "zeta ")},
      {6, "Nimbrel - " + doc_, NumberedLine(10)},  // five items: the sixth Down is the first again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.downs);
    Restore();
    std::vector<std::string> script = kRightClick;
    for (int i = 0; i < c.downs; ++i) script.push_back("key Down");
    script.push_back("key Return");
    script.push_back("dump");
    RunResult r = RunViewer(sandbox_, Options(script, {other_}));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 1u);
    EXPECT_EQ(r.dumps[0]["title"], c.title);
    EXPECT_EQ(RowTexts(r.dumps[0]).at(0), c.firstRow);
    EXPECT_TRUE(MessageTexts(r.dumps[0]).empty());
  }

  // The fifth and last item is "Save Bookmark": it stores the open document
  // (paged down once) under its path, in the key it had (one bookmark per file).
  Restore();
  RunResult r = RunViewer(sandbox_, Options(Then({"key Next"}, Then(kRightClick, {"key Up", "key Return", "dump"})),
                                            {other_}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  const std::string exported = ExportBookmarks(sandbox_);
  EXPECT_NE(exported.find(OldBookmark(other_, 9 * FirstLine(r.dumps[0]))), std::string::npos) << exported;
  if (KeyNameOf(other_) != other_) {
    EXPECT_EQ(exported.find(KeyNameOf(other_)), std::string::npos) << exported;
  }
  // Chosen by its text, a bookmark is found by its name as listed: the path.
  Restore();
  r = RunViewer(sandbox_, Options(Then(kRightClick, {"choose " + third, "dump"}), {other_}));
  ASSERT_EQ(r.dumps.size(), 1u);
  EXPECT_EQ(r.dumps[0]["title"], "Nimbrel - " + third);
}

TEST_F(Bookmarks, ABookmarkOpensItsFileAtItsOffsetOrTheLastPageOrSaysTheFileIsGone) {
  const std::string gone = sandbox_.PathOf("docs/gone.txt");
  const std::uint64_t size = 9 * kLines;
  // The view paged down in the document open before the bookmark is chosen,
  // so a top kept from it would show.
  Import(sandbox_, BookmarkKey("a-8-bytes", other_, "hex:" + HexBytes(9 * 50)) +
                       BookmarkKey("b-dword", other_, "dword:" + [] {
                         char hex[9];
                         std::snprintf(hex, sizeof hex, "%08x", 9 * 60);
                         return std::string(hex);
                       }()) +
                       BookmarkKey("c-4-bytes", other_, "hex:" + HexBytes(9 * 70, 4)) +
                       BookmarkKey("d-at-end", other_, "hex:" + HexBytes(size)) +
                       BookmarkKey("e-past-end", other_, "hex:" + HexBytes(size + 1000)) +
                       BookmarkKey("f-negative", other_, "hex:" + HexBytes(~std::uint64_t{0})) +
                       BookmarkKey("g-nine-bytes", other_, "hex:" + HexBytes(9 * 80) + ",00") +
                       BookmarkKey("h-gone", gone, "hex:" + HexBytes(9)));
  Keep();
  // The last page, as End shows it.
  RunResult end = RunViewer(sandbox_, Options({"key End", "dump"}, {other_}));
  ASSERT_EQ(end.dumps.size(), 1u);
  const std::vector<std::string> lastPage = RowTexts(end.dumps[0]);
  ASSERT_EQ(lastPage.back(), NumberedLine(kLines - 1, "item "));

  struct Case {
    std::string name;
    int firstLine;  // -1: the last page
  } cases[] = {
      {"a-8-bytes", 50}, {"b-dword", 60},     {"c-4-bytes", 70},   {"d-at-end", -1},
      {"e-past-end", -1}, {"f-negative", -1}, {"g-nine-bytes", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restore();
    RunResult r = RunViewer(sandbox_, Options({"key Next", "key Next", "rdown 100 100", "choose " + c.name, "dump"},
                                              {doc_}));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 1u);
    EXPECT_EQ(r.dumps[0]["title"], "Nimbrel - " + other_);
    if (c.firstLine >= 0) {
      EXPECT_EQ(RowTexts(r.dumps[0]).at(0), NumberedLine(c.firstLine, "item "));
    } else {
      EXPECT_EQ(RowTexts(r.dumps[0]), lastPage);
    }
  }

  // A file that is gone: its box, and the document being read stays, at
  // its place and under its title, and is remembered on the way out.
  Restore();
  RunResult r = RunViewer(sandbox_, Options({"key Next", "rdown 100 100", "choose h-gone", "dump", "ok", "dump"},
                                            {doc_}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 2u);
  ASSERT_EQ(AllMessages(r).size(), 1u);
  EXPECT_TRUE(StartsWith(AllMessages(r)[0], "Can't open file " + gone + ".")) << AllMessages(r)[0];
  const int kept = FirstLine(r.dumps[1]);
  EXPECT_GT(kept, 0);
  for (const Json& d : r.dumps) {  // with the box up, and after it
    EXPECT_EQ(d["title"], "Nimbrel - " + doc_);
    EXPECT_EQ(FirstLine(d), kept);
  }
  EXPECT_NE(ExportBookmarks(sandbox_).find(BookmarkKey("(default)", doc_, "hex:" + HexBytes(9 * kept))),
            std::string::npos);
  // With no document, the menu holds the bookmarks only.
  Restore();
  const std::string noReadme = sandbox_.InstallProgram(std::nullopt);
  r = RunViewer(sandbox_, Options({"ok", "rdown 100 100", "key Up", "key Return", "ok", "dump"}).WithProgram(noReadme));
  ASSERT_EQ(r.dumps.size(), 1u);
  ASSERT_EQ(AllMessages(r).size(), 2u) << "Up did not wrap to the last bookmark, h-gone";
  EXPECT_TRUE(StartsWith(AllMessages(r)[1], "Can't open file " + gone + ".")) << AllMessages(r)[1];
}

TEST_F(Bookmarks, SavingAgainKeepsOneBookmarkWithTheNewOffset) {
  RunResult r = RunViewer(sandbox_, Options(Then(Then({"key Next"}, kRightClick),
                                                 Then({"choose Save Bookmark", "key Next", "key Next"},
                                                      Then(kRightClick, {"choose Save Bookmark", "dump"}))),
                                            {doc_}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  const std::string exported = ExportBookmarks(sandbox_);
  EXPECT_NE(exported.find(Bookmark(doc_, 9 * FirstLine(r.dumps[0]))), std::string::npos) << exported;
  std::size_t keys = 0;
  const std::string key = KeyNameOf(doc_) + "]";
  for (auto at = exported.find(key); at != std::string::npos; at = exported.find(key, at + 1)) ++keys;
  EXPECT_EQ(keys, 1u) << exported;
}

TEST_F(Bookmarks, WithoutABookmarksKeyTheMenuHoldsSaveBookmarkOnlyAndWithoutADocumentNothing) {
  // No document and no bookmark: neither the right button nor a hold shows a menu.
  const std::string program = sandbox_.InstallProgram(std::nullopt);
  RunResult r = RunViewer(sandbox_, Options({"ok", "rdown 100 100", "dump", "down 100 100", "wait 600", "dump",
                                             "up 100 100"})
                                        .WithProgram(program));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 2u);
  EXPECT_FALSE(MenuIsOpen(r.dumps[0]));
  EXPECT_FALSE(MenuIsOpen(r.dumps[1]));
  EXPECT_EQ(ExportBookmarks(sandbox_).find("[" + std::string(kBookmarksKey)), std::string::npos)
      << "something was saved without a document";

  // A document: "Save Bookmark" alone (one Down highlights it, a second
  // wraps to it again).
  r = RunViewer(sandbox_, Options(Then(kRightClick, {"key Down", "key Down", "key Return", "dump"}), {doc_}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  EXPECT_NE(ExportBookmarks(sandbox_).find(Bookmark(doc_, 0)), std::string::npos);
}

TEST_F(Bookmarks, TheRememberedPositionIsSavedOnCloseWhateverAutoSavePosAndWhileScrollingOnlyWithIt) {
  struct Case {
    int autoSavePos;
    std::string end;  // how the run ends
  } cases[] = {{0, "menu File / Exit"}, {0, ""}, {1, "menu File / Exit"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.autoSavePos) + " " + c.end);
    Sandbox sandbox;
    Import(sandbox, Settings("\"AutoSavePos\"=dword:0000000" + std::to_string(c.autoSavePos) + "\n"));
    std::vector<std::string> script = {"key Next", "key Next", "dump"};
    if (!c.end.empty()) script.push_back(c.end);  // else the end of the script closes the window
    RunResult r = RunViewer(sandbox, Options(script, {doc_}));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 1u);
    EXPECT_NE(ExportBookmarks(sandbox).find(BookmarkKey("(default)", doc_, "hex:" + HexBytes(9 * FirstLine(r.dumps[0])))),
              std::string::npos);
  }
}

// Scrolling saves the remembered position from a timer, within a few hundred
// milliseconds of the request (headless, that time passes in `wait`): a run
// killed after that keeps the position of its last scroll; one killed
// sooner keeps the position saved before, the price of saving once per
// moment rather than once per step.
TEST_F(Bookmarks, AKilledRunKeepsThePositionSavedByItsLastScrollOnceItsMomentPassed) {
  for (int autoSavePos : {1, 0}) {
    SCOPED_TRACE(autoSavePos);
    Sandbox sandbox;
    Import(sandbox, Settings("\"AutoSavePos\"=dword:0000000" + std::to_string(autoSavePos) + "\n"));
    ViewerProcess viewer(sandbox, Options({"key Next", "key Next", "key Next", "wheel -120"}, {doc_}));
    const Json scrolled = viewer.Dump();  // every command before it has run
    ASSERT_FALSE(scrolled.is_null());
    // Not yet: the steps so far are one save, due within the moment.
    EXPECT_EQ(ExportBookmarks(sandbox).find("(default)"), std::string::npos);
    viewer.Send("wait 300");
    ASSERT_FALSE(viewer.Dump().is_null());
    const std::string saved = ExportBookmarks(sandbox);
    viewer.Send("key Next");
    const Json last = viewer.Dump();
    ASSERT_FALSE(last.is_null());
    ASSERT_NE(FirstLine(last), FirstLine(scrolled));
    ASSERT_EQ(kill(viewer.Pid(), SIGKILL), 0);
    RunResult r = viewer.Finish();
    EXPECT_EQ(r.signal, SIGKILL);
    const std::string exported = ExportBookmarks(sandbox);
    if (autoSavePos != 0) {
      EXPECT_NE(saved.find(BookmarkKey("(default)", doc_, "hex:" + HexBytes(9 * FirstLine(scrolled)))),
                std::string::npos)
          << saved;
      EXPECT_EQ(exported, saved) << "the last step, killed within its moment, was saved";
    } else {
      EXPECT_EQ(exported.find("(default)"), std::string::npos) << "scrolling saved with AutoSavePos 0";
    }
  }
}

TEST_F(Bookmarks, ThePositionIsSavedAgainIntoARegistryMadeAfreshWhileTheViewerRuns) {
  // When the database goes away under the running viewer, the next save
  // makes it again.
  ViewerProcess viewer(sandbox_, Options({"key Next", "wait 300"}, {doc_}));
  ASSERT_FALSE(viewer.Dump().is_null());
  ASSERT_NE(ExportBookmarks(sandbox_).find("(default)"), std::string::npos);
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(sandbox_.Registry() + suffix);
  viewer.Send("key Next");
  viewer.Send("key Next");
  viewer.Send("wait 300");
  const Json shown = viewer.Dump();
  ASSERT_FALSE(shown.is_null());
  ASSERT_EQ(kill(viewer.Pid(), SIGKILL), 0);
  viewer.Finish();
  const std::string exported = ExportBookmarks(sandbox_);
  EXPECT_NE(exported.find(BookmarkKey("(default)", doc_, "hex:" + HexBytes(9 * FirstLine(shown)))), std::string::npos)
      << exported;
}

TEST_F(Bookmarks, AtStartUpACommandLineDocumentStaysAndTakesTheRememberedOffsetOfItsOwnFile) {
  const std::string program = sandbox_.InstallProgram(std::string("readme line\n"));
  const std::string link = sandbox_.PathOf("docs/link-to-notes.txt");
  std::filesystem::create_symlink(doc_, link);
  struct Case {
    std::string what;
    std::string remembered;  // the file of "(default)"; empty: none stored
    std::string settings;
    std::vector<std::string> args;
    std::string title;
    std::string firstRow;
    std::vector<std::string> messages;
  } cases[] = {
      {"another file remembered", other_, "", {doc_}, "Nimbrel - " + doc_, NumberedLine(0), {}},
      {"the same file remembered", doc_, "", {doc_}, "Nimbrel - " + doc_, NumberedLine(25), {}},
      {"the same file by another path", doc_, "", {link}, "Nimbrel - " + link, NumberedLine(25), {}},
      {"nothing remembered", "", "", {doc_}, "Nimbrel - " + doc_, NumberedLine(0), {}},
      {"no command line", other_, "", {}, "Nimbrel - " + other_, NumberedLine(25, "item "), {}},
      {"a command line that does not open", other_, "", {sandbox_.PathOf("missing.txt")},
       "Nimbrel - " + other_, NumberedLine(25, "item "), {"Can't open file " + sandbox_.PathOf("missing.txt") + "."}},
      {"AutoLoadPos 0", doc_, "\"AutoLoadPos\"=dword:00000000\n", {doc_}, "Nimbrel - " + doc_, NumberedLine(0), {}},
      {"AutoLoadPos 0, no command line", doc_, "\"AutoLoadPos\"=dword:00000000\n", {},
       "Nimbrel - " + program.substr(0, program.rfind('/')) + "/readme.txt", "readme line", {}},
      {"nothing remembered, no command line", "", "", {},
       "Nimbrel - " + program.substr(0, program.rfind('/')) + "/readme.txt", "readme line", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sandbox;
    std::string seed = c.settings.empty() ? "" : Settings(c.settings) + "\n";
    if (!c.remembered.empty()) seed += BookmarkKey("(default)", c.remembered, "hex:" + HexBytes(9 * 25));
    if (!seed.empty()) Import(sandbox, seed);
    RunResult r = RunViewer(sandbox, Options({"ok", "dump"}, c.args).WithProgram(program));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 1u);
    EXPECT_EQ(r.dumps[0]["title"], c.title);
    EXPECT_EQ(RowTexts(r.dumps[0]).at(0), c.firstRow);
    const std::vector<std::string> messages = AllMessages(r);
    ASSERT_EQ(messages.size(), c.messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_TRUE(StartsWith(messages[i], c.messages[i])) << messages[i];
  }
}

TEST_F(Bookmarks, AFailedLookUpLeavesTheDocumentBeingRead) {
  // The menu is open when the registry goes away, so the bookmark chosen can
  // no longer be found: its box, and the document being read stays.
  Import(sandbox_, Bookmark(other_, 9 * 50));
  ViewerProcess viewer(sandbox_, Options(Then({"key Next"}, kRightClick), {doc_}));
  Json open = viewer.Dump();
  ASSERT_TRUE(MenuIsOpen(open)) << open.dump();
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ignored;
    std::filesystem::rename(sandbox_.Registry() + suffix, sandbox_.Registry() + ".away" + suffix, ignored);
  }
  viewer.Send("choose " + other_);
  Json box = viewer.Dump();
  viewer.Send("ok");
  Json after = viewer.Dump();
  RunResult r = viewer.Finish();
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  EXPECT_EQ(MessageTexts(box), std::vector<std::string>{"Unable to open registry key for [" + other_ + "]"});
  EXPECT_EQ(box["messages"][0]["caption"], "Error");
  for (const Json* d : {&box, &after}) {
    EXPECT_EQ((*d)["title"], "Nimbrel - " + doc_);
    EXPECT_EQ(RowTexts(*d), RowTexts(open));
  }
}

TEST_F(Bookmarks, NamesAreListedAsThePathsTheyAre) {
  // A '&' is no mark in a name; the escapes of a key name are not shown.
  const std::string odd = sandbox_.WriteFile("docs/R&D notes.txt", NumberedLines(kLines, "rd "));
  const std::string slashed = sandbox_.WriteFile("docs/back\\slash.txt", NumberedLines(kLines, "bs "));
  Import(sandbox_, Bookmark(odd, 7 * 5));  // "rd 000\n" is 7 bytes
  RunResult r = RunViewer(sandbox_, Options(Then(kRightClick, {"choose " + odd, "dump"}), {doc_}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u) << r.errorText;
  EXPECT_EQ(r.dumps[0]["title"], "Nimbrel - " + odd);
  EXPECT_EQ(RowTexts(r.dumps[0]).at(0), NumberedLine(5, "rd "));

  r = RunViewer(sandbox_, Options(Then({"key Next"}, Then(kRightClick, {"choose Save Bookmark"})), {slashed}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  const std::string exported = ExportBookmarks(sandbox_);
  EXPECT_NE(exported.find(BookmarkKey(KeyNameOf(slashed), slashed, "hex:" + HexBytes(7 * (Rows() - 2)))),
            std::string::npos)
      << exported;
  // Listed by its path, and opened from it.
  r = RunViewer(sandbox_, Options(Then(kRightClick, {"choose " + slashed, "dump"}), {doc_}));
  ASSERT_EQ(r.dumps.size(), 1u) << r.errorText;
  EXPECT_EQ(r.dumps[0]["title"], "Nimbrel - " + slashed);
  EXPECT_EQ(RowTexts(r.dumps[0]).at(0), NumberedLine(Rows() - 2, "bs "));
}

// On this host file names are case-sensitive strings of bytes, which may
// hold a '\'; the registry ignores case and splits at '\'. Each of these
// files gets a bookmark of its own, and each opens its own file.
TEST_F(Bookmarks, EveryPathHasABookmarkOfItsOwn) {
  // Lines of 10 bytes each ("upper 000\n").
  const std::vector<std::string> files = {
      sandbox_.WriteFile("docs/Case.txt", NumberedLines(kLines, "upper ")),
      sandbox_.WriteFile("docs/case.txt", NumberedLines(kLines, "lower ")),
      sandbox_.WriteFile("docs/a\\b.txt", NumberedLines(kLines, "slash ")),
      sandbox_.WriteFile("docs/a/b.txt", NumberedLines(kLines, "inner ")),
      sandbox_.WriteFile("docs/100%.txt", NumberedLines(kLines, "cents ")),
  };
  std::vector<int> lines;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::vector<std::string> script(i + 1, "key Next");
    RunResult r = RunViewer(sandbox_, Options(Then(script, Then(kRightClick, {"choose Save Bookmark", "dump"})),
                                              {files[i]}));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 1u);
    EXPECT_TRUE(MessageTexts(r.dumps[0]).empty());
    lines.push_back(FirstLine(r.dumps[0]));
  }
  const std::string exported = ExportBookmarks(sandbox_);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_NE(exported.find(Bookmark(files[i], 10 * lines[i])), std::string::npos) << exported;
    RunResult r = RunViewer(sandbox_, Options(Then(kRightClick, {"choose " + files[i], "dump"}), {doc_}));
    ASSERT_EQ(r.dumps.size(), 1u) << r.errorText;
    EXPECT_EQ(r.dumps[0]["title"], "Nimbrel - " + files[i]);
    EXPECT_EQ(FirstLine(r.dumps[0]), lines[i]);
  }
}

// Keys saved before the escapes (the path itself, '/' for '\\') still read;
// one that holds the file saved is written again rather than doubled, and
// one that the registry takes for this file's key but that holds another
// file (".../Case.txt" for ".../case.txt") is left as it is: the file gets a
// key of its own. The files lie in a folder whose path has no upper-case
// letter, so that the new key of case.txt is spelled as the old key of
// Case.txt but for the case of one letter.
TEST_F(Bookmarks, KeysSavedBeforeTheEscapesStillRead) {
  const std::string folder = "/tmp/nimbrel-keys-" + std::to_string(getpid());
  struct Removed {
    std::string path;
    ~Removed() { std::filesystem::remove_all(path); }
  } removed{folder};
  std::filesystem::create_directories(folder);
  const std::string upper = folder + "/Case.txt";
  const std::string lower = folder + "/case.txt";
  for (const auto& [path, stem] : {std::pair{upper, "upper "}, std::pair{lower, "lower "}}) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    const std::string text = NumberedLines(kLines, stem);  // lines of 10 bytes
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
  Import(sandbox_, OldBookmark(upper, 10 * 30));

  RunResult r = RunViewer(sandbox_, Options(Then(kRightClick, {"choose " + upper, "dump"}), {doc_}));
  ASSERT_EQ(r.dumps.size(), 1u) << r.errorText;
  EXPECT_EQ(r.dumps[0]["title"], "Nimbrel - " + upper);
  EXPECT_EQ(FirstLine(r.dumps[0]), 30);

  for (const std::string& file : {lower, upper}) {
    r = RunViewer(sandbox_, Options(Then({"key Next"}, Then(kRightClick, {"choose Save Bookmark"})), {file}));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  }
  const std::string exported = ExportBookmarks(sandbox_);
  const int paged = Rows() - 2;
  EXPECT_NE(exported.find(OldBookmark(upper, 10 * paged)), std::string::npos) << exported;
  EXPECT_EQ(exported.find(KeyNameOf(upper) + "]"), std::string::npos) << exported;
  EXPECT_NE(exported.find("\"Filename\"=\"" + lower + "\"\n\"Offset\"=hex:" + HexBytes(10 * paged)), std::string::npos)
      << exported;
  for (const std::string& file : {upper, lower}) {
    r = RunViewer(sandbox_, Options(Then(kRightClick, {"choose " + file, "dump"}), {doc_}));
    ASSERT_EQ(r.dumps.size(), 1u) << r.errorText;
    EXPECT_EQ(r.dumps[0]["title"], "Nimbrel - " + file);
    EXPECT_EQ(FirstLine(r.dumps[0]), paged);
  }
}

// Paths longer than a key name may be (255 characters) are bookmarked and
// remembered whole, and read back whole, up to what the system allows.
TEST_F(Bookmarks, LongPathsAreSavedAndReadBackWhole) {
  std::string name = "docs";
  for (int part = 0; name.size() < 3000; ++part) name += "/" + std::string(200, static_cast<char>('a' + part));
  const std::string longest = sandbox_.WriteFile(name + "/Long.txt", NumberedLines(kLines));
  ASSERT_GT(longest.size(), 3000u);
  RunResult r = RunViewer(sandbox_, Options(Then({"key Next"}, Then(kRightClick, {"choose Save Bookmark", "dump"})),
                                            {longest}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  EXPECT_TRUE(MessageTexts(r.dumps[0]).empty());
  const int line = FirstLine(r.dumps[0]);
  const std::string stored = "\"Filename\"=\"" + longest + "\"\n\"Offset\"=hex:" + HexBytes(9 * line);
  const std::string exported = ExportBookmarks(sandbox_);
  const auto first = exported.find(stored);
  ASSERT_NE(first, std::string::npos) << exported;
  EXPECT_NE(exported.find(stored, first + 1), std::string::npos) << "the bookmark and \"(default)\"";

  // Remembered: the next start opens it where it was.
  RunResult next = RunViewer(sandbox_, Options({"dump"}));
  ASSERT_EQ(next.dumps.size(), 1u) << next.errorText;
  EXPECT_EQ(next.dumps[0]["title"], "Nimbrel - " + longest);
  EXPECT_EQ(FirstLine(next.dumps[0]), line);
  // Listed by its path, and opened from it.
  next = RunViewer(sandbox_, Options(Then(kRightClick, {"choose " + longest, "dump"}), {doc_}));
  ASSERT_EQ(next.dumps.size(), 1u) << next.errorText;
  EXPECT_EQ(next.dumps[0]["title"], "Nimbrel - " + longest);
  EXPECT_EQ(FirstLine(next.dumps[0]), line);

  // A second long path that differs only at its end, in the case of one
  // letter: its cut key name is another (the hash of the whole path).
  const std::string twin = sandbox_.WriteFile(name + "/long.txt", NumberedLines(kLines, "twin "));
  r = RunViewer(sandbox_, Options(Then(kRightClick, {"choose Save Bookmark"}), {twin}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  for (const auto& [file, first] : {std::pair{longest, line}, std::pair{twin, 0}}) {
    next = RunViewer(sandbox_, Options(Then(kRightClick, {"choose " + file, "dump"}), {doc_}));
    ASSERT_EQ(next.dumps.size(), 1u) << next.errorText;
    EXPECT_EQ(next.dumps[0]["title"], "Nimbrel - " + file);
    EXPECT_EQ(FirstLine(next.dumps[0]), first);
  }
}

// A document named by a relative path is stored by its absolute path, made
// from the folder the viewer started in, a link kept as it was named; the
// next start from any other folder finds it.
TEST_F(Bookmarks, StoredPathsAreAbsolute) {
  const std::string folder = doc_.substr(0, doc_.rfind('/'));
  const std::string link = folder + "/link.txt";
  std::filesystem::create_symlink("notes.txt", link);
  const struct {
    std::string argument;
    std::string stored;
  } cases[] = {{"notes.txt", doc_}, {"./notes.txt", doc_}, {"link.txt", link}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    Sandbox sandbox;
    RunResult r = RunViewer(sandbox, Options(Then({"key Next"}, Then(kRightClick, {"choose Save Bookmark", "dump"})),
                                             {c.argument})
                                         .InFolder(folder));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 1u);
    const int line = FirstLine(r.dumps[0]);
    const std::string exported = ExportBookmarks(sandbox);
    EXPECT_NE(exported.find(Bookmark(c.stored, 9 * line)), std::string::npos) << exported;
    EXPECT_NE(exported.find(BookmarkKey("(default)", c.stored, "hex:" + HexBytes(9 * line))), std::string::npos)
        << exported;
    RunResult next = RunViewer(sandbox, Options({"dump"}).InFolder("/"));
    ASSERT_EQ(next.dumps.size(), 1u) << next.errorText;
    EXPECT_EQ(next.dumps[0]["title"], "Nimbrel - " + c.stored);
    EXPECT_EQ(FirstLine(next.dumps[0]), line);
    EXPECT_TRUE(MessageTexts(next.dumps[0]).empty());
  }
}

// Another program holds the registry's write lock (a copy importing, a
// backup tool) while the user scrolls, saves a bookmark and the settings.
// Scrolling never waits for it: the position is saved once the lock is let
// go. The saves the user asked for wait a moment, then say they failed.
TEST_F(Bookmarks, ABusyRegistryNeverFreezesTheWindowAndFailedSavesAreSaid) {
  Import(sandbox_, Settings("\"ScrollLines\"=dword:00000002\n"));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(sandbox_.Registry().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string before = ExportBookmarks(sandbox_);  // reading is not held up

  ViewerProcess viewer(sandbox_, Options({}, {doc_}));
  ASSERT_FALSE(viewer.Dump().is_null());
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) viewer.Send("key Next");
  for (int i = 0; i < 10; ++i) viewer.Send("wheel -120");
  viewer.Send("wait 1000");  // the save is tried again and again meanwhile
  const Json scrolled = viewer.Dump();
  ASSERT_FALSE(scrolled.is_null());
  // Each step waiting for the registry's 2 s would take half a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_GT(FirstLine(scrolled), 0);
  EXPECT_TRUE(MessageTexts(scrolled).empty());

  for (const auto& [commands, said] :
       {std::pair{Then(kRightClick, {"choose Save Bookmark"}), "Can't save the bookmark " + doc_ + ".\n"},
        std::pair{std::vector<std::string>{"menu Options / Save As Default"}, std::string("Can't save the settings.\n")}}) {
    for (const std::string& command : commands) viewer.Send(command);
    const Json box = viewer.Dump();
    const auto messages = MessageTexts(box);
    ASSERT_EQ(messages.size(), 1u) << box.dump();
    EXPECT_TRUE(StartsWith(messages[0], said + "Another program is writing the settings file")) << messages[0];
    viewer.Send("ok");
  }
  EXPECT_EQ(ExportBookmarks(sandbox_), before);

  // Let go: the position is saved at the next try, without a new scroll.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  viewer.Send("wait 300");
  ASSERT_FALSE(viewer.Dump().is_null());
  ASSERT_EQ(kill(viewer.Pid(), SIGKILL), 0);
  viewer.Finish();
  EXPECT_NE(ExportBookmarks(sandbox_).find(BookmarkKey("(default)", doc_, "hex:" + HexBytes(9 * FirstLine(scrolled)))),
            std::string::npos);
}

// The position saved on closing, when the registry cannot take it (another
// program holds its write lock past the close's wait, it is read-only): one
// line on standard error says so and why, no box; the program ends as
// usual. A save that succeeds says nothing.
TEST_F(Bookmarks, APositionNotSavedOnClosingIsToldOnStandardError) {
  const std::string notSaved = "nimbrel: the position in " + doc_ + " could not be saved: ";
  const struct {
    const char* name;
    const char* reason;  // empty: saved
    void (*make)(const std::string& registry, sqlite3** other);
  } cases[] = {
      {"busy", "Another program is writing the settings file",
       [](const std::string& registry, sqlite3** other) {
         ASSERT_EQ(sqlite3_open(registry.c_str(), other), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(*other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
       }},
      {"read-only", "The settings file is read-only",
       [](const std::string& registry, sqlite3**) { chmod(registry.c_str(), 0400); }},
      {"free", "", [](const std::string&, sqlite3**) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    Import(sandbox, Settings("\"ScrollLines\"=dword:00000002\n"));
    sqlite3* other = nullptr;
    c.make(sandbox.Registry(), &other);
    RunResult r = RunViewer(sandbox, Options({"key Next", "key Next", "dump"}, {doc_}));
    if (other != nullptr) {
      sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(other);
    }
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 1u);
    EXPECT_TRUE(MessageTexts(r.dumps[0]).empty());
    const std::string saved = BookmarkKey("(default)", doc_, "hex:" + HexBytes(9 * FirstLine(r.dumps[0])));
    if (*c.reason == '\0') {
      EXPECT_EQ(r.errorText.find(notSaved), std::string::npos) << r.errorText;
      EXPECT_NE(ExportBookmarks(sandbox).find(saved), std::string::npos);
      continue;
    }
    const std::size_t at = r.errorText.find(notSaved + c.reason);
    ASSERT_NE(at, std::string::npos) << r.errorText;
    EXPECT_EQ(r.errorText.find(notSaved, at + 1), std::string::npos) << "said once: " << r.errorText;
    const std::size_t end = r.errorText.find('\n', at);
    EXPECT_EQ(r.errorText.substr(end == std::string::npos ? r.errorText.size() - 1 : end - 1, 1), ".")
        << "one line, ending with the reason's full stop: " << r.errorText;
    chmod(sandbox.Registry().c_str(), 0600);
    EXPECT_EQ(ExportBookmarks(sandbox).find(saved), std::string::npos);
  }
}

// A registry that cannot be written (damaged, read-only): Save Bookmark and
// Save As Default say so, and the file is left as it was.
TEST_F(Bookmarks, SavesIntoARegistryThatCannotBeWrittenAreSaid) {
  const struct {
    const char* name;
    const char* reason;
    void (*make)(const std::string& registry);
  } cases[] = {
      {"damaged", "The settings file is damaged",
       [](const std::string& registry) {
         std::FILE* out = std::fopen(registry.c_str(), "w");
         std::fputs("not a database at all, but long enough to be looked at", out);
         std::fclose(out);
       }},
      {"read-only", "The settings file is read-only",
       [](const std::string& registry) { chmod(registry.c_str(), 0400); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    Import(sandbox, Settings("\"ScrollLines\"=dword:00000002\n"));
    c.make(sandbox.Registry());
    const std::string bytes = ReadFileBytes(sandbox.Registry());
    RunResult r = RunViewer(sandbox, Options(Then(kRightClick, {"choose Save Bookmark", "dump", "ok",
                                                                "menu Options / Save As Default", "dump", "ok"}),
                                             {doc_}));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 2u);
    const auto bookmark = MessageTexts(r.dumps[0]);
    const auto settings = MessageTexts(r.dumps[1]);
    ASSERT_EQ(bookmark.size(), 1u);
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_TRUE(StartsWith(bookmark[0], "Can't save the bookmark " + doc_ + ".\n" + c.reason)) << bookmark[0];
    EXPECT_TRUE(StartsWith(settings[0], std::string("Can't save the settings.\n") + c.reason)) << settings[0];
    EXPECT_EQ(ReadFileBytes(sandbox.Registry()), bytes);
    chmod(sandbox.Registry().c_str(), 0600);
  }
}

}  // namespace
}  // namespace viewer_test
