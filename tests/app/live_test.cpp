// A document that changes while the viewer shows it: growth with and
// without following, pausing and resuming, truncation, replacement, Reload,
// and a search and a selection over a file that changes. Each case drives
// the built viewer headless with its script on a pipe: the test changes
// the file, lets the virtual clock run (`wait`: the watch is served and
// the repaint limit's timer fires there), then dumps. After every change,
// no row shown may be text that is not in the open file at that moment.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/support/shell_command.h"

namespace viewer_test {
namespace {

// Appends bytes to the file at path, as a writer of a log does.
void AppendTo(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// The document on disk and what the open file holds now.
class LiveDocument {
 public:
  LiveDocument(const Sandbox& sandbox, const std::string& text)
      : sandbox_(sandbox), path_(sandbox.WriteFile("live.log", text)), content_(text) {}

  const std::string& Path() const { return path_; }
  const std::string& Content() const { return content_; }

  void Append(const std::string& bytes) {
    AppendTo(path_, bytes);
    content_ += bytes;
  }
  void Truncate(std::size_t size) {
    ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(size)), 0);
    content_.resize(size);
  }
  // The path made to name a new file: removed and written again, or a file
  // written beside it moved over it.
  void Recreate(const std::string& text) {
    ASSERT_EQ(::unlink(path_.c_str()), 0);
    sandbox_.WriteFile("live.log", text);
    newContent_ = text;
  }
  void MoveOver(const std::string& text) {
    const std::string next = sandbox_.WriteFile("live.log.next", text);
    ASSERT_EQ(std::rename(next.c_str(), path_.c_str()), 0);
    newContent_ = text;
  }
  void Remove() { ASSERT_EQ(::unlink(path_.c_str()), 0); }
  void Create(const std::string& text) {
    sandbox_.WriteFile("live.log", text);
    newContent_ = text;
  }
  // The viewer opened the new file: it is the one shown from now on.
  void Switched() { content_ = newContent_; }

 private:
  const Sandbox& sandbox_;
  std::string path_;
  std::string content_;
  std::string newContent_;
};

// The dump shows the open file as it is: its size, and rows that are its text.
void ExpectShowsFile(const Json& d, const std::string& content) {
  ASSERT_TRUE(d.contains("file")) << d.dump();
  EXPECT_EQ(d["file"]["size"].get<std::size_t>(), content.size());
  for (const std::string& row : RowTexts(d)) {
    EXPECT_NE(content.find(row), std::string::npos) << "a row not in the file: \"" << row << "\"";
  }
}

std::string LastRow(const Json& d) {
  const std::vector<std::string> rows = RowTexts(d);
  return rows.empty() ? std::string() : rows.back();
}

std::string Notice(const Json& d) { return d["file"]["notice"].is_null() ? "" : d["file"]["notice"].get<std::string>(); }

// Following, with word wrap and without: each new last line shows after a
// wait, the repaint limit holds a second change back until 100 ms after
// the last, a long line shows its end (wrapped) or its start (cut).
TEST(LiveFile, FollowingShowsEachNewLastLineWithinTheRepaintLimit) {
  for (const bool wrap : {true, false}) {
    SCOPED_TRACE(wrap ? "word wrap" : "no word wrap");
    Sandbox sandbox;
    SeedWordWrap(sandbox, wrap);
    LiveDocument doc(sandbox, NumberedLines(200));
    ViewerProcess viewer(sandbox, Options({}, {"-f", doc.Path()}));
    Json d = viewer.Dump();
    EXPECT_EQ(d["file"]["follow"], "on");
    EXPECT_EQ(d["checks"][std::to_string(40030)], true) << "File > Follow is checked";
    EXPECT_EQ(LastRow(d), "line 199");

    doc.Append("new 1\n");
    viewer.Send("wait 100");
    d = viewer.Dump();
    EXPECT_EQ(LastRow(d), "new 1");
    ExpectShowsFile(d, doc.Content());

    // Right after a change has been shown, the next waits for the limit.
    doc.Append("new 2\n");
    viewer.Send("wait 100");
    EXPECT_EQ(LastRow(viewer.Dump()), "new 2");
    doc.Append("new 3\n");
    viewer.Send("wait 10");
    d = viewer.Dump();
    EXPECT_EQ(LastRow(d), "new 2") << "a second change within 100 ms waits";
    viewer.Send("wait 100");
    d = viewer.Dump();
    EXPECT_EQ(LastRow(d), "new 3");
    ExpectShowsFile(d, doc.Content());

    const std::string longLine = "long " + std::string(300, 'x') + " END";
    doc.Append(longLine + "\n");
    viewer.Send("wait 100");
    d = viewer.Dump();
    auto expectLongLineLast = [&](const Json& shown) {
      if (wrap) {
        EXPECT_NE(LastRow(shown).find("END"), std::string::npos) << LastRow(shown);
      } else {
        EXPECT_EQ(LastRow(shown).rfind("long xxx", 0), 0u) << LastRow(shown);
      }
    };
    expectLongLineLast(d);
    ExpectShowsFile(d, doc.Content());

    // A panel opened above the text makes the text area smaller: the end
    // stays in view.
    viewer.Send("menu Options / Edit Options");
    d = viewer.Dump();
    EXPECT_GT(d["rows"][0]["y"].get<int>(), 10) << "the options panel is open";
    expectLongLineLast(d);
    EXPECT_EQ(d["file"]["follow"], "on");
    RunResult r = viewer.Finish();
    EXPECT_EQ(r.exitStatus, 0) << r.errorText;
  }
}

// Without following the view stays where it is while the file grows; End
// then shows the new end, and the scroll range covers it.
TEST(LiveFile, WithoutFollowingTheViewStaysAndEndShowsTheNewEnd) {
  Sandbox sandbox;
  LiveDocument doc(sandbox, NumberedLines(200));
  ViewerProcess viewer(sandbox, Options({"key Next"}, {doc.Path()}));
  const Json before = viewer.Dump();
  EXPECT_EQ(before["file"]["follow"], "off");
  doc.Append(NumberedLines(50, "more "));
  viewer.Send("wait 200");
  const Json grown = viewer.Dump();
  EXPECT_EQ(RowTexts(grown), RowTexts(before));
  EXPECT_EQ(grown["file"]["size"].get<std::size_t>(), doc.Content().size());
  EXPECT_GT(MainWindowOf(grown)["vscroll"]["max"].get<int>(), MainWindowOf(before)["vscroll"]["max"].get<int>());
  viewer.Send("key End");
  const Json end = viewer.Dump();
  EXPECT_EQ(LastRow(end), "more 049");
  ExpectShowsFile(end, doc.Content());
  RunResult r = viewer.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
}

// A move up pauses following (the notice line says so) and the view stays
// while the file grows; End resumes it at the new end. Follow toggles from
// the menu.
TEST(LiveFile, AMoveUpPausesFollowingAndEndResumesIt) {
  Sandbox sandbox;
  LiveDocument doc(sandbox, NumberedLines(200));
  ViewerProcess viewer(sandbox, Options({"menu File / Follow"}, {doc.Path()}));
  Json d = viewer.Dump();
  EXPECT_EQ(d["file"]["follow"], "on");
  EXPECT_EQ(LastRow(d), "line 199");
  viewer.Send("key Prior");
  const Json paused = viewer.Dump();
  EXPECT_EQ(paused["file"]["follow"], "paused");
  EXPECT_EQ(Notice(paused), "Following paused (End resumes)");
  EXPECT_NE(FindWindowOfClass(paused, "NIMBREL_NOTICE"), nullptr) << "the notice line is shown";

  doc.Append("new 1\nnew 2\n");
  viewer.Send("wait 200");
  d = viewer.Dump();
  EXPECT_EQ(RowTexts(d), RowTexts(paused)) << "a paused view stays";
  viewer.Send("key End");
  d = viewer.Dump();
  EXPECT_EQ(d["file"]["follow"], "on");
  EXPECT_TRUE(d["file"]["notice"].is_null());
  EXPECT_EQ(LastRow(d), "new 2");
  doc.Append("new 3\n");
  viewer.Send("wait 200");
  d = viewer.Dump();
  EXPECT_EQ(LastRow(d), "new 3");

  viewer.Send("key ctrl+T");
  d = viewer.Dump();
  EXPECT_EQ(d["file"]["follow"], "off");
  EXPECT_EQ(d["checks"][std::to_string(40030)], false);
  viewer.Send("key Prior");
  const Json up = viewer.Dump();
  doc.Append("new 4\n");
  viewer.Send("wait 200");
  EXPECT_EQ(RowTexts(viewer.Dump()), RowTexts(up)) << "following is off";
  RunResult r = viewer.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
}

// Truncation to a size above the top keeps the top; below it, the last
// page is shown; to nothing, no row at all, and lines written afterwards
// appear while following. A notice says so for a few seconds.
TEST(LiveFile, TruncationNeverShowsBytesThatAreGone) {
  struct Case {
    const char* what;
    std::size_t keepLines;  // lines the truncation keeps
    bool topStays;
  } cases[] = {{"above the top", 150, true}, {"below the top", 30, false}, {"to nothing", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sandbox;
    LiveDocument doc(sandbox, NumberedLines(200));
    ViewerProcess viewer(sandbox, Options({"key Next", "key Next", "key Next"}, {doc.Path()}));
    viewer.Dump();
    doc.Truncate(c.keepLines * 9);  // "line NNN\n"
    // A key at once, before the clock has moved for the repaint limit: the
    // paint it causes reads the size first.
    viewer.Send("key Prior");
    const Json before = viewer.Dump();
    ExpectShowsFile(before, doc.Content());
    viewer.Send("wait 100");
    const Json after = viewer.Dump();
    ExpectShowsFile(after, doc.Content());
    EXPECT_EQ(Notice(after), "File truncated");
    if (c.topStays) {
      EXPECT_EQ(RowTexts(after).front(), RowTexts(before).front());
    } else if (c.keepLines > 0) {
      EXPECT_EQ(LastRow(after), NumberedLine(static_cast<int>(c.keepLines) - 1));
    } else {
      EXPECT_TRUE(RowTexts(after).empty());
      EXPECT_FALSE(MainWindowOf(after)["vscroll"]["shown"].get<bool>());
    }
    viewer.Send("key End");
    viewer.Send("key Home");
    ExpectShowsFile(viewer.Dump(), doc.Content());
    viewer.Send("wait 5000");
    EXPECT_TRUE(viewer.Dump()["file"]["notice"].is_null()) << "the notice goes after a few seconds";

    viewer.Send("key ctrl+T");
    doc.Append("after 1\n");
    viewer.Send("wait 100");
    const Json grown = viewer.Dump();
    EXPECT_EQ(LastRow(grown), "after 1");
    ExpectShowsFile(grown, doc.Content());
    RunResult r = viewer.Finish();
    EXPECT_EQ(r.exitStatus, 0) << r.errorText;
  }
}

// The path made to name a new file, by removing and writing it again or by
// moving another over it: following switches to the new file and says so;
// without following the old file stays shown, the notice offers Reload,
// and F5 opens the new one.
TEST(LiveFile, ReplacementSwitchesWhileFollowingAndOffersReloadOtherwise) {
  struct Case {
    const char* what;
    bool follow;
    bool moveOver;
  } cases[] = {{"recreated, following", true, false},
               {"moved over, following", true, true},
               {"recreated, not following", false, false},
               {"moved over, not following", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sandbox;
    LiveDocument doc(sandbox, NumberedLines(100, "old "));
    std::vector<std::string> args = {doc.Path()};
    if (c.follow) args.insert(args.begin(), "-f");
    ViewerProcess viewer(sandbox, Options({}, args));
    const Json before = viewer.Dump();
    const std::string fresh = NumberedLines(5, "fresh ");
    if (c.moveOver) {
      doc.MoveOver(fresh);
    } else {
      doc.Recreate(fresh);
    }
    viewer.Send("wait 100");
    Json d = viewer.Dump();
    if (c.follow) {
      doc.Switched();
      EXPECT_EQ(RowTexts(d).front(), "fresh 000") << "the new file from its start";
      EXPECT_EQ(LastRow(d), "fresh 004");
      EXPECT_EQ(Notice(d), "File replaced: following the new one");
      ExpectShowsFile(d, doc.Content());
      doc.Append("fresh more\n");
      viewer.Send("wait 100");
      d = viewer.Dump();
      EXPECT_EQ(LastRow(d), "fresh more") << "the new file is followed";
    } else {
      // The notice line takes the last rows' place; the text stays.
      ASSERT_FALSE(RowTexts(d).empty());
      EXPECT_EQ(RowTexts(d).front(), RowTexts(before).front());
      EXPECT_EQ(Notice(d), "File replaced: Reload (F5) opens it");
      ExpectShowsFile(d, doc.Content());
      viewer.Send("key 0x74");  // F5
      d = viewer.Dump();
      doc.Switched();
      EXPECT_EQ(RowTexts(d).front(), "fresh 000");
      EXPECT_TRUE(d["file"]["notice"].is_null());
    }
    ExpectShowsFile(d, doc.Content());
    RunResult r = viewer.Finish();
    EXPECT_EQ(r.exitStatus, 0) << r.errorText;
  }
}

// A followed file removed: the notice says so, the last text read stays,
// and a new file under the name is followed from its start, even while it
// is still empty.
TEST(LiveFile, AFollowedFileRemovedIsFollowedAgainWhenItComesBack) {
  Sandbox sandbox;
  LiveDocument doc(sandbox, NumberedLines(20, "old "));
  ViewerProcess viewer(sandbox, Options({}, {"-f", doc.Path()}));
  const Json before = viewer.Dump();
  doc.Remove();
  viewer.Send("wait 100");
  Json d = viewer.Dump();
  EXPECT_EQ(Notice(d), "File removed: waiting for a new one");
  ASSERT_FALSE(RowTexts(d).empty());
  EXPECT_EQ(RowTexts(d).back(), RowTexts(before).back()) << "the last text read stays at the end";
  doc.Create("");
  viewer.Send("wait 100");
  d = viewer.Dump();
  doc.Switched();
  EXPECT_TRUE(RowTexts(d).empty());
  ExpectShowsFile(d, doc.Content());
  doc.Append("first\n");
  viewer.Send("wait 100");
  d = viewer.Dump();
  EXPECT_EQ(LastRow(d), "first");
  ExpectShowsFile(d, doc.Content());
  RunResult r = viewer.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
}

// Reload opens the path again at the same place, the last page when the
// file is shorter now.
TEST(LiveFile, ReloadKeepsThePlaceClampedToTheNewEnd) {
  Sandbox sandbox;
  LiveDocument doc(sandbox, NumberedLines(300));
  ViewerProcess viewer(sandbox, Options({"key Next", "key Next"}, {doc.Path()}));
  const Json before = viewer.Dump();
  viewer.Send("menu File / Reload");
  Json d = viewer.Dump();
  EXPECT_EQ(RowTexts(d), RowTexts(before));
  doc.MoveOver(NumberedLines(10));
  viewer.Send("key 0x74");
  d = viewer.Dump();
  doc.Switched();
  EXPECT_EQ(LastRow(d), "line 009");
  ExpectShowsFile(d, doc.Content());
  RunResult r = viewer.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
}

// A file that grows one byte at a time across the edge of its first block,
// followed: after every byte the last row is the file's last line so far.
TEST(LiveFile, OneByteAtATimeAcrossABlockEdge) {
  Sandbox sandbox;
  std::string text = NumberedLines(6500);  // 58500 bytes
  text += std::string(65530 - text.size() - 1, 'p') + "\n";
  LiveDocument doc(sandbox, text);
  ViewerProcess viewer(sandbox, Options({}, {"-f", doc.Path()}));
  std::string line;
  for (int i = 0; i < 12; ++i) {
    const char byte = i % 4 == 3 ? '\n' : static_cast<char>('a' + i);
    doc.Append(std::string(1, byte));
    line = byte == '\n' ? std::string() : line + byte;
    viewer.Send("wait 100");
    const Json d = viewer.Dump();
    ExpectShowsFile(d, doc.Content());
    if (!line.empty()) {
      EXPECT_EQ(LastRow(d), line) << "after byte " << i;
    }
  }
  RunResult r = viewer.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
}

// A search going on when the file grows goes on: the bytes it covers are
// as they were, and what it finds there holds. When the file shrinks it
// ends cleanly: cancelled, with no match from the old file. A selection
// stays while the file grows and is clamped when it shrinks into it.
TEST(LiveFile, ASearchGoesOnWhenTheFileGrowsAndEndsWhenItShrinks) {
  Sandbox sandbox;
  // Most of it a hole: the search needs many slices.
  const std::uint64_t size = std::uint64_t{1} << 32;
  const std::string path = sandbox.MakeSparseFile("live.log", size, NumberedLines(100), "\nthe needle\n");
  ViewerProcess viewer(sandbox, Options({"key ctrl+F", "type needle", "key Return"}, {path}));
  Json d = viewer.Dump();
  ASSERT_NE(d["find"]["status"].get<std::string>().find("Searching"), std::string::npos) << d["find"].dump();
  AppendTo(path, "grown\n");
  // The growth is taken in within the repaint limit; the search goes on to
  // the needle.
  viewer.Send("wait 200");
  EXPECT_EQ(viewer.Dump()["file"]["size"].get<std::uint64_t>(), size + 6);
  viewer.Send("wait 60000");
  d = viewer.Dump();
  EXPECT_EQ(d["find"]["status"].get<std::string>().rfind("Found", 0), 0u) << d["find"].dump();
  ASSERT_TRUE(d["find"]["match"].is_array()) << d["find"].dump();
  EXPECT_EQ(d["find"]["match"][0].get<std::uint64_t>(), size - 7);

  // Again, and the file cut short while it runs.
  viewer.Send("key Return");
  ASSERT_NE(viewer.Dump()["find"]["status"].get<std::string>().find("Searching"), std::string::npos);
  ASSERT_EQ(::truncate(path.c_str(), 900), 0);
  viewer.Send("wait 100");
  d = viewer.Dump();
  EXPECT_EQ(d["find"]["status"], "Cancelled");
  EXPECT_TRUE(d["find"]["match"].is_null()) << d["find"].dump();
  EXPECT_EQ(d["file"]["size"], 900);
  viewer.Send("key Escape");
  viewer.Send("key Escape");

  // A selection from the top over the first rows.
  const Json shown = viewer.Dump();
  const Origin o = ClientOrigin(shown);
  const int h = FontHeight(shown);
  viewer.Send("down " + std::to_string(o.x + 1) + " " + std::to_string(o.y + 2));
  viewer.Send("move " + std::to_string(o.x + 40) + " " + std::to_string(o.y + 5 * h));
  viewer.Send("up " + std::to_string(o.x + 40) + " " + std::to_string(o.y + 5 * h));
  const Json selected = viewer.Dump();
  ASSERT_FALSE(selected["selection"].is_null());
  const std::int64_t start = selected["selection"][0].get<std::int64_t>();
  const std::int64_t end = selected["selection"][1].get<std::int64_t>();
  ASSERT_LT(start, end);
  AppendTo(path, "more\n");
  viewer.Send("wait 100");
  d = viewer.Dump();
  EXPECT_EQ(d["selection"], selected["selection"]) << "growth keeps the selection";
  const std::int64_t inside = (start + end) / 2;
  ASSERT_EQ(::truncate(path.c_str(), inside), 0);
  viewer.Send("wait 100");
  d = viewer.Dump();
  ASSERT_FALSE(d["selection"].is_null());
  EXPECT_EQ(d["selection"][0].get<std::int64_t>(), start);
  EXPECT_EQ(d["selection"][1].get<std::int64_t>(), inside) << "clamped to the new end";
  ASSERT_EQ(::truncate(path.c_str(), start), 0);
  viewer.Send("wait 100");
  EXPECT_TRUE(viewer.Dump()["selection"].is_null()) << "nothing of it is left";
  RunResult r = viewer.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
}

// A followed file that grows past 2^31 bytes: the scroll bar's scale grows
// with it (its range stays within 32 bits) and the new end is shown.
TEST(LiveFile, GrowthPastTwoGigabytesKeepsTheScrollRangeInBounds) {
  Sandbox sandbox;
  const std::uint64_t size = (std::uint64_t{1} << 31) - 100;
  const std::string path = sandbox.MakeSparseFile("big.log", size, NumberedLines(10), "\nbefore the edge\n");
  ViewerProcess viewer(sandbox, Options({}, {"-f", path}));
  EXPECT_EQ(LastRow(viewer.Dump()), "before the edge");
  const std::string more = NumberedLines(30, "past the edge ");
  AppendTo(path, more);
  viewer.Send("wait 100");
  const Json d = viewer.Dump();
  EXPECT_EQ(LastRow(d), "past the edge 029");
  EXPECT_EQ(d["file"]["size"].get<std::uint64_t>(), size + more.size());
  const Json& bar = MainWindowOf(d)["vscroll"];
  EXPECT_LE(bar["max"].get<std::int64_t>(), std::int64_t{1} << 31);
  EXPECT_EQ(bar["pos"], bar["max"]) << "the thumb at the end";
  RunResult r = viewer.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
}

// `nimbrel -f FILE` while a copy runs: the running copy opens the file and
// follows it.
TEST(LiveFile, ASecondCopyHandsItsDocumentToBeFollowed) {
  Sandbox sandbox;
  const std::string first = sandbox.WriteFile("first.log", NumberedLines(50, "first "));
  LiveDocument doc(sandbox, NumberedLines(200));
  ViewerProcess viewer(sandbox, Options({}, {first}));
  ASSERT_EQ(viewer.Dump()["file"]["follow"], "off");
  RunResult second = RunViewer(sandbox, Options({"dump"}, {"-f", doc.Path()}));
  EXPECT_EQ(second.exitStatus, kExitStatusMinusOne) << second.errorText;
  // The document reaches the first copy over its socket, served while it
  // waits: a few dumps give it the chance.
  Json d;
  for (int i = 0; i < 50; ++i) {
    d = viewer.Dump();
    if (d.is_null() || d["title"] == "Nimbrel - " + doc.Path()) break;
  }
  ASSERT_FALSE(d.is_null());
  EXPECT_EQ(d["title"], "Nimbrel - " + doc.Path());
  EXPECT_EQ(d["file"]["follow"], "on");
  EXPECT_EQ(LastRow(d), "line 199");
  doc.Append("handed 1\n");
  viewer.Send("wait 100");
  EXPECT_EQ(LastRow(viewer.Dump()), "handed 1");
  RunResult r = viewer.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
}

// `-f` with a log that is empty as yet (just made or rotated) opens it and
// shows its lines as they are written, started by itself or handed to a
// running copy. A file that cannot be opened gets its box, and the
// document shown instead is not followed.
TEST(LiveFile, FollowOpensAnEmptyFileAndFollowsNoOtherOneInPlaceOfAMissingOne) {
  Sandbox sandbox;
  const std::string first = sandbox.WriteFile("first.log", NumberedLines(50, "first "));
  for (bool handed : {false, true}) {
    SCOPED_TRACE(handed ? "handed to a running copy" : "started with it");
    const std::string path = sandbox.WriteFile(handed ? "handed.log" : "new.log", "");
    std::optional<ViewerProcess> viewer;
    if (handed) {
      viewer.emplace(sandbox, Options({}, {first}));
      ASSERT_FALSE(viewer->Dump().is_null());  // up and running before the second starts
      RunResult second = RunViewer(sandbox, Options({"dump"}, {"-f", path}));
      EXPECT_EQ(second.exitStatus, kExitStatusMinusOne) << second.errorText;
    } else {
      viewer.emplace(sandbox, Options({}, {"-f", path}));
    }
    Json d;
    for (int i = 0; i < 50; ++i) {
      d = viewer->Dump();
      if (d.is_null() || d["title"] == "Nimbrel - " + path) break;
    }
    ASSERT_FALSE(d.is_null());
    EXPECT_EQ(d["title"], "Nimbrel - " + path);
    EXPECT_TRUE(MessageTexts(d).empty()) << d["messages"].dump();
    EXPECT_EQ(d["file"]["size"], 0);
    EXPECT_EQ(d["file"]["follow"], "on");
    EXPECT_TRUE(RowTexts(d).empty());
    AppendTo(path, "written 1\nwritten 2\n");
    viewer->Send("wait 100");
    d = viewer->Dump();
    EXPECT_EQ(d["file"]["size"], 20);
    EXPECT_EQ(RowTexts(d), (std::vector<std::string>{"written 1", "written 2"}));
    RunResult r = viewer->Finish();
    EXPECT_EQ(r.exitStatus, 0) << r.errorText;
  }
  // Missing: the box, then the last file read, shown but not followed.
  const std::string missing = sandbox.PathOf("missing.log");
  RunResult r = RunViewer(sandbox, Options({"ok", "dump"}, {"-f", missing}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  EXPECT_NE(r.errorText.find("Can't open file " + missing + "."), std::string::npos) << r.errorText;
  EXPECT_EQ(r.dumps[0]["file"]["follow"], "off");
}

}  // namespace
}  // namespace viewer_test
