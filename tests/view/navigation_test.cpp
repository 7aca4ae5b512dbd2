// The whole program in the headless display, moved as a user moves it: the
// keys, the wheel, and the scroll bar at the right edge of the main window
// (its arrows, its page areas, its thumb dragged with the stylus), checked
// against the rows the paint drew and the bar's range and position.
//
// The documents are numbered lines short enough never to wrap, so each row
// is one text line whatever the test font measures; the number of rows comes
// from the first dump.
#include <filesystem>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

constexpr int kBarWidth = 13;  // the bar's width; its arrows are as tall

// Where to press on the main window's scroll bar, in screen coordinates.
struct Bar {
  int x = 0;       // the middle of the bar
  int top = 0;     // the window's top edge
  int bottom = 0;  // the window's bottom edge

  explicit Bar(const Json& dump) {
    const Json& rect = MainWindowOf(dump)["rect"];
    x = rect[2].get<int>() - kBarWidth / 2 - 1;
    top = rect[1].get<int>();
    bottom = rect[3].get<int>();
  }
  std::vector<std::string> Tap(int y) const {
    return {"down " + std::to_string(x) + " " + std::to_string(y), "up " + std::to_string(x) + " " + std::to_string(y)};
  }
  std::vector<std::string> UpArrow() const { return Tap(top + kBarWidth / 2); }
  std::vector<std::string> DownArrow() const { return Tap(bottom - kBarWidth / 2 - 1); }
  // The thumb of a bar whose position is 0 lies right under the up arrow.
  std::vector<std::string> DragThumbFromTop(int toY) const {
    const int from = top + kBarWidth + kBarWidth / 2;
    return {"down " + std::to_string(x) + " " + std::to_string(from),
            "move " + std::to_string(x) + " " + std::to_string((from + toY) / 2),
            "move " + std::to_string(x) + " " + std::to_string(toY),
            "up " + std::to_string(x) + " " + std::to_string(toY)};
  }
};

const Json& VScroll(const Json& dump) { return MainWindowOf(dump)["vscroll"]; }

std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A run of the document on the command line from its top: every run saves
// the remembered position on its way out, and the next run of the same
// document would start there, so each run starts from an empty registry.
RunResult RunFromTop(const Sandbox& sandbox, const RunOptions& options) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(sandbox.Registry() + suffix);
  return RunViewer(sandbox, options);
}

// The first dump of a run on doc, to learn the rows and the bar's place.
Json FirstDump(const Sandbox& sandbox, const std::string& doc) {
  RunResult r = RunFromTop(sandbox, Options({"dump"}, {doc}));
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
  return r.dumps.empty() ? Json::object() : r.dumps[0];
}

TEST(Navigation, KeysPageKeepingTwoLinesAndGoToBothEnds) {
  Sandbox sandbox;
  const std::string doc = sandbox.WriteFile("lines.txt", NumberedLines(300));
  const Json first = FirstDump(sandbox, doc);
  const std::vector<std::string> rows = RowTexts(first);
  const int n = static_cast<int>(rows.size());
  ASSERT_GE(n, 4);
  ASSERT_EQ(rows[0], NumberedLine(0));
  // The default scroll mode pages with Down, Up and Enter too.
  const struct {
    const char* keys;
    int firstRow;  // the line shown in the first row afterwards
  } cases[] = {
      {"Next", n - 2},        {"Space", n - 2},         {"Down", n - 2},     {"Return", n - 2},
      {"Next Next", 2 * (n - 2)}, {"Next Prior", 0},    {"Next Up", 0},      {"Next Next Prior", n - 2},
      {"Prior", 0},           {"Up", 0},                {"Next Home", 0},    {"Home", 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> script;
    std::string keys = c.keys;
    for (std::size_t at = 0; at < keys.size();) {
      const std::size_t space = keys.find(' ', at);
      script.push_back("key " + keys.substr(at, space - at));
      at = space == std::string::npos ? keys.size() : space + 1;
    }
    script.push_back("dump");
    RunResult r = RunFromTop(sandbox, Options(script, {doc}));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 1u);
    const std::vector<std::string> after = RowTexts(r.dumps[0]);
    ASSERT_FALSE(after.empty()) << c.keys;
    EXPECT_EQ(after[0], NumberedLine(c.firstRow)) << c.keys;
    EXPECT_EQ(VScroll(r.dumps[0])["pos"].get<int>(), 9 * c.firstRow) << c.keys;
  }

  // End shows the last line (word wrap, the default, counts the final break
  // as a row of its own), with the thumb at the bottom.
  RunResult r = RunFromTop(sandbox, Options({"key End", "dump", "key Next", "dump", "key Down", "dump"}, {doc}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 3u);
  for (const Json& d : r.dumps) {
    const std::vector<std::string> after = RowTexts(d);
    ASSERT_EQ(static_cast<int>(after.size()), n - 1);
    EXPECT_EQ(after.back(), NumberedLine(299));
    EXPECT_EQ(after.front(), NumberedLine(299 - (n - 2)));
    EXPECT_EQ(VScroll(d)["pos"], VScroll(d)["max"]) << "the thumb is not at the bottom at the end";
    EXPECT_EQ(VScroll(d)["max"].get<int>(), 300 * 9);
  }
}

TEST(Navigation, TheWheelMovesOneLineANotch) {
  Sandbox sandbox;
  const std::string doc = sandbox.WriteFile("lines.txt", NumberedLines(300));
  RunResult r = RunFromTop(sandbox, Options({"wheel -120", "dump", "wheel -360", "dump", "wheel 120", "dump",
                                            "wheel 120", "wheel 120", "dump"},
                                           {doc}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 4u);
  // A message moves one line whatever its amount; -360 is one message.
  const int expected[] = {1, 2, 1, 0};
  for (std::size_t i = 0; i < r.dumps.size(); ++i) {
    ASSERT_FALSE(RowTexts(r.dumps[i]).empty());
    EXPECT_EQ(RowTexts(r.dumps[i])[0], NumberedLine(expected[i])) << "dump " << i;
  }
}

TEST(Navigation, TheScrollBarArrowsPageAreasAndThumbMoveTheView) {
  Sandbox sandbox;
  const std::string doc = sandbox.WriteFile("lines.txt", NumberedLines(300));
  const Json first = FirstDump(sandbox, doc);
  ASSERT_TRUE(VScroll(first)["shown"].get<bool>());
  EXPECT_EQ(VScroll(first)["min"], 0);
  EXPECT_EQ(VScroll(first)["max"], 2700);
  const int n = static_cast<int>(RowTexts(first).size());
  const Bar bar(first);
  const int middle = (bar.top + bar.bottom) / 2;

  std::vector<std::string> script = Then(bar.DownArrow(), {"dump"});
  script = Then(script, Then(bar.DownArrow(), {"dump"}));
  script = Then(script, Then(bar.UpArrow(), {"dump"}));
  script = Then(script, Then(bar.Tap(middle), {"dump"}));  // below the thumb: a page down
  RunResult r = RunFromTop(sandbox, Options(script, {doc}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 4u);
  const int firstRows[] = {1, 2, 1, 1 + n - 2};
  for (std::size_t i = 0; i < r.dumps.size(); ++i) {
    EXPECT_EQ(RowTexts(r.dumps[i]).at(0), NumberedLine(firstRows[i])) << "dump " << i;
    EXPECT_EQ(VScroll(r.dumps[i])["pos"].get<int>(), 9 * firstRows[i]) << "dump " << i;
  }

  // The thumb dragged to the bottom shows the end; to the middle, the text
  // line above the one that holds the position.
  r = RunFromTop(sandbox, Options(Then(bar.DragThumbFromTop(bar.bottom - 1), {"dump"}), {doc}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  EXPECT_EQ(RowTexts(r.dumps[0]).back(), NumberedLine(299));
  EXPECT_EQ(VScroll(r.dumps[0])["pos"], VScroll(r.dumps[0])["max"]);

  r = RunFromTop(sandbox, Options(Then(bar.DragThumbFromTop(middle), {"dump"}), {doc}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  const std::string top = RowTexts(r.dumps[0]).at(0);
  const int line = std::stoi(top.substr(5));
  EXPECT_GT(line, 130) << top;
  EXPECT_LT(line, 170) << top;
  EXPECT_EQ(VScroll(r.dumps[0])["pos"].get<int>(), 9 * line);
}

TEST(Navigation, TheThumbReachesTheEndOfFilesOf2To31BytesAndMore) {
  Sandbox sandbox;
  const std::string head = NumberedLines(100, "head ");
  const std::string tail = NumberedLines(100, "tail ");
  for (const std::uint64_t size : {std::uint64_t{1} << 31, (std::uint64_t{1} << 31) + 1, std::uint64_t{5} << 30}) {
    const std::string doc = sandbox.MakeSparseFile("big.txt", size, head, tail);
    const Json first = FirstDump(sandbox, doc);
    ASSERT_EQ(RowTexts(first).at(0), NumberedLine(0, "head ")) << size;
    const Bar bar(first);
    const std::uint64_t scale = size > (std::uint64_t{1} << 31) ? size >> 30 : 1;
    EXPECT_EQ(VScroll(first)["max"].get<std::int64_t>(), static_cast<std::int64_t>(size / scale)) << size;

    RunResult r = RunFromTop(sandbox, Options(Then(bar.DragThumbFromTop(bar.bottom - 1),
                                                  {"dump", "key Prior", "dump", "key Home", "dump"}),
                                             {doc}));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 3u) << size;
    EXPECT_TRUE(MessageTexts(r.dumps[0]).empty()) << size;
    EXPECT_EQ(RowTexts(r.dumps[0]).back(), NumberedLine(99, "tail ")) << size;
    EXPECT_EQ(VScroll(r.dumps[0])["pos"], VScroll(r.dumps[0])["max"]) << size;
    const std::vector<std::string> up = RowTexts(r.dumps[1]);
    ASSERT_FALSE(up.empty());
    EXPECT_EQ(up[0].substr(0, 5), "tail ") << "a page up from the end stays in the tail";
    EXPECT_EQ(RowTexts(r.dumps[2]).at(0), NumberedLine(0, "head ")) << size;
  }
}

// Text lines of about three display lines each at the default window:
// "line NNN" and words up to 95 bytes.
std::string ThreeRowLines(int count) {
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string line = NumberedLine(i);
    for (int w = i; line.size() < 95; ++w) line += std::string(" ") + kWords[w % 8];
    text += line + "\n";
  }
  return text;
}

// The numbers of the text lines whose first display line a dump shows.
std::set<int> LinesStartedIn(const Json& dump) {
  std::set<int> numbers;
  for (const std::string& row : RowTexts(dump)) {
    if (row.rfind("line ", 0) == 0) numbers.insert(std::stoi(row.substr(5, 3)));
  }
  return numbers;
}

TEST(Navigation, WithWrapPageUpFromTheEndAndPageDownFromTheTopShowEveryTextLine) {
  Sandbox sandbox;
  const std::string doc = sandbox.WriteFile("three.txt", ThreeRowLines(200));
  const Json first = FirstDump(sandbox, doc);
  const std::vector<std::string> rows = RowTexts(first);
  ASSERT_GE(rows.size(), 7u);
  ASSERT_EQ(rows[0].substr(0, 8), NumberedLine(0));
  ASSERT_EQ(rows[3].substr(0, 8), NumberedLine(1)) << "the lines must wrap to three rows";
  const int pages = 2 * 200 * 3 / static_cast<int>(rows.size()) + 4;

  // End, then Page Up until the top; Home, then Page Down until the end.
  for (const bool up : {true, false}) {
    std::vector<std::string> script = {up ? "key End" : "key Home", "dump"};
    for (int i = 0; i < pages; ++i) {
      script.push_back(up ? "key Prior" : "key Next");
      script.push_back("dump");
    }
    RunResult r = RunFromTop(sandbox, Options(script, {doc}));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), static_cast<std::size_t>(pages + 1));
    std::set<int> seen;
    for (const Json& d : r.dumps) {
      const std::set<int> numbers = LinesStartedIn(d);
      seen.insert(numbers.begin(), numbers.end());
    }
    EXPECT_EQ(seen.size(), 200u) << (up ? "page up" : "page down") << " skipped text lines";
    const Json& last = r.dumps.back();
    if (up) {
      EXPECT_EQ(RowTexts(last).at(0).substr(0, 8), NumberedLine(0));
      EXPECT_EQ(VScroll(last)["pos"], 0);
    } else {
      EXPECT_EQ(VScroll(last)["pos"], VScroll(last)["max"]);
    }
  }

  // End, Page Up, Page Down: the same last page.
  RunResult r = RunFromTop(sandbox, Options({"key End", "dump", "key Prior", "dump", "key Next", "dump"}, {doc}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 3u);
  EXPECT_NE(RowTexts(r.dumps[1]), RowTexts(r.dumps[0]));
  EXPECT_EQ(RowTexts(r.dumps[2]), RowTexts(r.dumps[0]));
}

// A long first text line (12 000 bytes, then two short lines) and a file
// without any line break: with word wrap the text before the first break is
// measured like any other, so End, the thumb at the bottom and Page Down
// reach the end, and Page Up inside that text line moves by a page.
TEST(Navigation, WithWrapTheFirstTextLineCanBeReadToItsEnd) {
  Sandbox sandbox;
  std::string longLine;
  for (int i = 0; longLine.size() < 12000; ++i) longLine += "w" + std::to_string(10000 + i) + " ";
  struct Doc {
    const char* name;
    std::string text;
    std::string lastRow;  // what the last row of the file shows
  } docs[] = {
      {"long first line", longLine + "\nsecond line\nthird line\n", "third line"},
      {"no line break", longLine + "END", "END"},
  };
  for (const Doc& doc : docs) {
    SCOPED_TRACE(doc.name);
    const std::string path = sandbox.WriteFile("doc.txt", doc.text);
    const Json first = FirstDump(sandbox, path);
    const Bar bar(first);
    // The thumb is dragged from the top of the bar.
    std::vector<std::string> script = {"key End", "dump", "key Prior", "dump", "key Next", "dump", "key Home"};
    script = Then(script, Then(bar.DragThumbFromTop(bar.bottom - 1), {"dump"}));
    script = Then(script, {"key Home", "key Next", "key Next", "dump", "key Prior", "dump"});
    RunResult r = RunFromTop(sandbox, Options(script, {path}));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 6u);
    for (const int i : {0, 2, 3}) {
      const std::vector<std::string> rows = RowTexts(r.dumps[i]);
      ASSERT_FALSE(rows.empty()) << "dump " << i;
      EXPECT_NE(rows.back().find(doc.lastRow), std::string::npos) << "dump " << i << ": " << rows.back();
      EXPECT_EQ(VScroll(r.dumps[i])["pos"], VScroll(r.dumps[i])["max"]) << "dump " << i;
    }
    // Page Up from the end stays inside the long line, a page above.
    const std::vector<std::string> up = RowTexts(r.dumps[1]);
    ASSERT_FALSE(up.empty());
    EXPECT_EQ(up[0][0], 'w') << up[0];
    EXPECT_GT(VScroll(r.dumps[1])["pos"].get<int>(), 8000);
    // Two pages down from the top, then one up: one page down.
    const int twoDown = VScroll(r.dumps[4])["pos"].get<int>();
    const int oneDown = VScroll(r.dumps[5])["pos"].get<int>();
    EXPECT_GT(twoDown, oneDown);
    EXPECT_GT(oneDown, 0) << "page up inside the first text line went back to its start";
  }
}

// With word wrap, the thumb dragged into the middle of a text line of 50 000
// bytes shows that place, and stays there when released.
TEST(Navigation, WithWrapTheThumbReachesTheMiddleOfLongTextLines) {
  Sandbox sandbox;
  std::string line;
  for (int i = 0; line.size() < 50000; ++i) line += "w" + std::to_string(10000 + i) + " ";
  const std::string text = line + "\n" + line + "\n" + line + "\n";
  const std::string doc = sandbox.WriteFile("long.txt", text);
  const Json first = FirstDump(sandbox, doc);
  const Bar bar(first);
  const int middle = (bar.top + bar.bottom) / 2;
  RunResult r = RunFromTop(sandbox, Options(Then(bar.DragThumbFromTop(middle), {"dump", "key Next", "dump"}), {doc}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 2u);
  const Json& d = r.dumps[0];
  const int pos = VScroll(d)["pos"].get<int>();
  const int max = VScroll(d)["max"].get<int>();
  // The middle of the file is the middle of the second text line: the view
  // starts at the display line that holds the thumb's position.
  EXPECT_GT(pos, max / 2 - 2000);
  EXPECT_LT(pos, max / 2 + 2000);
  const std::string top = RowTexts(d).at(0);
  ASSERT_EQ(top[0], 'w') << top;
  const std::size_t at = text.find(top.substr(0, 7), 50000);
  EXPECT_EQ(static_cast<int>(at), pos) << top;
  EXPECT_GT(VScroll(r.dumps[1])["pos"].get<int>(), pos) << "page down from there";
}

// A line down onto an empty text line shows it at the top: one row, not two.
TEST(Navigation, ALineDownOntoAnEmptyTextLineMovesOneRow) {
  Sandbox sandbox;
  std::string text;
  for (int i = 0; i < 60; ++i) text += NumberedLine(i) + (i % 3 == 1 ? "\n\n" : "\n");
  const std::string doc = sandbox.WriteFile("gaps.txt", text);
  std::vector<std::string> script;
  for (int i = 0; i < 6; ++i) script.insert(script.end(), {"wheel -120", "dump"});
  RunResult r = RunFromTop(sandbox, Options(script, {doc}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 6u);
  // Rows: line 000, line 001, (empty), line 002, line 003, line 004, (empty)...
  // Row texts leave out empty rows, so the first row names the next text line.
  const char* const tops[] = {"line 001", "", "line 002", "line 003", "line 004", ""};
  for (std::size_t i = 0; i < r.dumps.size(); ++i) {
    const Json& d = r.dumps[i];
    const Json& rows = d["rows"];
    ASSERT_FALSE(rows.empty());
    const int firstY = rows[0]["y"].get<int>();
    if (std::string(tops[i]).empty()) {
      EXPECT_GT(firstY, 1) << "dump " << i << ": the empty line is not at the top";
    } else {
      EXPECT_EQ(firstY, 1) << "dump " << i;
      EXPECT_EQ(rows[0]["text"], tops[i]) << "dump " << i;
    }
  }
}

// A file that fits the window at its full width, and only there, shows no
// scroll bar, however the window came to its size; one that does not fit
// shows the bar. With no document there is no bar.
TEST(Navigation, TheScrollBarIsShownExactlyWhenTheFileDoesNotFitWithoutIt) {
  Sandbox sandbox;
  const Json probe = FirstDump(sandbox, sandbox.WriteFile("probe.txt", "probe\n"));
  const int rowsShown = (MainWindowOf(probe)["client"][1].get<int>() - 2 + FontHeight(probe) - 1) / FontHeight(probe);
  const int fullText = MainWindowOf(probe)["client"][0].get<int>() - 2;  // margins of 1
  const int narrowText = fullText - kBarWidth;
  const int w = Width(probe, 'a');
  const int n = fullText / w;  // as many as fit the full width
  ASSERT_GT(n * w, narrowText) << "the font leaves no case where only the full width fits";

  std::string text;
  for (int i = 0; i + 1 < rowsShown; ++i) text += NumberedLine(i) + "\n";
  const std::string fits = text + std::string(static_cast<std::size_t>(n), 'a');
  const std::string tooLong = text + std::string(static_cast<std::size_t>(n + 1), 'a');
  struct Case {
    const char* name;
    std::string text;
    bool bar;
  } cases[] = {{"fits at the full width only", fits, false}, {"wraps at the full width", tooLong, true}};
  for (const Case& c : cases) {
    RunResult r = RunFromTop(sandbox, Options({"dump"}, {sandbox.WriteFile("doc.txt", c.text)}));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 1u);
    EXPECT_EQ(VScroll(r.dumps[0])["shown"].get<bool>(), c.bar) << c.name;
    const std::vector<std::string> rows = RowTexts(r.dumps[0]);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], NumberedLine(0)) << c.name;
    if (!c.bar) {
      EXPECT_EQ(rows.back(), std::string(static_cast<std::size_t>(n), 'a')) << c.name;
    }
  }

  // A document with a bar, then one chosen that cannot be opened (an empty
  // file): the document stays, and so does its bar.
  const std::string big = sandbox.WriteFile("big.txt", NumberedLines(300));
  const std::string empty = sandbox.WriteFile("empty.txt", "");
  RunResult r =
      RunFromTop(sandbox, Options({"dump", "menu File / Open...", "type " + empty, "ok", "ok", "dump"}, {big}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 2u);
  EXPECT_TRUE(VScroll(r.dumps[0])["shown"].get<bool>());
  EXPECT_TRUE(VScroll(r.dumps[1])["shown"].get<bool>());
  EXPECT_EQ(MainWindowOf(r.dumps[1])["client"], MainWindowOf(r.dumps[0])["client"]);

  // No bar under "(No file loaded)".
  RunResult none = RunFromTop(sandbox, Options({"dump"}).WithProgram(sandbox.InstallProgram(std::nullopt)));
  ASSERT_EQ(none.exitStatus, 0) << none.errorText;
  ASSERT_EQ(none.dumps.size(), 1u);
  EXPECT_EQ(RowTexts(none.dumps[0]), std::vector<std::string>{"(No file loaded)"});
  EXPECT_FALSE(VScroll(none.dumps[0])["shown"].get<bool>()) << "a bar without a document";
  EXPECT_EQ(MainWindowOf(none.dumps[0])["client"][0], MainWindowOf(probe)["client"][0]);
}

}  // namespace
}  // namespace viewer_test
