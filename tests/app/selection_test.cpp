// Selecting with the stylus and copying, as a user does it in the headless
// display: a drag over the rows, a tap, a Shift+click, Ctrl+C. The offsets
// the `selection` record gives, the inverted runs of the rows and the
// `clipboard` text are checked against the document's own bytes.
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

// The document's bytes as the view shows them, one character a byte, in UTF-8.
std::string Latin1ToUtf8(const std::string& bytes) {
  std::string out;
  for (char c : bytes) out += CharacterOf(static_cast<std::uint8_t>(c));
  return out;
}

// Lines short enough to be one row each, with a Latin-1 letter in every one.
std::string Document() {
  std::string text;
  for (int i = 0; i < 60; ++i) text += NumberedLine(i) + " caf\xE9 au lait\n";
  return text;
}

std::size_t LineStart(const std::string& text, int line) {
  std::size_t at = 0;
  for (int i = 0; i < line; ++i) at = text.find('\n', at) + 1;
  return at;
}

std::vector<std::pair<int, int>> Highlights(const Json& row) {
  std::vector<std::pair<int, int>> runs;
  if (!row.contains("highlight")) return runs;
  for (const Json& run : row["highlight"]) runs.emplace_back(run[0].get<int>(), run[1].get<int>());
  return runs;
}

bool MenuIsOpen(const Json& dump) {
  const Json* popup = FindWindowOfClass(dump, "popup_list");
  return popup != nullptr && popup->value("visible", false);
}

// Screen points over the text, from a dump of the view at its top.
struct Geometry {
  Json dump;
  // "X Y" on the screen just right of the left edge of byte column of
  // row (bytes of that row's text line line), so that it lies before the
  // byte; column == the row's length: past its text.
  std::string Before(const std::string& text, int row, std::size_t column) const {
    const Origin origin = ClientOrigin(dump);
    const Json& r = dump["rows"].at(row);
    const std::size_t start = LineStart(text, row);
    const int x = origin.x + r["x"].get<int>() + PenAfter(dump, text.substr(start, column)) + 1;
    const int y = origin.y + r["y"].get<int>() + FontHeight(dump) / 2;
    return std::to_string(x) + " " + std::to_string(y);
  }
};

Geometry Measure(Sandbox& sandbox, const std::string& path) {
  RunResult r = RunViewer(sandbox, Options({"dump"}, {path}));
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
  Geometry g;
  if (!r.dumps.empty()) g.dump = r.dumps[0];
  return g;
}

// "X Y" moved by dx pixels.
std::string Shifted(const std::string& point, int dx) {
  const std::size_t space = point.find(' ');
  return std::to_string(std::stoi(point.substr(0, space)) + dx) + point.substr(space);
}

TEST(Selection, ADragOverTwoRowsSelectsThemAndCtrlCCopiesTheBytesAsUtf8) {
  Sandbox sandbox;
  const std::string text = Document();
  const std::string path = sandbox.WriteFile("doc.txt", text);
  const Geometry g = Measure(sandbox, path);
  ASSERT_GE(g.dump["rows"].size(), 4u);
  const std::string from = g.Before(text, 1, 5);
  const std::string to = g.Before(text, 2, 9);
  RunResult r = RunViewer(sandbox, Options({"dump", "down " + from, "move " + Shifted(from, 6), "move " + to,
                                            "up " + to, "dump", "key ctrl+C", "dump", "down " + to, "up " + to,
                                            "dump"},
                                           {path}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 4u);
  EXPECT_TRUE(r.dumps[0]["selection"].is_null());
  EXPECT_EQ(r.dumps[0]["clipboard"], "");

  const std::size_t start = LineStart(text, 1) + 5;
  const std::size_t end = LineStart(text, 2) + 9;
  const Json& selected = r.dumps[1]["selection"];
  ASSERT_TRUE(selected.is_array()) << selected.dump();
  EXPECT_EQ(selected[0].get<std::size_t>(), start);
  EXPECT_EQ(selected[1].get<std::size_t>(), end);
  // Drawn inverted: the rest of row 1 (its characters, the é one of them)
  // and the start of row 2; nothing elsewhere.
  const Json& rows = r.dumps[1]["rows"];
  const int row1Length = static_cast<int>(LineStart(text, 2) - LineStart(text, 1) - 1);
  EXPECT_EQ(Highlights(rows[0]), (std::vector<std::pair<int, int>>{}));
  EXPECT_EQ(Highlights(rows[1]), (std::vector<std::pair<int, int>>{{5, row1Length}}));
  EXPECT_EQ(Highlights(rows[2]), (std::vector<std::pair<int, int>>{{0, 9}}));
  EXPECT_EQ(Highlights(rows[3]), (std::vector<std::pair<int, int>>{}));
  EXPECT_FALSE(MenuIsOpen(r.dumps[1])) << "a drag opened the bookmark menu";

  const std::string expected = Latin1ToUtf8(text.substr(start, end - start));
  EXPECT_NE(expected.find("\xC3\xA9"), std::string::npos);
  EXPECT_EQ(r.dumps[2]["clipboard"], expected);
  // The drag's end offered the same text as the primary selection, without
  // touching the clipboard.
  EXPECT_EQ(r.dumps[0]["primary"], "");
  EXPECT_EQ(r.dumps[1]["primary"], expected);
  EXPECT_EQ(r.dumps[1]["clipboard"], "");
  // A tap clears the selection and its highlight; the clipboard keeps the copy.
  EXPECT_TRUE(r.dumps[3]["selection"].is_null());
  for (const Json& row : r.dumps[3]["rows"]) EXPECT_TRUE(Highlights(row).empty()) << row.dump();
  EXPECT_EQ(r.dumps[3]["clipboard"], expected);
}

TEST(Selection, AStillHoldOpensTheBookmarkMenuAndAMoveOfAFewPixelsDoesNotCancelIt) {
  Sandbox sandbox;
  const std::string text = Document();
  const std::string path = sandbox.WriteFile("doc.txt", text);
  const Geometry g = Measure(sandbox, path);
  const std::string at = g.Before(text, 3, 4);
  // Within the slop (4 pixels) the hold stands; beyond it a drag begins.
  RunResult r = RunViewer(sandbox, Options({"down " + at, "move " + Shifted(at, 4), "wait 600", "dump",
                                            "cancel", "up " + at, "down " + at, "move " + Shifted(at, 5), "wait 600",
                                            "dump", "up " + Shifted(at, 5), "dump"},
                                           {path}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 3u);
  EXPECT_TRUE(MenuIsOpen(r.dumps[0])) << "a still hold did not open the bookmark menu";
  EXPECT_TRUE(r.dumps[0]["selection"].is_null());
  EXPECT_FALSE(MenuIsOpen(r.dumps[1])) << "a drag opened the bookmark menu";
  EXPECT_FALSE(MenuIsOpen(r.dumps[2]));
  // The 5-pixel drag selected from the press to the byte it reached.
  const Json& selected = r.dumps[2]["selection"];
  ASSERT_TRUE(selected.is_array()) << selected.dump();
  EXPECT_EQ(selected[0].get<std::size_t>(), LineStart(text, 3) + 4);
  EXPECT_GT(selected[1].get<std::size_t>(), LineStart(text, 3) + 4);
}

TEST(Selection, ShiftClickExtendsFromTheAnchorEitherWay) {
  Sandbox sandbox;
  const std::string text = Document();
  const std::string path = sandbox.WriteFile("doc.txt", text);
  const Geometry g = Measure(sandbox, path);
  const std::string anchor = g.Before(text, 2, 3);
  const std::string later = g.Before(text, 4, 7);
  const std::string earlier = g.Before(text, 0, 6);
  RunResult r = RunViewer(sandbox,
                          Options({"down " + anchor, "up " + anchor, "dump", "down " + later + " shift",
                                   "up " + later + " shift", "dump", "down " + earlier + " shift",
                                   "up " + earlier + " shift", "dump", "key ctrl+C", "dump"},
                                  {path}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 4u);
  EXPECT_TRUE(r.dumps[0]["selection"].is_null());
  const std::size_t a = LineStart(text, 2) + 3;
  const std::size_t b = LineStart(text, 4) + 7;
  const std::size_t c = LineStart(text, 0) + 6;
  ASSERT_TRUE(r.dumps[1]["selection"].is_array()) << r.dumps[1]["selection"].dump();
  EXPECT_EQ(r.dumps[1]["selection"], (Json::array({a, b})));
  EXPECT_EQ(r.dumps[2]["selection"], (Json::array({c, a})));
  EXPECT_EQ(Highlights(r.dumps[2]["rows"][0]).at(0).first, 6);
  EXPECT_EQ(r.dumps[3]["clipboard"], Latin1ToUtf8(text.substr(c, a - c)));
}

TEST(Selection, ADragHeldPastTheBottomEdgeScrollsAndTheSelectionFollows) {
  Sandbox sandbox;
  const std::string text = Document();
  const std::string path = sandbox.WriteFile("doc.txt", text);
  const Geometry g = Measure(sandbox, path);
  const std::string from = g.Before(text, 1, 5);
  const Json& main = MainWindowOf(g.dump);
  const Origin origin = ClientOrigin(g.dump);
  const int column = 9;
  const int x = origin.x + g.dump["rows"][0]["x"].get<int>() + PenAfter(g.dump, text.substr(0, column)) + 1;
  // Below the client area (the stylus is captured there).
  const std::string below = std::to_string(x) + " " + std::to_string(main["rect"][3].get<int>() + 8);
  RunResult r = RunViewer(sandbox, Options({"down " + from, "move " + below, "wait 520", "dump", "wait 1000", "dump",
                                            "up " + below, "wait 1000", "dump"},
                                           {path}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 3u);
  const std::size_t pageRows = g.dump["rows"].size();
  std::vector<int> tops;
  for (const Json& d : r.dumps) {
    const std::string top = d["rows"][0]["text"].get<std::string>();
    tops.push_back(std::stoi(top.substr(5, 3)));
    // The selection ends in the last row under the stylus, at its column.
    const Json& rows = d["rows"];
    const int lastLine = tops.back() + static_cast<int>(rows.size()) - 1;
    ASSERT_TRUE(d["selection"].is_array()) << d["selection"].dump();
    EXPECT_EQ(d["selection"][0].get<std::size_t>(), LineStart(text, 1) + 5);
    EXPECT_EQ(d["selection"][1].get<std::size_t>(), LineStart(text, lastLine) + column);
    EXPECT_EQ(rows.size(), pageRows);
  }
  // A line about every 50 ms while held, none after the stylus is lifted.
  EXPECT_GE(tops[0], 8);
  EXPECT_LE(tops[0], 11);
  EXPECT_GE(tops[1] - tops[0], 18);
  EXPECT_LE(tops[1] - tops[0], 21);
  EXPECT_EQ(tops[2], tops[1]);
  EXPECT_FALSE(MenuIsOpen(r.dumps[0]));
}

TEST(Selection, ADragHeldAboveTheTopEdgeScrollsBackToTheFirstLine) {
  Sandbox sandbox;
  const std::string text = Document();
  const std::string path = sandbox.WriteFile("doc.txt", text);
  const Geometry g = Measure(sandbox, path);
  const Origin origin = ClientOrigin(g.dump);
  const int column = 4;
  const int x = origin.x + g.dump["rows"][0]["x"].get<int>() + PenAfter(g.dump, text.substr(0, column)) + 1;
  const std::string above = std::to_string(x) + " " + std::to_string(origin.y - 8);
  // From row 2 of the second page, held above the text for longer than
  // the scrolling back to the top takes.
  const std::string press = std::to_string(x) + " " +
                            std::to_string(origin.y + g.dump["rows"][2]["y"].get<int>() + FontHeight(g.dump) / 2);
  RunResult r = RunViewer(sandbox, Options({"key Next", "dump", "down " + press, "move " + above, "wait 3000",
                                            "up " + above, "dump"},
                                           {path}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 2u);
  const std::string secondTop = r.dumps[0]["rows"][0]["text"].get<std::string>();
  const int pressed = std::stoi(secondTop.substr(5, 3)) + 2;
  ASSERT_GT(pressed, 2 + 2) << "Next did not scroll: " << secondTop;
  EXPECT_EQ(r.dumps[1]["rows"][0]["text"], Latin1ToUtf8(NumberedLine(0) + " caf\xE9 au lait"));
  const Json& selected = r.dumps[1]["selection"];
  ASSERT_TRUE(selected.is_array()) << selected.dump();
  EXPECT_EQ(selected[0].get<std::size_t>(), static_cast<std::size_t>(column));
  EXPECT_EQ(selected[1].get<std::size_t>(), LineStart(text, pressed) + column);
}

// A document of size bytes, nearly all a hole, with short lines at the top
// and at the end, and points over it: the start of its first row, a few
// bytes into its second, and past the text of the last row shown at its end.
struct LargeDocument {
  std::string path;
  std::string head;
  std::string top, small, pastLast;
};

LargeDocument MakeLargeDocument(Sandbox& sandbox, std::uint64_t size) {
  LargeDocument d;
  d.head = NumberedLines(40);
  d.path = sandbox.MakeSparseFile("big.txt", size, d.head, "\n" + NumberedLines(40, "end "));
  const Geometry g = Measure(sandbox, d.path);
  d.top = g.Before(d.head, 0, 0);
  d.small = g.Before(d.head, 1, 4);
  RunResult atEnd = RunViewer(sandbox, Options({"key End", "dump"}, {d.path}));
  EXPECT_EQ(atEnd.exitStatus, 0) << atEnd.errorText;
  if (atEnd.dumps.empty() || atEnd.dumps[0]["rows"].empty()) return d;
  const Json& rows = atEnd.dumps[0]["rows"];
  const Origin origin = ClientOrigin(atEnd.dumps[0]);
  d.pastLast = std::to_string(origin.x + 200) + " " +
               std::to_string(origin.y + rows.back()["y"].get<int>() + FontHeight(g.dump) / 2);
  return d;
}

TEST(Selection, ASelectionOver64MBIsRefusedWithAMessageAndTheClipboardKept) {
  Sandbox sandbox;
  const std::uint64_t size = std::uint64_t{65} << 20;
  const LargeDocument doc = MakeLargeDocument(sandbox, size);
  ASSERT_FALSE(doc.pastLast.empty());
  const std::string& path = doc.path;
  const std::string& head = doc.head;
  const std::string& top = doc.top;
  const std::string& small = doc.small;
  const std::string& pastLast = doc.pastLast;

  // The run above left the view at the end, which the next start brings back.
  RunResult r = RunViewer(sandbox, Options({"key Home", "down " + top, "move " + small, "up " + small, "key ctrl+C", "dump",
                                            "down " + top, "up " + top, "key End", "down " + pastLast + " shift",
                                            "up " + pastLast + " shift", "dump", "key ctrl+C", "dump", "ok", "dump"},
                                           {path}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 4u);
  const std::string copied = head.substr(0, LineStart(head, 1) + 4);
  EXPECT_EQ(r.dumps[0]["clipboard"], copied);
  const Json& selected = r.dumps[1]["selection"];
  ASSERT_TRUE(selected.is_array()) << selected.dump();
  EXPECT_EQ(selected[0].get<std::uint64_t>(), 0u);
  // Up to the end of the last row's text: before the file's final line break.
  EXPECT_EQ(selected[1].get<std::uint64_t>(), size - 1);
  EXPECT_TRUE(r.dumps[1]["modal"].is_null());
  // Ctrl+C refuses with a message box and leaves the clipboard as it was.
  EXPECT_FALSE(r.dumps[2]["modal"].is_null()) << "no message for a selection over 64 MB";
  const std::vector<std::string> messages = MessageTexts(r.dumps[2]);
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find("too large"), std::string::npos) << messages.back();
  EXPECT_EQ(r.dumps[2]["clipboard"], copied);
  EXPECT_TRUE(r.dumps[3]["modal"].is_null());
  EXPECT_EQ(r.dumps[3]["clipboard"], copied);
  EXPECT_EQ(r.dumps[3]["selection"], selected);
}

// A copy of tens of MB holds its text once: it is read in pieces, counted
// first and written into a text of its exact size that the clipboard takes
// over. The viewer's peak resident memory stays below twice the copied
// UTF-8 (a text that grew by doubling and was copied twice on its way to
// the clipboard took three times that and more).
TEST(Selection, ACopyOfTensOfMegabytesHoldsItsTextOnce) {
#if defined(NIMBREL_SANITIZED)
  GTEST_SKIP() << "the sanitizers' own memory hides the copy's";
#else
  Sandbox sandbox;
  std::string line;
  for (int i = 0; i < 39; ++i) line += (i % 2 == 0) ? "\xE9" : "a";
  line += "\n";
  std::string text;
  constexpr std::size_t kSize = std::size_t{40} << 20;
  text.reserve(kSize + line.size());
  while (text.size() < kSize) text += line;
  std::size_t utf8Size = 0;
  for (char c : text) utf8Size += static_cast<std::uint8_t>(c) >= 0x80 ? 2 : 1;
  const std::string path = sandbox.WriteFile("big.txt", text);
  const Geometry g = Measure(sandbox, path);
  const std::string top = g.Before(text, 0, 0);
  RunResult end = RunViewer(sandbox, Options({"key End", "dump"}, {path}));
  ASSERT_EQ(end.exitStatus, 0) << end.errorText;
  const Json& rows = end.dumps.at(0)["rows"];
  ASSERT_FALSE(rows.empty());
  const Origin origin = ClientOrigin(end.dumps[0]);
  const std::string pastLast = std::to_string(origin.x + 200) + " " +
                               std::to_string(origin.y + rows.back()["y"].get<int>() + FontHeight(g.dump) / 2);
  // Selected from the first byte to the end, copied, and no dump (its record
  // of the clipboard would cost more than the copy).
  const std::vector<std::string> select = {"key Home", "down " + top, "up " + top, "key End",
                                           "down " + pastLast + " shift", "up " + pastLast + " shift"};
  std::vector<std::string> script = select;
  script.push_back("key ctrl+C");
  RunResult copy = RunViewer(sandbox, Options(script, {path}));
  ASSERT_EQ(copy.exitStatus, 0) << copy.errorText;
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  const std::size_t peak = static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // of the largest run so far
  EXPECT_LT(peak, 2 * utf8Size) << "peak resident bytes for " << utf8Size << " bytes of UTF-8";

  // And the copy is the text, every byte of it.
  script.push_back("dump");
  RunResult shown = RunViewer(sandbox, Options(script, {path}));
  ASSERT_EQ(shown.exitStatus, 0) << shown.errorText;
  ASSERT_EQ(shown.dumps.size(), 1u);
  const Json& selected = shown.dumps[0]["selection"];
  ASSERT_TRUE(selected.is_array()) << selected.dump();
  const auto last = selected[1].get<std::size_t>();
  EXPECT_EQ(selected[0].get<std::size_t>(), 0u);
  EXPECT_GE(last, text.size() - line.size());
  EXPECT_TRUE(shown.dumps[0]["clipboard"].get<std::string>() == Latin1ToUtf8(text.substr(0, last)));
#endif
}

// The end of a drag offers the selection as the primary selection only up
// to 4 MB: a larger one is not read for it (the last one offered stays).
TEST(Selection, ASelectionOver4MBIsNotOfferedAsThePrimarySelection) {
  Sandbox sandbox;
  const LargeDocument doc = MakeLargeDocument(sandbox, std::uint64_t{5} << 20);
  ASSERT_FALSE(doc.pastLast.empty());
  RunResult r = RunViewer(sandbox, Options({"key Home", "down " + doc.top, "move " + doc.small, "up " + doc.small,
                                            "dump", "down " + doc.top, "up " + doc.top, "key End",
                                            "down " + doc.pastLast + " shift", "up " + doc.pastLast + " shift", "dump"},
                                           {doc.path}));
  ASSERT_EQ(r.exitStatus, 0) << r.errorText;
  ASSERT_EQ(r.dumps.size(), 2u);
  const std::string offered = doc.head.substr(0, LineStart(doc.head, 1) + 4);
  EXPECT_EQ(r.dumps[0]["primary"], offered);
  const Json& selected = r.dumps[1]["selection"];
  ASSERT_TRUE(selected.is_array()) << selected.dump();
  EXPECT_GT(selected[1].get<std::uint64_t>() - selected[0].get<std::uint64_t>(), std::uint64_t{4} << 20);
  EXPECT_EQ(r.dumps[1]["primary"], offered);
}

}  // namespace
}  // namespace viewer_test
