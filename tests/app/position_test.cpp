// Where the view is and going to a place, as a user drives it in the
// headless display: the `position` record and the position line after
// moves, against a naive count of the document; the background count;
// Ctrl+G with each kind of entry and with bad ones; a line the count has
// not reached, counted forward and cancelled; a time in a generated log
// with gaps and lines without times, against a naive scan.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

// Line starts of text: line n (from 1) begins at starts[n - 1].
std::vector<std::size_t> LineStarts(const std::string& text) {
  std::vector<std::size_t> starts;
  if (text.empty()) return starts;
  starts.push_back(0);
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  return starts;
}

std::uint64_t LineOf(const std::vector<std::size_t>& starts, std::size_t offset) {
  return static_cast<std::uint64_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin());
}

const Json& PositionOf(const Json& dump) {
  static const Json kNone = Json::object();
  if (!dump.contains("position")) {
    ADD_FAILURE() << "no position in the dump";
    return kNone;
  }
  return dump["position"];
}

std::string WindowText(const Json* window) { return window != nullptr ? (*window)["text"].get<std::string>() : ""; }

// Lines of varying length, numbered, ending with a line without LF: several
// blocks, lines across block edges.
std::string VariedDocument(int lines) {
  std::mt19937 random(5);
  std::string text;
  for (int i = 1; i <= lines; ++i) {
    text += "n" + std::to_string(i) + " " + std::string(random() % 120, 'w');
    if (i < lines) text += "\n";
  }
  return text;
}

TEST(Position, LineFollowsEveryMoveAndTheCountFinishesInTheBackground) {
  const std::string text = VariedDocument(40000);
  const std::vector<std::size_t> starts = LineStarts(text);
  std::vector<std::string> script = {"dump", "wait 300", "dump"};
  const char* moves[] = {"key Next", "key Next", "key Down", "key End", "key Up", "key Home", "key Next"};
  for (const char* move : moves) {
    script.push_back(move);
    script.push_back("dump");
  }
  for (int wrap : {1, 0}) {
    SCOPED_TRACE(wrap ? "wrap on" : "wrap off");
    Sandbox sandbox;
    const std::string path = sandbox.WriteFile("doc.txt", text);
    SeedDwordSettings(sandbox, {{"WordWrap", wrap}});
    RunResult r = RunViewer(sandbox, Options(script, {path}));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 2 + std::size(moves));
    const Json& first = PositionOf(r.dumps[0]);
    EXPECT_EQ(first["offset"], 0);
    EXPECT_EQ(first["line"], 1);
    EXPECT_TRUE(first["lines"].is_null()) << "counted before any wait";
    const Json& counted = PositionOf(r.dumps[1]);
    EXPECT_EQ(counted["lines"], starts.size());
    EXPECT_EQ(counted["counted"], text.size());
    for (std::size_t d = 2; d < r.dumps.size(); ++d) {
      const Json& p = PositionOf(r.dumps[d]);
      const auto offset = p["offset"].get<std::size_t>();
      EXPECT_EQ(p["line"], LineOf(starts, offset)) << "dump " << d;
      EXPECT_DOUBLE_EQ(p["percent"].get<double>(),
                       std::floor(static_cast<double>(offset) * 10000.0 / static_cast<double>(text.size())) / 100.0)
          << "dump " << d;
      const std::string shown = WindowText(FindWindowOfClass(r.dumps[d], "NIMBREL_POSITION"));
      EXPECT_EQ(shown.rfind("line ", 0), 0u) << shown;
      const std::string row = RowTexts(r.dumps[d]).at(0);
      EXPECT_EQ(text.compare(offset, row.size(), row), 0) << "the top row is the text at offset";
    }
  }
}

// Runs script on a document and returns the dumps.
std::vector<Json> RunScript(Sandbox& sandbox, const std::string& path, std::vector<std::string> script) {
  RunResult r = RunViewer(sandbox, Options(std::move(script), {path}));
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
  return r.dumps;
}

std::string GoToStatus(const Json& dump) { return WindowText(FindWindowOfClass(dump, "goto")); }

TEST(GoTo, EachKindOfEntryGoesToItsLineAndBadOnesSayWhyAndMoveNothing) {
  Sandbox sandbox;
  const std::string text = VariedDocument(40000);
  const std::vector<std::size_t> starts = LineStarts(text);
  const std::string path = sandbox.WriteFile("doc.txt", text);
  struct Case {
    const char* entry;
    std::size_t byte;  // a byte of the line that must be at the top
  } cases[] = {
      {"12345", starts[12344]},
      {"1", 0},
      {"40000", starts[39999]},
      {"50%", text.size() / 2},
      {"0%", 0},
      {"@1048576", 1048576},
      {"0x100000", 0x100000},
      {"@0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const auto dumps = RunScript(sandbox, path, {"wait 300", "key End", "dump", "key ctrl+G", "dump",
                                                 std::string("type ") + c.entry, "key Return", "dump"});
    ASSERT_EQ(dumps.size(), 3u);
    EXPECT_NE(FindWindowOfClass(dumps[1], "goto"), nullptr) << "the box is open";
    EXPECT_EQ(FindWindowOfClass(dumps[2], "goto"), nullptr) << "the box closed after going";
    // The line at the top, or as near as the last page lets it come.
    const std::size_t lastPageTop = PositionOf(dumps[0])["offset"].get<std::size_t>();
    const std::size_t start = std::min(starts[LineOf(starts, c.byte) - 1], lastPageTop);
    const Json& p = PositionOf(dumps[2]);
    EXPECT_EQ(p["offset"], start);
    EXPECT_EQ(p["line"], LineOf(starts, start));
  }
  struct Bad {
    const char* entry;
    const char* says;
  } bad[] = {
      {"abc", "Not a line number"},
      {"-5", "negative"},
      {"0", "numbered from 1"},
      {"40001", "the file has 40,000 lines"},
      {"101%", "from 0 to 100"},
      {"@99999999999", "Past the end"},
      {"0xZZ", "hexadecimal"},
      {"14:03", "No times recognised"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.entry);
    const auto dumps = RunScript(sandbox, path, {"wait 300", "key Next", "dump", "key ctrl+G",
                                           std::string("type ") + b.entry, "key Return", "dump"});
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_NE(GoToStatus(dumps[1]).find(b.says), std::string::npos) << GoToStatus(dumps[1]);
    EXPECT_EQ(PositionOf(dumps[1])["offset"], PositionOf(dumps[0])["offset"]) << "a bad entry moved the view";
  }
}

// A line far into a file that is not counted yet: counted forward with the
// progress in the box, Escape cancels (the view stays), and asked again it
// is reached once the count gets there.
TEST(GoTo, AnUncountedLineIsCountedForwardAndEscapeCancels) {
  Sandbox sandbox;
  const std::string path = sandbox.PathOf("sparse.txt");
  const off_t size = off_t{1} << 30;
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "first\n", 6, 0), 6);
    ASSERT_EQ(::pwrite(fd, "\nlast\n", 6, size - 6), 6);
    ::close(fd);
  }
  const auto dumps = RunScript(sandbox, path, {"key ctrl+G", "type 3", "key Return", "dump", "key Escape", "dump",
                                         "wait 20", "dump", "key Return", "wait 5000", "dump"});
  ASSERT_EQ(dumps.size(), 4u);
  EXPECT_NE(GoToStatus(dumps[0]).find("Counting lines"), std::string::npos) << GoToStatus(dumps[0]);
  EXPECT_NE(GoToStatus(dumps[1]).find("Cancelled"), std::string::npos) << GoToStatus(dumps[1]);
  EXPECT_EQ(PositionOf(dumps[2])["offset"], 0) << "a cancelled count moved the view";
  EXPECT_NE(FindWindowOfClass(dumps[2], "goto"), nullptr);
  // A line asked of a document that another replaces before the count gets
  // there is not looked for in the new one.
  const std::string other = sandbox.WriteFile("other.txt", NumberedLines(500));
  const auto replaced = RunScript(sandbox, path, {"key ctrl+G", "type 3", "key Return", "drop " + other,
                                                  "wait 50", "dump"});
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(PositionOf(replaced[0])["offset"], 0) << "the line was looked for in the new document";
  EXPECT_EQ(PositionOf(replaced[0])["lines"], 500);

  // Line 3 is the last: the last page shows it, under line 2's gigabyte.
  const Json& p = PositionOf(dumps[3]);
  EXPECT_EQ(FindWindowOfClass(dumps[3], "goto"), nullptr);
  EXPECT_EQ(RowTexts(dumps[3]).back(), "last");
  EXPECT_EQ(p["line"], 2);
  EXPECT_EQ(p["lines"], 3);
  EXPECT_EQ(p["counted"], size);
}

// A log of ISO times with gaps (minutes without lines), lines without times
// between them (a stack trace), and a target between, on and around times:
// the line gone to is the first whose time is at or after the target, as a
// naive scan finds it.
TEST(GoTo, ATimeGoesToTheFirstLineAtOrAfterItAsANaiveScanFindsIt) {
  Sandbox sandbox;
  std::mt19937 random(9);
  std::string text;
  std::vector<std::pair<int, std::size_t>> timed;  // seconds from 08:00:00, line start
  int seconds = 0;
  for (int i = 0; i < 15000; ++i) {
    seconds += random() % 50 == 0 ? 120 : static_cast<int>(random() % 3);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "2026-12-22 %02d:%02d:%02d.%03d", 8 + seconds / 3600, seconds / 60 % 60,
                  seconds % 60, static_cast<int>(random() % 1000));
    timed.emplace_back(seconds, text.size());
    text += std::string(stamp) + " INFO event " + std::to_string(i) + "\n";
    if (random() % 20 == 0) text += "    at frame one\n    at frame two\n";
  }
  const std::string path = sandbox.WriteFile("app.log", text);
  auto naive = [&](int target) -> std::size_t {
    for (const auto& [t, start] : timed) {
      if (t >= target) return start;
    }
    return LineStarts(text).back();
  };
  std::vector<int> targets = {0, seconds, seconds + 10};
  for (int k = 0; k < 6; ++k) targets.push_back(static_cast<int>(random() % static_cast<unsigned>(seconds)));
  for (int target : targets) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "2026-12-22 %02d:%02d:%02d", 8 + target / 3600, target / 60 % 60, target % 60);
    SCOPED_TRACE(entry);
    const auto dumps = RunScript(sandbox, path, {"key End", "dump", "key Home", "key ctrl+G",
                                                 std::string("type ") + entry, "key Return", "dump"});
    ASSERT_EQ(dumps.size(), 2u);
    // At the top, or as near as the last page lets it come.
    EXPECT_EQ(PositionOf(dumps[1])["offset"], std::min(naive(target), PositionOf(dumps[0])["offset"].get<std::size_t>()))
        << GoToStatus(dumps[1]);
  }
  // A time of day alone takes the date of the view's line; before the
  // first time is the start.
  const auto dumps = RunScript(sandbox, path, {"key ctrl+G", "type 08:00:05", "key Return", "dump", "key ctrl+G",
                                         "type 2026-12-21T23:00:00Z", "key Return", "dump"});
  ASSERT_EQ(dumps.size(), 2u);
  EXPECT_EQ(PositionOf(dumps[0])["offset"], naive(5));
  EXPECT_EQ(PositionOf(dumps[1])["offset"], 0);
}

// "Line Numbers" on: every row that begins a text line starts with that
// line's number, as a naive count gives it, right-aligned (the numbers end
// at one x); a wrapped continuation row has none; the text of the rows,
// read after the numbers, is the document from the top on. Across 9999 to
// 10000 (the gutter widens), with word wrap and without, empty lines among
// them.
TEST(LineNumbers, EachTextLinesNumberIsRightAlignedBesideItAndContinuationRowsHaveNone) {
  std::string text;
  std::mt19937 random(6);
  for (int i = 1; i <= 12000; ++i) {
    if (i % 7 == 0) {
      text += "\n";  // an empty line
      continue;
    }
    text += "L" + std::to_string(i) + "-" + std::string(random() % 90, 'w') + "\n";
  }
  const std::vector<std::size_t> starts = LineStarts(text);
  for (int wrap : {1, 0}) {
    SCOPED_TRACE(wrap ? "wrap on" : "wrap off");
    Sandbox sandbox;
    const std::string path = sandbox.WriteFile("doc.txt", text);
    SeedDwordSettings(sandbox, {{"WordWrap", wrap}, {"LineNumbers", 1}});
    RunResult r = RunViewer(sandbox, Options({"wait 200", "dump", "key ctrl+G", "type 9990", "key Return", "dump"},
                                             {path}));
    ASSERT_EQ(r.exitStatus, 0) << r.errorText;
    ASSERT_EQ(r.dumps.size(), 2u);
    for (const Json& d : r.dumps) {
      const Json& widths = d["font"]["widths"];
      int digitWidth = 0;
      for (char c = '0'; c <= '9'; ++c) digitWidth = std::max(digitWidth, widths[static_cast<int>(c)].get<int>());
      std::size_t at = PositionOf(d)["offset"].get<std::size_t>();
      ASSERT_EQ(at, starts[LineOf(starts, at) - 1]) << "the top is a line start here";
      int numberEnd = -1;
      int numbered = 0;
      for (const Json& row : d["rows"]) {
        std::string shown = row["text"].get<std::string>();
        std::size_t digits = 0;
        while (digits < shown.size() && std::isdigit(static_cast<unsigned char>(shown[digits]))) ++digits;
        const bool begins = at == 0 || text[at - 1] == '\n';
        if (begins) {
          ASSERT_GT(digits, 0u) << "no number on a row that begins line " << LineOf(starts, at) << ": " << shown;
          EXPECT_EQ(shown.substr(0, digits), std::to_string(LineOf(starts, at)));
          // The row's x is the first digit's, drawn at the right of its cell.
          const int first = widths[static_cast<int>(shown[0])].get<int>();
          const int end = row["x"].get<int>() - (digitWidth - first) + static_cast<int>(digits) * digitWidth;
          EXPECT_GE(row["x"].get<int>(), 1) << "the number does not fit its gutter: " << shown;
          if (numberEnd < 0) numberEnd = end;
          EXPECT_EQ(end, numberEnd) << "not right-aligned: " << shown;
          ++numbered;
        } else {
          EXPECT_EQ(digits, 0u) << "a continuation row has a number: " << shown;
        }
        const std::string rest = shown.substr(digits);
        EXPECT_EQ(text.compare(at, rest.size(), rest), 0) << "row text is not the document's: " << shown;
        at += rest.size();
        if (wrap == 0) {
          // Cut at the right edge: on to the next line.
          at = text.find('\n', at);
        }
        if (at < text.size() && text[at] == '\n') ++at;
      }
      EXPECT_GE(numbered, 5);
    }
  }
}

}  // namespace
}  // namespace viewer_test
