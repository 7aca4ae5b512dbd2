// The find panel as a user drives it in the headless display: Ctrl+F, the
// text typed, Enter, F3 and Shift+F3, taps on its check boxes, Escape. What
// the viewer finds and shows is checked against a naive scan of the
// document made here: the `find` record's match, the top row, the scroll
// bar and the highlighted runs of every row on screen.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

// Every offset where needle occurs in text, ASCII letters of either case
// alike unless matchCase; overlapping occurrences included.
std::vector<std::size_t> Occurrences(const std::string& text, const std::string& needle, bool matchCase) {
  auto same = [&](char a, char b) {
    return matchCase ? a == b
                     : std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && same(text[i + k], needle[k])) ++k;
    if (k == needle.size()) found.push_back(i);
  }
  return found;
}

// The start of the text line that holds offset.
std::size_t LineStartOf(const std::string& text, std::size_t offset) {
  const std::size_t lf = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  return offset == 0 || lf == std::string::npos ? 0 : lf + 1;
}

std::string LineAt(const std::string& text, std::size_t start) {
  const std::size_t end = text.find('\n', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The highlighted runs of a row as the dump gives them ([] when none).
std::vector<std::pair<int, int>> Highlights(const Json& row) {
  std::vector<std::pair<int, int>> runs;
  if (!row.contains("highlight")) return runs;
  for (const Json& run : row["highlight"]) runs.emplace_back(run[0].get<int>(), run[1].get<int>());
  return runs;
}

// The runs the rows of ASCII text should show: the occurrences of needle in
// the row, overlapping ones merged.
std::vector<std::pair<int, int>> ExpectedRuns(const std::string& row, const std::string& needle, bool matchCase) {
  std::vector<std::pair<int, int>> runs;
  for (std::size_t at : Occurrences(row, needle, matchCase)) {
    const int from = static_cast<int>(at);
    const int to = static_cast<int>(at + needle.size());
    if (!runs.empty() && runs.back().second >= from) {
      runs.back().second = std::max(runs.back().second, to);
    } else {
      runs.emplace_back(from, to);
    }
  }
  return runs;
}

std::vector<const Json*> WindowsOfClass(const Json& dump, const std::string& className) {
  std::vector<const Json*> found;
  for (const Json& w : dump["windows"]) {
    if (w["class"] == className) found.push_back(&w);
  }
  return found;
}

// A tap (press and release) at the centre of a window of the dump.
std::vector<std::string> TapOn(const Json& window) {
  const Json& r = window["rect"];
  const int x = (r[0].get<int>() + r[2].get<int>()) / 2;
  const int y = (r[1].get<int>() + r[3].get<int>()) / 2;
  const std::string at = std::to_string(x) + " " + std::to_string(y);
  return {"down " + at, "up " + at};
}

// A document of short lines (one display line each) with "needle" in some
// of them in mixed case, twice in one.
std::string NeedleDocument() {
  std::string text;
  for (int i = 0; i < 400; ++i) {
    std::string line = NumberedLine(i) + " some words";
    if (i % 23 == 5) line += " needle";
    if (i % 23 == 12) line += " NeEdLe and needle";
    text += line + "\n";
  }
  return text;
}

TEST(Find, NextAndPreviousFollowANaiveScanAndTheViewFollowsTheMatch) {
  Sandbox sandbox;
  const std::string text = NeedleDocument();
  const std::string path = sandbox.WriteFile("doc.txt", text);
  RunResult r = RunViewer(sandbox, Options({"key Next", "dump", "key ctrl+F", "type needle", "key Return", "dump",
                                            "key F3", "dump", "key F3", "dump", "key F3", "dump", "key shift+F3",
                                            "dump"},
                                           {path}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 6u);
  // The first search starts at the top of the view, here after a page down.
  const std::string top = RowTexts(r.dumps[0]).at(0);
  const std::size_t viewStart = text.find(top + "\n");
  ASSERT_NE(viewStart, std::string::npos);
  ASSERT_GT(viewStart, 0u);
  const std::vector<std::size_t> all = Occurrences(text, "needle", false);
  std::size_t first = 0;
  while (first < all.size() && all[first] < viewStart) ++first;
  ASSERT_LT(first + 3, all.size());
  const std::size_t expected[] = {all[first], all[first + 1], all[first + 2], all[first + 3], all[first + 2]};
  const std::size_t number[] = {first + 1, first + 2, first + 3, first + 4, first + 3};
  for (std::size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE("search " + std::to_string(k));
    const Json& d = r.dumps[k + 1];
    const Json& find = d["find"];
    EXPECT_EQ(find["text"], "needle");
    // The background count has run (the document is small): the match's
    // number among all of them.
    EXPECT_EQ(find["status"], "Found: match " + std::to_string(number[k]) + " of " + std::to_string(all.size()));
    ASSERT_TRUE(find["match"].is_array()) << find.dump();
    EXPECT_EQ(find["match"][0].get<std::size_t>(), expected[k]);
    EXPECT_EQ(find["match"][1].get<std::size_t>(), expected[k] + 6);
    // The match's text line is the top row, and the thumb shows its start.
    const std::size_t lineStart = LineStartOf(text, expected[k]);
    EXPECT_EQ(RowTexts(d).at(0), LineAt(text, lineStart));
    EXPECT_EQ(MainWindowOf(d)["vscroll"]["pos"].get<std::size_t>(), lineStart);
    // Every match on screen is highlighted, and nothing else.
    for (const Json& row : d["rows"]) {
      EXPECT_EQ(Highlights(row), ExpectedRuns(row["text"].get<std::string>(), "needle", false)) << row.dump();
    }
  }
  // Both matches of a line with two were reached one after the other.
  EXPECT_EQ(LineStartOf(text, expected[1]) == LineStartOf(text, expected[2]) ||
                LineStartOf(text, expected[2]) == LineStartOf(text, expected[3]),
            true);
}

TEST(Find, NotFoundAndABadExpressionLeaveTheViewWhereItWas) {
  Sandbox sandbox;
  const std::string text = NeedleDocument();
  const std::string path = sandbox.WriteFile("doc.txt", text);
  ViewerProcess viewer(sandbox, Options({"key Next", "key ctrl+F"}, {path}));
  const Json before = viewer.Dump();
  // A space typed goes into the box, not to the text as a page down.
  viewer.Send("type hay stack");
  viewer.Send("key Return");
  const Json notFound = viewer.Dump();
  EXPECT_EQ(notFound["find"]["status"], "Not found");
  EXPECT_TRUE(notFound["find"]["match"].is_null());
  EXPECT_EQ(RowTexts(notFound), RowTexts(before));
  for (const Json& row : notFound["rows"]) EXPECT_FALSE(row.contains("highlight"));

  // Regex on (a tap on the second check box), then an expression that does
  // not compile: its message, and the view stays.
  const std::vector<const Json*> boxes = WindowsOfClass(before, "Button");
  ASSERT_GE(boxes.size(), 2u);
  for (const std::string& line : TapOn(*boxes[1])) viewer.Send(line);
  viewer.Send("key End");
  for (int i = 0; i < 9; ++i) viewer.Send("key Back");
  viewer.Send("type (needle");
  viewer.Send("key Return");
  const Json bad = viewer.Dump();
  EXPECT_TRUE(bad["find"]["regex"].get<bool>());
  EXPECT_EQ(bad["find"]["text"], "(needle");
  EXPECT_NE(bad["find"]["status"].get<std::string>().find("parenthesis"), std::string::npos) << bad["find"].dump();
  EXPECT_TRUE(bad["find"]["match"].is_null());
  EXPECT_EQ(RowTexts(bad), RowTexts(before));
  EXPECT_TRUE(MessageTexts(bad).empty());

  // Escape closes the panel: the text area starts at the top again.
  viewer.Send("key Escape");
  const Json closed = viewer.Dump();
  EXPECT_TRUE(WindowsOfClass(closed, "NIMBREL_FIND").empty());
  EXPECT_FALSE(closed["find"]["open"].get<bool>());
  EXPECT_LT(closed["rows"][0]["y"].get<int>(), before["rows"][0]["y"].get<int>());
  RunResult end = viewer.Finish();
  EXPECT_EQ(end.exitStatus, 0) << end.errorText;
}

TEST(Find, ASearchShowsItsProgressAndACancelLeavesTheView) {
  Sandbox sandbox;
  // 4.5 GiB, nearly all a hole: the search has far more to read than one
  // slice, and the only match lies near the very end, past 2^32.
  const std::uint64_t size = std::uint64_t{9} << 29;
  const std::string head = NumberedLines(200);
  const std::string tail = "\nthe needle\n" + NumberedLines(60, "after ");
  const std::string path = sandbox.MakeSparseFile("big.txt", size, head, tail);
  RunResult r = RunViewer(sandbox, Options({"key Next", "key ctrl+F", "type needle", "dump", "key Return", "dump",
                                            "key Escape", "dump", "key Return", "wait 600000", "dump"},
                                           {path}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 4u);
  const std::vector<std::string> shown = RowTexts(r.dumps[0]);
  const Json& running = r.dumps[1]["find"];
  EXPECT_EQ(running["status"].get<std::string>().rfind("Searching... ", 0), 0u) << running.dump();
  EXPECT_EQ(RowTexts(r.dumps[1]), shown);
  const Json& cancelled = r.dumps[2]["find"];
  EXPECT_EQ(cancelled["status"], "Cancelled");
  EXPECT_TRUE(cancelled["match"].is_null());
  EXPECT_EQ(RowTexts(r.dumps[2]), shown);
  EXPECT_FALSE(WindowsOfClass(r.dumps[2], "NIMBREL_FIND").empty()) << "Escape during a search closed the panel";
  // Searched to its end, the match is found and its line is the top row.
  const Json& found = r.dumps[3]["find"];
  ASSERT_TRUE(found["match"].is_array()) << found.dump();
  EXPECT_EQ(found["match"][0].get<std::uint64_t>(), size - tail.size() + 5);
  EXPECT_EQ(found["status"], "Found: match 1 of 1");
  ASSERT_FALSE(r.dumps[3]["rows"].empty());
  EXPECT_EQ(r.dumps[3]["rows"][0]["text"], "the needle");
  EXPECT_EQ(Highlights(r.dumps[3]["rows"][0]), (std::vector<std::pair<int, int>>{{4, 10}}));
}

// The match's number comes from a count in the background: "so far" while
// it runs over a large file, the total once it has run; F3 numbers the next
// match from the current one's.
TEST(Find, TheStatusNumbersTheMatchOnceTheCountHasRun) {
  Sandbox sandbox;
  const std::uint64_t size = std::uint64_t{2} << 30;
  // Lines after the last match fill the page it is shown on (the hole before
  // them is one line of 2 GB).
  const std::string tail = "\nthe needle\n" + NumberedLines(60, "after ");
  const std::string path = sandbox.MakeSparseFile("big.txt", size, "a needle first\n" + NumberedLines(50), tail);
  RunResult r = RunViewer(sandbox, Options({"key ctrl+F", "type needle", "key Return", "dump", "wait 600000", "dump",
                                            "key F3", "wait 600000", "dump"},
                                           {path}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 3u);
  const std::string counting = r.dumps[0]["find"]["status"].get<std::string>();
  // One slice of the count has run: unless the machine read 2 GB in it, so far.
  if (counting != "Found: match 1 of 2") {
    EXPECT_TRUE(counting == "Found: match 1 of 1+ so far" || counting == "Found: match 1 of 2+ so far") << counting;
  }
  EXPECT_EQ(r.dumps[1]["find"]["status"], "Found: match 1 of 2");
  EXPECT_EQ(r.dumps[2]["find"]["status"], "Found: match 2 of 2");
  ASSERT_TRUE(r.dumps[2]["find"]["match"].is_array());
  EXPECT_EQ(r.dumps[2]["find"]["match"][0].get<std::uint64_t>(), size - tail.size() + 5);
}

// What happens to the file while the search's threads read it: another
// document dropped on the window, or the file cut short under the search,
// ends it as cancelled, without the match that was cut away; the viewer
// carries on either way.
TEST(Find, ASearchEndsWhenItsDocumentGoesOrShrinks) {
  Sandbox sandbox;
  const std::uint64_t size = std::uint64_t{6} << 30;
  const std::string tail = "\nthe needle\n";
  const std::string big = sandbox.MakeSparseFile("big.txt", size, NumberedLines(50), tail);
  const std::string small = sandbox.WriteFile("small.txt", "no match here\n");
  {
    ViewerProcess viewer(sandbox, Options({"key ctrl+F", "type needle", "key Return"}, {big}));
    const Json running = viewer.Dump();
    ASSERT_EQ(running["find"]["status"].get<std::string>().rfind("Searching", 0), 0u) << running["find"].dump();
    viewer.Send("drop " + small);
    viewer.Send("wait 1000");
    const Json dropped = viewer.Dump();
    EXPECT_EQ(dropped["find"]["status"], "Cancelled") << dropped["find"].dump();
    EXPECT_TRUE(dropped["find"]["match"].is_null());
    EXPECT_EQ(RowTexts(dropped).at(0), "no match here");
    RunResult end = viewer.Finish();
    EXPECT_EQ(end.exitStatus, 0) << end.errorText;
  }
  {
    ViewerProcess viewer(sandbox, Options({"key ctrl+F", "type needle", "key Return"}, {big}));
    const Json running = viewer.Dump();
    ASSERT_EQ(running["find"]["status"].get<std::string>().rfind("Searching", 0), 0u) << running["find"].dump();
    ASSERT_EQ(truncate(big.c_str(), 1 << 20), 0);
    viewer.Send("wait 60000");
    const Json cut = viewer.Dump();
    EXPECT_EQ(cut["find"]["status"], "Cancelled") << cut["find"].dump();
    EXPECT_TRUE(cut["find"]["match"].is_null());
    RunResult end = viewer.Finish();
    EXPECT_EQ(end.exitStatus, 0) << end.errorText;
  }
}

TEST(Find, SearchesWrapAroundAndTheQueryIsRemembered) {
  Sandbox sandbox;
  const std::string text = NeedleDocument();
  const std::string path = sandbox.WriteFile("doc.txt", text);
  const std::vector<std::size_t> cased = Occurrences(text, "NeEdLe", true);
  ASSERT_GE(cased.size(), 2u);
  {
    ViewerProcess viewer(sandbox, Options({"key ctrl+F"}, {path}));
    const Json open = viewer.Dump();
    const std::vector<const Json*> boxes = WindowsOfClass(open, "Button");
    ASSERT_GE(boxes.size(), 1u);
    for (const std::string& line : TapOn(*boxes[0])) viewer.Send(line);  // match case on
    viewer.Send("type NeEdLe");
    // Backward from the top of the file: around to the last match.
    viewer.Send("key shift+F3");
    const Json last = viewer.Dump();
    EXPECT_TRUE(last["find"]["case"].get<bool>());
    const std::string of = " of " + std::to_string(cased.size());
    EXPECT_EQ(last["find"]["status"], "Found (wrapped past the start): match " + std::to_string(cased.size()) + of);
    ASSERT_TRUE(last["find"]["match"].is_array()) << last["find"].dump();
    EXPECT_EQ(last["find"]["match"][0].get<std::size_t>(), cased.back());
    // And forward from there: around to the first.
    viewer.Send("key F3");
    const Json first = viewer.Dump();
    EXPECT_EQ(first["find"]["status"], "Found (wrapped past the end): match 1" + of);
    EXPECT_EQ(first["find"]["match"][0].get<std::size_t>(), cased.front());
    EXPECT_EQ(RowTexts(first).at(0), LineAt(text, LineStartOf(text, cased.front())));
    // The stylus: "Next" and "Previous" are F3 and Shift+F3 ("Only" and
    // "Hide" follow them).
    const std::vector<const Json*> buttons = WindowsOfClass(first, "Button");
    ASSERT_EQ(buttons.size(), 6u);
    for (const std::string& line : TapOn(*buttons[3])) viewer.Send(line);
    const Json next = viewer.Dump();
    EXPECT_EQ(next["find"]["status"], "Found: match 2" + of);
    EXPECT_EQ(next["find"]["match"][0].get<std::size_t>(), cased[1]);
    for (const std::string& line : TapOn(*buttons[2])) viewer.Send(line);
    const Json previous = viewer.Dump();
    EXPECT_EQ(previous["find"]["match"][0].get<std::size_t>(), cased[0]);
    RunResult end = viewer.Finish();
    EXPECT_EQ(end.exitStatus, 0) << end.errorText;
  }
  // The next run opens the panel with the text and the choices of the last
  // search, the text selected so that typing replaces it.
  RunResult r = RunViewer(sandbox, Options({"key ctrl+F", "dump", "type needle", "dump"}, {path}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 2u);
  EXPECT_EQ(r.dumps[0]["find"]["text"], "NeEdLe");
  EXPECT_TRUE(r.dumps[0]["find"]["case"].get<bool>());
  EXPECT_FALSE(r.dumps[0]["find"]["regex"].get<bool>());
  const Json* edit = FindWindowOfClass(r.dumps[0], "Edit");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ((*edit)["text"], "NeEdLe");
  EXPECT_EQ(r.dumps[1]["find"]["text"], "needle");
}

TEST(Find, AMatchInsideALongWrappedLineBringsItsDisplayLineToTheTop) {
  Sandbox sandbox;
  std::string text = NumberedLines(30);
  std::string longLine;
  for (int i = 0; i < 3000; ++i) longLine += "word" + std::to_string(i % 10) + " ";
  const std::size_t at = text.size() + 9000;
  longLine.replace(9000, 6, "needle");
  text += longLine + "\n" + NumberedLines(30, "after ");
  const std::string path = sandbox.WriteFile("wrapped.txt", text);
  RunResult r = RunViewer(sandbox, Options({"key ctrl+F", "type needle", "key Return", "dump"}, {path}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 1u);
  const Json& d = r.dumps[0];
  ASSERT_TRUE(d["find"]["match"].is_array()) << d["find"].dump();
  EXPECT_EQ(d["find"]["match"][0].get<std::size_t>(), at);
  // The top row is a display line from the middle of the long line that
  // holds the match (or its start, when the match is cut by the wrap).
  const std::string topRow = RowTexts(d).at(0);
  EXPECT_EQ(topRow.rfind("word", 0), 0u) << topRow;
  const std::vector<std::pair<int, int>> runs = Highlights(d["rows"][0]);
  ASSERT_FALSE(runs.empty()) << d["rows"][0].dump();
  EXPECT_EQ(topRow.substr(static_cast<std::size_t>(runs[0].first), 1), "n");
}

// Typed characters are bytes one for one (U+00E9 is the byte 0xE9, as the
// view draws it), with case folding over Latin-1 letters; a character no
// byte shows is refused with a message.
TEST(Find, TypedCharactersAreTheDocumentsBytesOneForOne) {
  Sandbox sandbox;
  const std::string text = std::string("plain cafe\nthe caf\xC9 here\nutf-8 caf\xC3\xA9\n");
  const std::string path = sandbox.WriteFile("latin1.txt", text);
  RunResult r = RunViewer(sandbox, Options({"key ctrl+F", "type caf\xC3\xA9", "key Return", "dump", "key F3", "dump",
                                            "key End", "type \xE6\x97\xA5", "key Return", "dump"},
                                           {path}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 3u);
  const std::size_t latin1 = text.find("caf\xC9");
  ASSERT_TRUE(r.dumps[0]["find"]["match"].is_array()) << r.dumps[0]["find"].dump();
  EXPECT_EQ(r.dumps[0]["find"]["match"][0].get<std::size_t>(), latin1);
  EXPECT_EQ(r.dumps[0]["find"]["match"][1].get<std::size_t>(), latin1 + 4);
  // Only that one: the UTF-8 spelling is other bytes, so F3 comes round to it.
  EXPECT_EQ(r.dumps[1]["find"]["match"][0].get<std::size_t>(), latin1);
  EXPECT_EQ(r.dumps[1]["find"]["status"], "Found (wrapped past the end): match 1 of 1");
  const Json& refused = r.dumps[2]["find"];
  EXPECT_EQ(refused["status"], "Only characters of the Western encoding can be found");
  EXPECT_EQ(refused["text"], "caf\xC3\xA9\xE6\x97\xA5");
}

// A match belongs to its document: a file dropped on the window while the
// panel shows one starts without a current match, and its own matches on
// screen are highlighted.
TEST(Find, ANewDocumentStartsWithoutACurrentMatch) {
  Sandbox sandbox;
  const std::string first = sandbox.WriteFile("first.txt", NeedleDocument());
  const std::string second = sandbox.WriteFile("second.txt", "no such word here\nbut a needle there\n");
  RunResult r = RunViewer(sandbox, Options({"key ctrl+F", "type needle", "key Return", "key F3", "dump",
                                            "drop " + second, "dump", "key Return", "dump"},
                                           {first}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 3u);
  ASSERT_TRUE(r.dumps[0]["find"]["match"].is_array());
  EXPECT_TRUE(r.dumps[1]["find"]["match"].is_null()) << r.dumps[1]["find"].dump();
  ASSERT_GE(r.dumps[1]["rows"].size(), 2u);
  EXPECT_FALSE(r.dumps[1]["rows"][0].contains("highlight"));
  EXPECT_EQ(Highlights(r.dumps[1]["rows"][1]), (std::vector<std::pair<int, int>>{{6, 12}}));
  ASSERT_TRUE(r.dumps[2]["find"]["match"].is_array());
  EXPECT_EQ(r.dumps[2]["find"]["match"][0].get<std::size_t>(), 18u + 6u);
}

TEST(Find, TheFindAndOptionsPanelsTakeEachOthersPlace) {
  Sandbox sandbox;
  const std::string path = sandbox.WriteFile("doc.txt", NeedleDocument());
  RunResult r = RunViewer(sandbox, Options({"menu Options / Edit Options", "dump", "menu File / Find...", "dump",
                                            "menu Options / Edit Options", "dump", "key ctrl+F", "dump",
                                            "key ctrl+F", "dump"},
                                           {path}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 5u);
  auto has = [&](const Json& d, const char* cls) { return !WindowsOfClass(d, cls).empty(); };
  EXPECT_TRUE(has(r.dumps[0], "NIMBREL_CONFIG"));
  EXPECT_TRUE(has(r.dumps[1], "NIMBREL_FIND"));
  EXPECT_FALSE(has(r.dumps[1], "NIMBREL_CONFIG"));
  EXPECT_TRUE(has(r.dumps[2], "NIMBREL_CONFIG"));
  EXPECT_FALSE(has(r.dumps[2], "NIMBREL_FIND"));
  EXPECT_TRUE(has(r.dumps[3], "NIMBREL_FIND"));
  EXPECT_FALSE(has(r.dumps[3], "NIMBREL_CONFIG"));
  EXPECT_FALSE(has(r.dumps[4], "NIMBREL_FIND"));
  // The text area starts below whichever panel is open, at the top when none.
  const int bare = r.dumps[4]["rows"][0]["y"].get<int>();
  const Json* panel = FindWindowOfClass(r.dumps[3], "NIMBREL_FIND");
  ASSERT_NE(panel, nullptr);
  const int panelHeight = (*panel)["rect"][3].get<int>() - (*panel)["rect"][1].get<int>();
  EXPECT_EQ(r.dumps[3]["rows"][0]["y"].get<int>(), bare + panelHeight);
}

}  // namespace
}  // namespace viewer_test
