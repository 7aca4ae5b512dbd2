// The line filter as a user drives it in the headless display: "Only" and
// "Hide" in the find panel, the Filter menu, paging, copy, a restart. What
// every screen shows is checked against the lines of the document that a
// plain scan made here lets through (as grep, or grep -v for a hide rule,
// would print them).
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/support/shell_command.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

struct Rule {
  std::string text;
  bool regex = false;
  bool show = true;
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool Matches(const std::string& line, const Rule& rule) {
  if (rule.regex) return std::regex_search(line, std::regex(rule.text, std::regex::icase));
  return Lower(line).find(Lower(rule.text)) != std::string::npos;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lf = text.find('\n', at);
    if (lf == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, lf - at));
    at = lf + 1;
  }
  return lines;
}

// The lines every rule lets through, in file order.
std::vector<std::string> Passing(const std::string& text, const std::vector<Rule>& rules) {
  std::vector<std::string> out;
  for (const std::string& line : SplitLines(text)) {
    bool pass = true;
    for (const Rule& r : rules) pass = pass && Matches(line, r) == r.show;
    if (pass) out.push_back(line);
  }
  return out;
}

// About 190 KB of numbered lines of many lengths (some wrap into several
// rows), levels on some; the first and the last line are ERROR lines; an
// ERROR line runs across the first block edge, an info line across the
// second, both with "edge" in them.
std::string LogDocument() {
  std::string text;
  unsigned seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int i = 0; text.size() < 190000; ++i) {
    const bool edge1 = text.size() < 65536 && text.size() + 200 > 65536 && text.size() + 20 < 65536;
    const bool edge2 = text.size() < 131072 && text.size() + 200 > 131072 && text.size() + 20 < 131072;
    std::string level = i == 0 || edge1 || (i % 5 == 0 && !edge2) ? "ERROR" : (i % 3 == 0 ? "warn" : "info");
    std::string line = "L" + std::to_string(100000 + i).substr(1) + " " + level + " ";
    if (edge1 || edge2) line += "edge ";
    const unsigned words = edge1 || edge2 ? 40 : next() % 30;
    for (unsigned w = 0; w < words; ++w) line += (!edge1 && !edge2 && next() % 9 == 0 ? "timeout " : "word ");
    text += line + "\n";
  }
  text += "L99999 ERROR the end\n";
  return text;
}

std::vector<std::string> TapOn(const Json& window) {
  const Json& r = window["rect"];
  const std::string at = std::to_string((r[0].get<int>() + r[2].get<int>()) / 2) + " " +
                         std::to_string((r[1].get<int>() + r[3].get<int>()) / 2);
  return {"down " + at, "up " + at};
}

const Json* Button(const Json& dump, const std::string& title) {
  for (const Json& w : dump["windows"]) {
    if (w["class"] == "Button" && w["text"] == title) return &w;
  }
  return nullptr;
}

// Sets rules through the find panel: each typed, regex ticked as it asks,
// then "Only" or "Hide", then Escape, which closes the panel.
void AddRules(ViewerProcess& viewer, const std::vector<Rule>& rules) {
  bool regexOn = false;
  for (const Rule& rule : rules) {
    viewer.Send("key ctrl+F");
    viewer.Send("type " + rule.text);
    const Json panel = viewer.Dump();
    if (rule.regex != regexOn) {
      const Json* box = Button(panel, "Regex");
      ASSERT_NE(box, nullptr);
      for (const std::string& line : TapOn(*box)) viewer.Send(line);
      regexOn = rule.regex;
    }
    const Json* button = Button(panel, rule.show ? "Only" : "Hide");
    ASSERT_NE(button, nullptr) << panel.dump();
    for (const std::string& line : TapOn(*button)) viewer.Send(line);
    viewer.Send("key Escape");
  }
}

// A row without word wrap shows its text line as far as the window is wide.
bool ShowsStartOf(const std::string& row, const std::string& line) {
  return !row.empty() && line.compare(0, row.size(), row) == 0;
}

// The rows of a screen joined: with word wrap a text line is its rows one
// after the other, so the screens of a filtered view are pieces of the
// passing lines joined.
std::string Joined(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& r : rows) s += r;
  return s;
}

struct PagingCase {
  const char* name;
  std::vector<Rule> rules;
  bool wrap;
};

// Home to End by Page Down and back by Page Up: every screen shows passing
// lines only, in order, without a gap between two screens, from the first
// passing line to the last.
TEST(Filter, EveryScreenFromHomeToEndAndBackHoldsThePassingLines) {
  const std::string text = LogDocument();
  const std::vector<PagingCase> cases = {
      {"only a literal, no wrap", {{"error"}}, false},
      {"only a literal, wrap", {{"error"}}, true},
      {"hide a literal, no wrap", {{"error", false, false}}, false},
      {"hide a literal, wrap", {{"error", false, false}}, true},
      {"only an expression, no wrap", {{"(L0[0-9]{3}7|edge) ", true}}, false},
      {"only one, hide another, wrap", {{"error"}, {"timeout", false, false}}, true},
  };
  for (const PagingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    SeedWordWrap(sandbox, c.wrap);
    const std::string path = sandbox.WriteFile("log.txt", text);
    const std::vector<std::string> expected = Passing(text, c.rules);
    ASSERT_GT(expected.size(), 40u);
    // A passing line of every case runs across a block edge.
    bool acrossEdge = false;
    for (const std::size_t edgeAt : {65536, 131072}) {
      const std::size_t from = text.rfind('\n', edgeAt - 1) + 1;
      const std::string line = text.substr(from, text.find('\n', edgeAt) - from);
      acrossEdge = acrossEdge || std::find(expected.begin(), expected.end(), line) != expected.end();
    }
    ASSERT_TRUE(acrossEdge);
    ViewerProcess viewer(sandbox, Options({}, {path}));
    AddRules(viewer, c.rules);
    const Json first = viewer.Dump();
    ASSERT_EQ(first["filter"]["rules"].size(), c.rules.size()) << first["filter"].dump();

    // The passing lines joined, each row's text found in order: a line is
    // found whole (no wrap) or as the run of its rows (wrap).
    std::string all;
    std::vector<std::size_t> lineAt;
    for (const std::string& line : expected) {
      lineAt.push_back(all.size());
      all += line;
    }
    std::size_t lastStart = 0;
    auto check = [&](const Json& d, bool down) -> std::pair<std::size_t, std::size_t> {
      const std::vector<std::string> rows = RowTexts(d);
      EXPECT_FALSE(rows.empty());
      if (rows.empty()) return {0, 0};
      if (!c.wrap) {
        const auto it = std::find_if(expected.begin(), expected.end(),
                                     [&](const std::string& l) { return ShowsStartOf(rows[0], l); });
        EXPECT_NE(it, expected.end()) << rows[0];
        if (it == expected.end()) return {0, 0};
        const std::size_t k = static_cast<std::size_t>(it - expected.begin());
        for (std::size_t i = 0; i < rows.size(); ++i) {
          EXPECT_LT(k + i, expected.size());
          if (k + i < expected.size()) {
            EXPECT_TRUE(ShowsStartOf(rows[i], expected[k + i])) << "row " << i << ": " << rows[i];
          }
        }
        return {lineAt[k], lineAt[std::min(k + rows.size(), expected.size()) - 1] + expected[std::min(k + rows.size(), expected.size()) - 1].size()};
      }
      const std::string screen = Joined(rows);
      const std::size_t at = down ? all.find(screen, lastStart) : all.rfind(screen, lastStart);
      EXPECT_NE(at, std::string::npos) << rows[0];
      if (at == std::string::npos) return {0, 0};
      return {at, at + screen.size()};
    };
    // Down.
    std::pair<std::size_t, std::size_t> shown = check(first, true);
    EXPECT_EQ(shown.first, 0u) << "the first screen starts with the first passing line";
    int pages = 0;
    for (;;) {
      ASSERT_LT(++pages, 400);
      viewer.Send("key Next");
      const Json d = viewer.Dump();
      lastStart = shown.first;
      const std::pair<std::size_t, std::size_t> now = check(d, true);
      if (::testing::Test::HasFailure()) return;
      EXPECT_LE(now.first, shown.second) << "a gap between two screens";
      if (now == shown) break;
      EXPECT_GT(now.first, shown.first);
      shown = now;
    }
    EXPECT_EQ(shown.second, all.size()) << "the last screen ends with the last passing line";
    EXPECT_TRUE(ShowsStartOf(RowTexts(viewer.Dump()).back(), expected.back()));
    // And back up.
    pages = 0;
    for (;;) {
      ASSERT_LT(++pages, 400);
      viewer.Send("key Prior");
      const Json d = viewer.Dump();
      lastStart = shown.first;
      const std::pair<std::size_t, std::size_t> now = check(d, false);
      if (::testing::Test::HasFailure()) return;
      EXPECT_GE(now.second, shown.first) << "a gap between two screens";
      if (now == shown) break;
      EXPECT_LT(now.first, shown.first);
      shown = now;
    }
    EXPECT_EQ(shown.first, 0u);
    // End and Home go to the same first and last screens.
    viewer.Send("key End");
    EXPECT_TRUE(ShowsStartOf(RowTexts(viewer.Dump()).back(), expected.back()));
    viewer.Send("key Home");
    EXPECT_EQ(RowTexts(viewer.Dump()).front().substr(0, 6), expected.front().substr(0, 6));
    // The count is that of the passing lines.
    viewer.Send("wait 5000");
    const Json counted = viewer.Dump();
    EXPECT_TRUE(counted["filter"]["counted"].get<bool>());
    EXPECT_EQ(counted["filter"]["count"].get<std::size_t>(), expected.size());
    // And the position line says it.
    const std::string position = counted["position"]["text"].get<std::string>();
    EXPECT_NE(position.find(std::to_string(expected.size()) + " matching lines"), std::string::npos) << position;
    RunResult end = viewer.Finish();
    EXPECT_EQ(end.exitStatus, 0) << end.errorText;
  }
}

// The top text line before and after: a filter turned on shows the nearest
// passing line at or after it; removed, the line at the top stays there.
// The Filter menu lists the rules; a rule chosen there goes.
TEST(Filter, TurningItOnAndOffKeepsThePlace) {
  Sandbox sandbox;
  const std::string text = LogDocument();
  const std::string path = sandbox.WriteFile("log.txt", text);
  const std::vector<std::string> lines = SplitLines(text);
  SeedWordWrap(sandbox, false);
  ViewerProcess viewer(sandbox, Options({"key Next", "key Next", "key Down"}, {path}));
  const Json before = viewer.Dump();
  const std::string top = RowTexts(before).at(0);
  auto startsWith = [](const std::string& row) {
    return [row](const std::string& l) { return ShowsStartOf(row, l); };
  };
  const auto topIt = std::find_if(lines.begin(), lines.end(), startsWith(top));
  ASSERT_NE(topIt, lines.end());
  AddRules(viewer, {{"error"}, {"timeout", false, false}});
  const Json on = viewer.Dump();
  const Rule error{"error"};
  const Rule timeout{"timeout", false, false};
  auto firstPassing = std::find_if(topIt, lines.end(),
                                   [&](const std::string& l) { return Matches(l, error) && !Matches(l, timeout); });
  ASSERT_NE(firstPassing, lines.end());
  EXPECT_TRUE(ShowsStartOf(RowTexts(on).at(0), *firstPassing)) << RowTexts(on).at(0);
  viewer.Send("key Next");
  const std::string filteredTop = RowTexts(viewer.Dump()).at(0);

  // The menu: the count, each rule, "Remove all". The hide rule removed.
  viewer.Send("menu File / Filter");
  viewer.Send("choose Hide: timeout");
  viewer.Send("wait 100");
  const Json one = viewer.Dump();
  ASSERT_EQ(one["filter"]["rules"].size(), 1u) << one["filter"].dump();
  EXPECT_EQ(one["filter"]["rules"][0]["text"], "error");
  EXPECT_TRUE(one["filter"]["rules"][0]["show"].get<bool>());
  EXPECT_EQ(RowTexts(one).at(0), filteredTop);
  for (const std::string& row : RowTexts(one)) EXPECT_TRUE(row.substr(7, 5) == "ERROR") << row;

  viewer.Send("menu File / Filter");
  viewer.Send("choose Remove all");
  viewer.Send("wait 100");
  const Json off = viewer.Dump();
  EXPECT_TRUE(off["filter"]["rules"].empty());
  const std::vector<std::string> rows = RowTexts(off);
  EXPECT_EQ(rows.at(0), filteredTop);
  // Its context: the lines after it in the file.
  const auto at = std::find_if(lines.begin(), lines.end(), startsWith(filteredTop));
  ASSERT_NE(at, lines.end());
  EXPECT_TRUE(ShowsStartOf(rows.at(1), *(at + 1))) << rows.at(1);
  RunResult end = viewer.Finish();
  EXPECT_EQ(end.exitStatus, 0) << end.errorText;
}

// A filter that lets no line through shows nothing and says so; removed,
// the view is back where it was.
TEST(Filter, NoPassingLineShowsNothing) {
  Sandbox sandbox;
  const std::string text = LogDocument();
  const std::string path = sandbox.WriteFile("log.txt", text);
  ViewerProcess viewer(sandbox, Options({"key Next"}, {path}));
  const std::vector<std::string> before = RowTexts(viewer.Dump());
  AddRules(viewer, {{"no such words"}});
  viewer.Send("wait 1000");
  const Json none = viewer.Dump();
  EXPECT_TRUE(RowTexts(none).empty());
  EXPECT_EQ(none["filter"]["count"].get<int>(), 0);
  EXPECT_NE(none["position"]["text"].get<std::string>().find("No matching lines"), std::string::npos);
  EXPECT_TRUE(none["filter"]["counted"].get<bool>());
  viewer.Send("key End");
  viewer.Send("key Prior");
  EXPECT_TRUE(RowTexts(viewer.Dump()).empty());
  viewer.Send("menu File / Filter");
  viewer.Send("choose Remove all");
  viewer.Send("wait 100");
  EXPECT_EQ(RowTexts(viewer.Dump()), before);
  RunResult end = viewer.Finish();
  EXPECT_EQ(end.exitStatus, 0) << end.errorText;
}

// A selection over rows of the filtered view copies those lines, each ended
// by an LF, and none of the lines hidden between them.
TEST(Filter, CopyTakesTheLinesShown) {
  Sandbox sandbox;
  const std::string text = LogDocument();
  const std::string path = sandbox.WriteFile("log.txt", text);
  SeedWordWrap(sandbox, false);
  ViewerProcess viewer(sandbox, Options({}, {path}));
  AddRules(viewer, {{"L0[0-9]{3}7 ", true}});
  const Json d = viewer.Dump();
  const std::vector<std::string> rows = RowTexts(d);
  ASSERT_GE(rows.size(), 4u);
  const Origin o = ClientOrigin(d);
  const int y0 = o.y + d["rows"][0]["y"].get<int>() + 2;
  const int y2 = o.y + d["rows"][2]["y"].get<int>() + 2;
  const int x = o.x + 1;
  const int xEnd = o.x + d["screen"][0].get<int>() - 20;
  viewer.Send("down " + std::to_string(x) + " " + std::to_string(y0));
  viewer.Send("move " + std::to_string(xEnd) + " " + std::to_string(y2));
  viewer.Send("up " + std::to_string(xEnd) + " " + std::to_string(y2));
  viewer.Send("key ctrl+C");
  const Json copied = viewer.Dump();
  const std::string clip = copied["clipboard"].get<std::string>();
  // The lines of rows 0 and 1 whole, that of row 2 up to the point.
  const std::vector<std::string> shown = Passing(text, {{"L0[0-9]{3}7 ", true}});
  ASSERT_TRUE(ShowsStartOf(rows[0], shown[0]));
  const std::string whole = shown[0] + "\n" + shown[1] + "\n";
  ASSERT_EQ(clip.substr(0, whole.size()), whole) << clip;
  const std::string rest = clip.substr(whole.size());
  ASSERT_GT(rest.size(), 1u);
  EXPECT_EQ(rest.back(), '\n');
  EXPECT_EQ(shown[2].substr(0, rest.size() - 1), rest.substr(0, rest.size() - 1));
  RunResult end = viewer.Finish();
  EXPECT_EQ(end.exitStatus, 0) << end.errorText;
}

// The last filter is remembered: after a restart the document opens
// unfiltered and the Filter menu offers it again.
TEST(Filter, TheLastFilterIsRememberedForTheMenu) {
  Sandbox sandbox;
  const std::string text = LogDocument();
  const std::string path = sandbox.WriteFile("log.txt", text);
  SeedWordWrap(sandbox, false);
  {
    ViewerProcess viewer(sandbox, Options({}, {path}));
    AddRules(viewer, {{"error"}, {"timeout", false, false}});
    viewer.Send("menu File / Filter");
    viewer.Send("choose Remove all");
    RunResult end = viewer.Finish();
    EXPECT_EQ(end.exitStatus, 0) << end.errorText;
  }
  ViewerProcess viewer(sandbox, Options({}, {path}));
  const Json start = viewer.Dump();
  EXPECT_TRUE(start["filter"]["rules"].empty());
  EXPECT_TRUE(ShowsStartOf(RowTexts(start).at(0), SplitLines(text).at(0)));
  viewer.Send("menu File / Filter");
  viewer.Send("choose Filter again: Only: error, Hide: timeout");
  viewer.Send("wait 100");
  const Json again = viewer.Dump();
  ASSERT_EQ(again["filter"]["rules"].size(), 2u) << again["filter"].dump();
  EXPECT_FALSE(again["filter"]["rules"][1]["show"].get<bool>());
  const std::vector<std::string> expected = Passing(text, {{"error"}, {"timeout", false, false}});
  const std::vector<std::string> rows = RowTexts(again);
  ASSERT_FALSE(rows.empty());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(ShowsStartOf(rows[i], expected.at(i))) << rows[i];
  RunResult end = viewer.Finish();
  EXPECT_EQ(end.exitStatus, 0) << end.errorText;
}

// Following a file that grows while filtered: a new passing line shows at
// the end, a new hidden one does not.
TEST(Filter, GrowthWhileFollowingShowsNewPassingLines) {
  Sandbox sandbox;
  const std::string text = LogDocument();
  const std::string path = sandbox.WriteFile("log.txt", text);
  ViewerProcess viewer(sandbox, Options({}, {path}));
  AddRules(viewer, {{"error"}});
  viewer.Send("key End");
  viewer.Send("key ctrl+T");
  FILE* f = std::fopen(path.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  std::fputs("L99999 info not this one\nL99999 ERROR the new one\n", f);
  std::fclose(f);
  viewer.Send("wait 1000");
  const Json grown = viewer.Dump();
  const std::vector<std::string> rows = RowTexts(grown);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows.back(), "L99999 ERROR the new one");
  EXPECT_EQ(rows[rows.size() - 2], "L99999 ERROR the end");
  viewer.Send("wait 5000");
  EXPECT_EQ(viewer.Dump()["filter"]["count"].get<std::size_t>(), Passing(text, {{"error"}}).size() + 1);
  RunResult end = viewer.Finish();
  EXPECT_EQ(end.exitStatus, 0) << end.errorText;
}

// A long scan: the window answers meanwhile and the dump shows how far the
// scan got; Escape stops it and the view stays as it was; End shows the
// passing line near the end; without Escape the scan ends with the one
// passing line shown.
TEST(Filter, ALongScanShowsItsProgressAndEscapeStopsIt) {
  Sandbox sandbox;
  // 4.5 GiB, nearly all a hole; the only passing line lies near the end.
  const std::uint64_t size = std::uint64_t{9} << 29;
  const std::string path =
      sandbox.MakeSparseFile("big.txt", size, NumberedLines(200), "\nthe needle\n" + NumberedLines(60, "after "));
  SeedWordWrap(sandbox, false);
  ViewerProcess viewer(sandbox, Options({}, {path}));
  const std::vector<std::string> before = RowTexts(viewer.Dump());
  AddRules(viewer, {{"needle"}});
  const Json scanning = viewer.Dump();
  ASSERT_TRUE(scanning["filter"]["scanning"].is_number()) << scanning["filter"].dump();
  EXPECT_TRUE(RowTexts(scanning).empty());
  viewer.Send("key Escape");
  viewer.Send("wait 2000");
  const Json stopped = viewer.Dump();
  EXPECT_TRUE(stopped["filter"]["scanning"].is_null()) << stopped["filter"].dump();
  EXPECT_TRUE(RowTexts(stopped).empty());
  EXPECT_EQ(stopped["filter"]["rules"].size(), 1u);
  viewer.Send("key End");
  viewer.Send("wait 600000");
  EXPECT_EQ(RowTexts(viewer.Dump()), std::vector<std::string>{"the needle"});

  viewer.Send("menu File / Filter");
  viewer.Send("choose Remove all");
  viewer.Send("key Home");
  viewer.Send("wait 100");
  EXPECT_EQ(RowTexts(viewer.Dump()), before);
  AddRules(viewer, {{"needle"}});
  viewer.Send("wait 600000");
  const Json done = viewer.Dump();
  EXPECT_TRUE(done["filter"]["scanning"].is_null()) << done["filter"].dump();
  EXPECT_EQ(RowTexts(done), std::vector<std::string>{"the needle"}) << done["filter"].dump();
  EXPECT_TRUE(done["filter"]["counted"].get<bool>());
  EXPECT_EQ(done["filter"]["count"].get<int>(), 1);
  RunResult end = viewer.Finish();
  EXPECT_EQ(end.exitStatus, 0) << end.errorText;
}

// A hide rule that hides nearly every line: the walk through them goes in
// bounded steps between messages, shows how far it got, and ends with the
// one line that passes.
TEST(Filter, AHideRuleOverNearlyEveryLineWalksInSteps) {
  Sandbox sandbox;
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "x " + std::to_string(i) + "\n";
  text += "the one left\n";
  for (int i = 0; i < 50; ++i) text += "x tail " + std::to_string(i) + "\n";
  const std::string path = sandbox.WriteFile("hidden.txt", text);
  SeedWordWrap(sandbox, false);
  ViewerProcess viewer(sandbox, Options({}, {path}));
  AddRules(viewer, {{"x", false, false}});
  const Json walking = viewer.Dump();
  ASSERT_TRUE(walking["filter"]["scanning"].is_number()) << walking["filter"].dump();
  EXPECT_TRUE(RowTexts(walking).empty());
  viewer.Send("wait 600000");
  const Json done = viewer.Dump();
  EXPECT_TRUE(done["filter"]["scanning"].is_null()) << done["filter"].dump();
  EXPECT_EQ(RowTexts(done), std::vector<std::string>{"the one left"});
  EXPECT_EQ(done["filter"]["count"].get<int>(), 1);
  viewer.Send("key Home");
  viewer.Send("wait 600000");
  EXPECT_EQ(RowTexts(viewer.Dump()), std::vector<std::string>{"the one left"});
  RunResult end = viewer.Finish();
  EXPECT_EQ(end.exitStatus, 0) << end.errorText;
}

}  // namespace
}  // namespace viewer_test
