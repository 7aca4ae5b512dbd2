// TextSearch on real files against brute-force references: a naive scan for
// literals, PCRE2 run line by line over the whole text for expressions.
// The searches run in steps of random budgets, so slice edges fall
// everywhere, on files of several 64 KB blocks, and on worker threads:
// through TextSearch, and as jobs of tiny chunks, so that the edges of the
// threads' ranges fall everywhere too.
#include "find/find.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>
#include <random>
#include <string>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include "find/internal/matcher.h"
#include "find/internal/search_job.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr FileOffset kBlock = 65536;

unsigned char Lower(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  // The Windows-1252 pairs: Š/š, Œ/œ, Ž/ž, Ÿ/ÿ.
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 16);
  if (c == 0x9F) return 0xFF;
  return c;
}

// Every match of a literal in text, overlapping ones included.
std::vector<FindMatch> LiteralReference(const std::string& text, const std::string& needle, bool matchCase) {
  std::vector<FindMatch> all;
  for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
    bool same = true;
    for (std::size_t i = 0; i < needle.size() && same; ++i) {
      auto a = static_cast<unsigned char>(text[at + i]), b = static_cast<unsigned char>(needle[i]);
      same = matchCase ? a == b : Lower(a) == Lower(b);
    }
    if (same) all.push_back({static_cast<FileOffset>(at), static_cast<FileOffset>(at + needle.size())});
  }
  return all;
}

// Every match of an expression in text: each line on its own, its matches
// from its start, never empty (the lines here are all shorter than 1 MB).
// With utf8, in UTF mode (invalid bytes tolerated); with literal, pattern is
// a literal and every start counts, overlapping ones too.
std::vector<FindMatch> RegexReference(const std::string& text, const std::string& pattern, bool matchCase,
                                      bool utf8 = false, bool literal = false) {
  int code = 0;
  PCRE2_SIZE at = 0;
  std::uint32_t options = (matchCase ? 0 : PCRE2_CASELESS) | (literal ? PCRE2_LITERAL : PCRE2_UCP);
  options |= utf8 ? PCRE2_UTF | PCRE2_MATCH_INVALID_UTF : PCRE2_NEVER_UTF;
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &code, &at,
                                 nullptr);
  EXPECT_NE(re, nullptr) << pattern;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(re, nullptr);
  std::vector<FindMatch> all;
  std::size_t lineStart = 0;
  while (lineStart <= text.size()) {
    std::size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    const auto* line = reinterpret_cast<PCRE2_SPTR>(text.data() + lineStart);
    PCRE2_SIZE offset = 0;
    const PCRE2_SIZE length = lineEnd - lineStart;
    while (offset < length &&
           pcre2_match(re, line, length, offset, PCRE2_NOTEMPTY, data, nullptr) > 0) {
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
      all.push_back({static_cast<FileOffset>(lineStart + ov[0]), static_cast<FileOffset>(lineStart + ov[1])});
      offset = literal ? ov[0] + 1 : std::max(ov[1], offset + 1);
    }
    lineStart = lineEnd + 1;
  }
  pcre2_match_data_free(data);
  pcre2_code_free(re);
  return all;
}

// What a search should find: forward the first match starting at or after
// from, backward the last starting before it; with wrap, on from the other
// end.
std::optional<FindMatch> Expected(const std::vector<FindMatch>& all, FindDirection direction, FileOffset from,
                                  bool wrap, bool* wrapped) {
  *wrapped = false;
  if (direction == FindDirection::kForward) {
    for (const FindMatch& m : all) {
      if (m.start >= from) return m;
    }
    if (wrap && !all.empty() && all.front().start < from) {
      *wrapped = true;
      return all.front();
    }
  } else {
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (it->start < from) return *it;
    }
    if (wrap && !all.empty() && all.back().start >= from) {
      *wrapped = true;
      return all.back();
    }
  }
  return std::nullopt;
}

class TextSearchTest : public testing::Test {
 protected:
  void TearDown() override { file.Close(); }

  void Open(const std::string& bytes) {
    text = bytes;
    file.Close();
    ASSERT_TRUE(file.Open(dir.WriteFile("doc", bytes)));
  }

  void Query(const std::string& what, bool matchCase, bool regex, bool utf8 = false) {
    std::string error;
    ASSERT_TRUE(search.SetQuery({what, matchCase, regex, utf8}, &error)) << error;
  }

  // Runs a search to its end in steps of random budgets, checking that the
  // progress only grows; the match, or nothing. With threads, a few steps
  // and then the rest on that many worker threads (0: as many as it takes).
  std::optional<FindMatch> Run(FindDirection direction, FileOffset from, bool wrap, bool* wrapped = nullptr) {
    search.Start(file, direction, from, wrap);
    double progress = 0;
    FindStatus status = FindStatus::kRunning;
    int steps = 0;
    const int firstSteps = threads ? static_cast<int>(random() % 3) : 1 << 30;
    while (status == FindStatus::kRunning) {
      if (steps == firstSteps) search.RunInBackground(threads < 0 ? 0 : threads, nullptr);
      status = steps >= firstSteps ? search.WaitFor(std::chrono::milliseconds(random() % 3))
                                   : search.Step(static_cast<FileOffset>(1 + random() % 150000));
      EXPECT_GE(search.Progress(), progress);
      progress = search.Progress();
      EXPECT_LT(++steps, 100000) << "the search does not end";
      if (steps >= 100000) return std::nullopt;
    }
    if (wrapped) *wrapped = search.Wrapped();
    if (status == FindStatus::kFound) return search.Match();
    EXPECT_EQ(status, FindStatus::kNotFound) << search.FailureText();
    EXPECT_EQ(search.Progress(), 1.0);
    return std::nullopt;
  }

  // Searches from random offsets (and from the ends) both ways, with and
  // without wrap, and compares with the reference.
  void CheckAgainst(const std::vector<FindMatch>& all, int searches) {
    const FileOffset size = static_cast<FileOffset>(text.size());
    for (int i = 0; i < searches; ++i) {
      FileOffset from = static_cast<FileOffset>(random() % (text.size() + 1));
      if (i == 0) from = 0;
      if (i == 1) from = size;
      // Right at a block boundary and just past a match, where slices and
      // matches meet.
      if (i % 5 == 2) from = std::min(size, static_cast<FileOffset>(random() % (text.size() / kBlock + 1)) * kBlock);
      if (i % 5 == 3 && !all.empty()) from = all[random() % all.size()].start + 1;
      const auto direction = random() % 2 ? FindDirection::kForward : FindDirection::kBackward;
      const bool wrap = random() % 2;
      bool expectedWrap = false, gotWrap = false;
      const std::optional<FindMatch> expected = Expected(all, direction, from, wrap, &expectedWrap);
      const std::optional<FindMatch> got = Run(direction, from, wrap, &gotWrap);
      SCOPED_TRACE(testing::Message() << "from " << from << (direction == FindDirection::kForward ? " forward" : " backward")
                                      << (wrap ? " wrap" : ""));
      ASSERT_EQ(got.has_value(), expected.has_value()) << (got ? got->start : expected->start);
      if (got) {
        EXPECT_EQ(got->start, expected->start);
        EXPECT_EQ(got->end, expected->end);
        EXPECT_EQ(gotWrap, expectedWrap);
      }
    }
    // The matches overlapping a few ranges, as highlighting asks.
    for (int i = 0; i < 20; ++i) {
      const FileOffset a = static_cast<FileOffset>(random() % (text.size() + 1));
      const FileOffset b = std::min(size, a + static_cast<FileOffset>(random() % 3000));
      std::vector<FindMatch> expected, got;
      for (const FindMatch& m : all) {
        if (m.start < b && m.end > a && expected.size() < 50) expected.push_back(m);
      }
      ASSERT_TRUE(search.MatchesIn(file, a, b, 50, &got));
      ASSERT_EQ(got.size(), expected.size()) << a << "-" << b;
      for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].start, expected[k].start);
        EXPECT_EQ(got[k].end, expected[k].end);
      }
    }
  }

  // Searches as jobs of tiny chunks on several threads, from random
  // offsets both ways, and counts in tiny cells, against the reference.
  void CheckJobsAgainst(const std::vector<FindMatch>& all, const find_internal::Matcher& matcher, int searches) {
    const FileOffset size = static_cast<FileOffset>(text.size());
    for (int i = 0; i < searches; ++i) {
      FileOffset from = i == 0 ? 0 : static_cast<FileOffset>(random() % (text.size() + 1));
      if (i % 4 == 3 && !all.empty()) from = all[random() % all.size()].start + static_cast<FileOffset>(random() % 2);
      const auto direction = random() % 2 ? FindDirection::kForward : FindDirection::kBackward;
      const bool wrap = random() % 2;
      find_internal::SearchPlace place;
      place.forward = direction == FindDirection::kForward;
      const find_internal::SearchRange after{from, size}, below{0, from};
      place.ranges[0] = place.forward ? after : below;
      place.ranges[1] = place.forward ? below : after;
      place.rangeCount = wrap ? 2 : 1;
      place.cursor = place.forward ? from : from;
      place.slice = 1 + static_cast<FileOffset>(random() % 5000);
      place.largest = place.slice + static_cast<FileOffset>(random() % 20000);
      const int threads = 2 + static_cast<int>(random() % 5);
      find_internal::SearchJob job(file.fileHandle, file.fileSize, &place, matcher, threads, nullptr);
      ASSERT_TRUE(job.Started());
      while (!job.WaitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(1))) {
      }
      const find_internal::JobState state = job.State();
      bool expectedWrap = false;
      const std::optional<FindMatch> expected = Expected(all, direction, from, wrap, &expectedWrap);
      SCOPED_TRACE(testing::Message() << "job from " << from << (place.forward ? " forward" : " backward")
                                      << (wrap ? " wrap" : "") << " chunks " << place.slice << "-" << place.largest
                                      << " threads " << threads);
      ASSERT_EQ(state.end == find_internal::JobEnd::kFound, expected.has_value()) << state.failure;
      if (expected) {
        EXPECT_EQ(state.match.start, expected->start);
        EXPECT_EQ(state.match.end, expected->end);
        EXPECT_EQ(state.matchRange > 0, expectedWrap);
      } else {
        EXPECT_EQ(state.end, find_internal::JobEnd::kNotFound);
        EXPECT_EQ(state.done, place.ranges[0].hi - place.ranges[0].lo +
                                  (wrap ? place.ranges[1].hi - place.ranges[1].lo : 0));
      }
    }
    for (FileOffset cell : {FileOffset{4096}, FileOffset{5000 + static_cast<FileOffset>(random() % 30000)}}) {
      find_internal::SearchJob counter(file.fileHandle, file.fileSize, nullptr, matcher, 3, nullptr, cell);
      while (!counter.WaitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(1))) {
      }
      ASSERT_EQ(counter.State().end, find_internal::JobEnd::kNotFound) << counter.State().failure;
      const std::vector<std::int64_t> cells = counter.CellCounts();
      ASSERT_EQ(cells.size(), static_cast<std::size_t>((size + cell - 1) / cell));
      for (std::size_t k = 0; k < cells.size(); ++k) {
        const auto lo = static_cast<FileOffset>(k) * cell;
        const auto inCell = std::count_if(all.begin(), all.end(), [&](const FindMatch& m) {
          return m.start >= lo && m.start < lo + cell;
        });
        ASSERT_EQ(cells[k], inCell) << "cell " << k << " of " << cell;
      }
    }
  }

  TempDir dir;
  MappedFile file;
  TextSearch search;
  std::string text;
  std::mt19937 random{2024};
  int threads = 0;  // Run: 0 in steps only, -1 on threads as many as it takes, else that many
};

// Dense text of a few bytes: matches everywhere, overlapping, in either case.
std::string DenseText(std::mt19937& random, std::size_t size) {
  const std::string alphabet = "aabbA\xE9\xC9 \n";
  std::string text(size, ' ');
  for (char& c : text) c = alphabet[random() % alphabet.size()];
  return text;
}

// Log-like lines with a needle planted rarely: at the start, at the end,
// across block boundaries, and at random.
std::string SparseText(std::mt19937& random, std::size_t size, const std::string& needle) {
  std::string text;
  while (text.size() < size) {
    std::string line(10 + random() % 120, 'x');
    for (char& c : line) c = "xyz .=0123"[random() % 10];
    text += line + "\n";
  }
  text.resize(size);
  auto plant = [&](std::size_t at) {
    if (at + needle.size() <= text.size()) text.replace(at, needle.size(), needle);
  };
  plant(0);
  plant(text.size() - needle.size());
  for (std::size_t b = kBlock; b < text.size(); b += kBlock) plant(b - random() % needle.size());
  for (int i = 0; i < 6; ++i) plant(random() % text.size());
  return text;
}

TEST_F(TextSearchTest, LiteralsAgreeWithANaiveScan) {
  struct Case {
    const char* needle;
    bool matchCase;
    bool dense;
  };
  const Case cases[] = {
      {"ab", true, true},          {"aB\xC9", false, true},    {"b", true, true},
      {"a\nb", false, true},       {"needle", true, false},    {"NEEDLE", false, false},
      {"N\xE9" "edl\xC9", false, false}, {"timeout=1234", true, false}, {"q", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needle);
    const std::string needle = c.needle;
    std::string planted = needle;
    if (!c.matchCase) {
      // The planted copies in the other case, so only folding finds them.
      for (char& ch : planted) {
        auto u = static_cast<unsigned char>(ch);
        if (Lower(u) != u) {
          ch = static_cast<char>(Lower(u));
        } else if (Lower(static_cast<unsigned char>(u ^ 0x20)) == u) {
          ch = static_cast<char>(u ^ 0x20);
        }
      }
    }
    Open(c.dense ? DenseText(random, 5 * kBlock + 123) : SparseText(random, 6 * kBlock + 77, planted));
    Query(needle, c.matchCase, false);
    const std::vector<FindMatch> all = LiteralReference(text, needle, c.matchCase);
    if (std::string(c.needle) != "q") {
      ASSERT_FALSE(all.empty());
    }
    for (int mode : {0, -1, 3}) {
      threads = mode;
      CheckAgainst(all, mode == 0 ? 40 : 10);
    }
    CheckJobsAgainst(all, *find_internal::MakeLiteralMatcher(needle, c.matchCase, false), 12);
  }
}

TEST_F(TextSearchTest, ExpressionsAgreeWithPcreLineByLine) {
  struct Case {
    const char* pattern;
    bool matchCase;
    bool dense;
  };
  const Case cases[] = {
      {"ab+a", true, true},          {"a[b\xE9]{2}", false, true}, {"^ab", true, true},
      {"b$", false, true},           {"\xE9.b", false, true},      {"[ab]{3}", true, true},
      {"(?:ab|ba)a", true, true},    {"needle", true, false},      {"NEE?DLE", false, false},
      {"n.{2}dle\\b", true, false},  {"^needle", true, false},     {"= *needle|le$", true, false},
      {"(?<=[xyz .=0-9])needle", true, false}, {"[0-9]=+[xyz]{2}", true, false}, {"[0-9]{2}\\.?[ .]", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    Open(c.dense ? DenseText(random, 4 * kBlock + 999) : SparseText(random, 5 * kBlock + 11, "needle"));
    Query(c.pattern, c.matchCase, true);
    const std::vector<FindMatch> all = RegexReference(text, c.pattern, c.matchCase);
    ASSERT_FALSE(all.empty());
    for (int mode : {0, 2}) {
      threads = mode;
      CheckAgainst(all, mode == 0 ? 30 : 8);
    }
    std::string error;
    CheckJobsAgainst(all, *find_internal::MakeRegexMatcher(c.pattern, c.matchCase, false, true, &error), 8);
  }
}

// Of the texts an expression requires, the one the frequency table takes
// for the rarer ("ERROR ") is on every line here and the other one is rare:
// the scan moves over to the other one, and the answers stay the same.
TEST_F(TextSearchTest, ExpressionsWhoseGuessedRareTextIsCommon) {
  std::string bytes;
  for (int line = 0; bytes.size() < 5 * kBlock; ++line) {
    bytes += "2024 ERROR [db] request ";
    bytes += line % 150 == 7 ? "timeout=" + std::to_string(line) : "elapsed=" + std::to_string(line);
    bytes += line % 3 ? " ms\n" : "\n";
  }
  Open(bytes);
  for (const char* pattern : {"ERROR .*timeout=[0-9]{3}", "ERROR .*timeout=[0-9]+ ms$"}) {
    SCOPED_TRACE(pattern);
    Query(pattern, true, true);
    const std::vector<FindMatch> all = RegexReference(text, pattern, true);
    ASSERT_GT(all.size(), 10u);
    CheckAgainst(all, 30);
  }
}

// A slice edge at every byte of a match: the match is found in the slice
// where it starts, also when the text its expression requires lies past the
// edge (forward) or the match starts below the edge (backward).
TEST_F(TextSearchTest, MatchesAcrossSliceEdges) {
  const FileOffset at = 5000;
  std::string bytes(at, 'x');
  bytes[at - 1] = '\n';
  bytes += "abc id=7 timeout=5 ms\n" + std::string(7000, 'y');
  Open(bytes);
  const FileOffset size = file.fileSize;
  struct Case {
    const char* what;
    bool regex;
    FileOffset length;
  };
  const Case cases[] = {{"abc id=7 timeout=5", false, 18}, {"[a-c]+ id=[0-9] timeout=[0-9]", true, 18},
                        {"^\\w+ .*ms", true, 21}};
  for (const Case& c : cases) {
    Query(c.what, true, c.regex);
    for (FileOffset edge = at + 1; edge < at + c.length; ++edge) {
      SCOPED_TRACE(testing::Message() << c.what << " edge " << edge);
      search.Start(file, FindDirection::kForward, 0, false);
      ASSERT_EQ(search.Step(edge), FindStatus::kFound);
      EXPECT_EQ(search.Match().start, at);
      EXPECT_EQ(search.Match().end, at + c.length);
      search.Start(file, FindDirection::kBackward, size, false);
      ASSERT_EQ(search.Step(size - edge), FindStatus::kRunning);
      ASSERT_EQ(search.Step(size), FindStatus::kFound);
      EXPECT_EQ(search.Match().start, at);
    }
  }
}

// A match at offset 0 and one ending at the last byte, found from every
// side, with and without wrap; a text that does not occur at all.
TEST_F(TextSearchTest, MatchesAtTheEndsOfTheFile) {
  std::string bytes = "needle" + std::string(3 * kBlock, '.') + "needle";
  const FileOffset size = static_cast<FileOffset>(bytes.size());
  Open(bytes);
  for (bool regex : {false, true}) {
    Query(regex ? "ne+dle" : "needle", true, regex);
    struct Case {
      FindDirection direction;
      FileOffset from;
      bool wrap;
      std::optional<FileOffset> start;
      bool wrapped;
    };
    const Case cases[] = {
        {FindDirection::kForward, 0, false, 0, false},
        {FindDirection::kForward, 1, false, size - 6, false},
        {FindDirection::kForward, size - 5, false, std::nullopt, false},
        {FindDirection::kForward, size - 5, true, 0, true},
        {FindDirection::kForward, size, true, 0, true},
        {FindDirection::kBackward, size, false, size - 6, false},
        {FindDirection::kBackward, size - 6, false, 0, false},
        {FindDirection::kBackward, 0, false, std::nullopt, false},
        {FindDirection::kBackward, 0, true, size - 6, true},
    };
    for (const Case& c : cases) {
      bool wrapped = false;
      std::optional<FindMatch> got = Run(c.direction, c.from, c.wrap, &wrapped);
      SCOPED_TRACE(testing::Message() << "regex " << regex << " from " << c.from);
      ASSERT_EQ(got.has_value(), c.start.has_value());
      if (got) {
        EXPECT_EQ(got->start, *c.start);
        EXPECT_EQ(got->end, *c.start + 6);
        EXPECT_EQ(wrapped, c.wrapped);
      }
    }
    Query(regex ? "ne+dl[x-z]" : "needlf", true, regex);
    EXPECT_FALSE(Run(FindDirection::kForward, 0, true));
    EXPECT_FALSE(Run(FindDirection::kBackward, size, true));
  }
}

// Letters of the other case, ASCII and Latin-1, match without match case;
// the multiplication and division signs (0xD7, 0xF7) are no letters.
TEST_F(TextSearchTest, CaseFoldingCoversLatin1Letters) {
  Open("x \xC9t\xC9 \xE9T\xE9 \xD7t\xF7 \xC0\xE0 \xDE\xFE\n");
  struct Case {
    const char* what;
    bool matchCase;
    bool regex;
    std::vector<FileOffset> starts;
  };
  const Case cases[] = {
      {"\xE9t\xE9", false, false, {2, 6}},  {"\xE9T\xE9", true, false, {6}},
      {"\xE9t\xE9", false, true, {2, 6}},   {"\xD7T\xD7", false, false, {}},
      {"\xD7T\xD7", false, true, {}},       {"\xE0\xC0", false, false, {14}},
      {"\xFE\xDE", false, true, {17}},      {"[\xE9]T", false, true, {2, 6}},
  };
  for (const Case& c : cases) {
    Query(c.what, c.matchCase, c.regex);
    std::vector<FindMatch> got;
    ASSERT_TRUE(search.MatchesIn(file, 0, file.fileSize, 10, &got));
    std::vector<FileOffset> starts;
    for (const FindMatch& m : got) starts.push_back(m.start);
    EXPECT_EQ(starts, c.starts) << c.what << " case " << c.matchCase << " regex " << c.regex;
  }
}

// Lines of 3.5 MB with the needle planted across each 1 MiB cut at every
// offset (and once at the very ends): the literal and the same text as an
// expression find the same matches, forward, backward, on threads and as
// highlights; ^ and $ hold only at the lines' own ends, and \b and a
// lookbehind see the text before a cut.
TEST_F(TextSearchTest, VeryLongLines) {
  const FileOffset mb = FileOffset{1} << 20;
  std::string bytes(3 * mb + mb / 2, 'x');
  for (FileOffset cut : {mb, 2 * mb, 3 * mb}) {
    for (FileOffset k = 0; k <= 7; ++k) bytes.replace(cut - 7 + k * 13 + (cut == 2 * mb ? 100 : 0), 6, "needle");
  }
  bytes.replace(mb + 20000, 7, "-needle");  // \b and (?<=-) hold here only
  bytes.replace(2 * mb - 1, 7, "-needle");  // and here, the lookbehind's '-' before the cut
  bytes += "\nneedle\n" + std::string(mb + 5, 'y') + "needle";
  Open(bytes);
  const std::vector<FindMatch> all = LiteralReference(text, "needle", true);
  ASSERT_GE(all.size(), 26u);
  for (const char* pattern : {"needle", "ne+dle", "n[e]edle"}) {
    SCOPED_TRACE(pattern);
    Query(pattern, true, true);
    for (int mode : {0, 2}) {
      threads = mode;
      CheckAgainst(all, 16);
    }
  }
  std::vector<FindMatch> bounded, afterDash;
  for (const FindMatch& m : all) {
    const char before = text[m.start - 1];
    if (!std::isalnum(static_cast<unsigned char>(before)) && before != '_') bounded.push_back(m);
    if (before == '-') afterDash.push_back(m);
  }
  ASSERT_EQ(afterDash.size(), 2u);
  ASSERT_EQ(bounded.size(), 3u);
  Query("\\bneedle", true, true);
  CheckAgainst(bounded, 10);
  Query("(?<=-)needle", true, true);
  CheckAgainst(afterDash, 10);
  const FileOffset afterLine = 3 * mb + mb / 2 + 1;
  Query("^x", true, true);
  EXPECT_EQ(Run(FindDirection::kForward, 0, false)->start, 0);
  EXPECT_FALSE(Run(FindDirection::kForward, 1, false));
  Query("x$", true, true);
  EXPECT_EQ(Run(FindDirection::kForward, 0, false)->start, afterLine - 2);
  std::vector<FindMatch> got;
  ASSERT_TRUE(search.MatchesIn(file, afterLine - 10, afterLine + 3, 10, &got));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].start, afterLine - 2);
  Query("^needle$", true, true);
  EXPECT_EQ(Run(FindDirection::kForward, 1, false)->start, afterLine);
  EXPECT_FALSE(Run(FindDirection::kForward, afterLine + 1, false));
  // A match longer than a cut's overlap is cut short there: x+ over 2.5 MB
  // is one match per piece, each as long as the piece reads.
  Open(std::string(2 * mb + mb / 2, 'x'));
  Query("x+", true, true);
  ASSERT_TRUE(search.MatchesIn(file, 0, file.fileSize, 10, &got));
  const FileOffset overlap = FileOffset{1} << 16;
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].start, 0);
  EXPECT_EQ(got[0].end, mb + overlap);
  EXPECT_EQ(got[1].start, mb);
  EXPECT_EQ(got[1].end, 2 * mb + overlap);
  EXPECT_EQ(got[2].start, 2 * mb);
  EXPECT_EQ(got[2].end, file.fileSize);
}

// A sparse file of 5 GB: matches across 2^32 and ending at the last byte,
// searched from near them (the holes read as zeros).
TEST_F(TextSearchTest, FilesOverFourGigabytes) {
  const FileOffset size = FileOffset{5} << 30, g4 = FileOffset{1} << 32;
  std::map<std::int64_t, char> bytes;
  auto put = [&](FileOffset at, const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) bytes[at + static_cast<FileOffset>(i)] = s[i];
  };
  put(g4 - 3, "needle");
  put(g4 + 100, "\nNeedle\n");
  put(size - 6, "needle");
  ASSERT_TRUE(file.Open(dir.WriteSparseFile("big", size, bytes)));
  Query("needle", false, false);
  EXPECT_EQ(Run(FindDirection::kForward, g4 - 300000, false)->start, g4 - 3);
  EXPECT_EQ(Run(FindDirection::kForward, g4 - 2, false)->start, g4 + 101);
  EXPECT_EQ(Run(FindDirection::kBackward, g4 + 300000, false)->start, g4 + 101);
  EXPECT_EQ(Run(FindDirection::kBackward, size, false)->start, size - 6);
  bool wrapped = false;
  EXPECT_EQ(Run(FindDirection::kBackward, 100, true, &wrapped)->start, size - 6);
  EXPECT_TRUE(wrapped);
  Query("^needle$", false, true);
  EXPECT_EQ(Run(FindDirection::kForward, g4 - 300000, false)->start, g4 + 101);
  EXPECT_EQ(Run(FindDirection::kBackward, g4 + 300000, false)->start, g4 + 101);
  std::vector<FindMatch> got;
  Query("needle", true, false);
  ASSERT_TRUE(search.MatchesIn(file, g4 - 1, g4 + 200, 10, &got));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].start, g4 - 3);
}

// The search reads through views of its own: the mapped file's window stays
// where it was and no block is scanned for line breaks.
TEST_F(TextSearchTest, LeavesTheWindowAndTheIndexAlone) {
  Open(SparseText(random, 40 * kBlock, "needle"));
  file.MapBlocks(3, 4);
  const std::uint8_t* view = file.view;
  const std::size_t scanned = file.scannedBlocks.size();
  for (bool regex : {false, true}) {
    Query(regex ? "n.edle" : "nowhere", true, regex);
    Run(FindDirection::kForward, 0, true);
    Run(FindDirection::kBackward, 0, true);
  }
  EXPECT_EQ(file.view, view);
  EXPECT_EQ(file.firstBlock, 3u);
  EXPECT_EQ(file.lastBlock, 4u);
  EXPECT_EQ(file.scannedBlocks.size(), scanned);
}

// Steps, progress and cancelling.
TEST_F(TextSearchTest, StepsReportProgressAndCanBeCancelled) {
  Open(std::string(20 * kBlock, 'x') + "needle");
  Query("needle", true, false);
  search.Start(file, FindDirection::kForward, 0, false);
  EXPECT_EQ(search.Status(), FindStatus::kRunning);
  EXPECT_EQ(search.Step(kBlock), FindStatus::kRunning);
  const double share = search.Progress();
  EXPECT_GT(share, 0.0);
  EXPECT_LT(share, 0.1);
  search.Cancel();
  EXPECT_EQ(search.Status(), FindStatus::kCancelled);
  EXPECT_EQ(search.Step(1 << 30), FindStatus::kCancelled);
  EXPECT_EQ(search.Progress(), share);

  // Started again, the whole file in one step.
  search.Start(file, FindDirection::kForward, 0, false);
  EXPECT_EQ(search.Step(1 << 30), FindStatus::kFound);
  EXPECT_EQ(search.Match().start, 20 * kBlock);

  // The document closed, or another one opened, while a search runs.
  search.Start(file, FindDirection::kForward, 0, false);
  EXPECT_EQ(search.Step(kBlock), FindStatus::kRunning);
  file.Close();
  EXPECT_EQ(search.Step(kBlock), FindStatus::kCancelled);
  ASSERT_TRUE(file.Open(dir.WriteFile("other", "needle\n")));
  search.Start(file, FindDirection::kForward, 0, false);
  EXPECT_EQ(search.Step(kBlock), FindStatus::kFound);
}

// UTF-8 documents: the query is UTF-8, caseless matching folds letters of
// every script as PCRE2's caseless UTF mode does, expressions take
// characters, and bytes that are not UTF-8 neither match as characters nor
// stop a search. Expected offsets by hand first, then against PCRE2 itself
// on text of mixed scripts with invalid bytes, in steps and on threads.
TEST_F(TextSearchTest, Utf8Documents) {
  const std::string line = "caf\xC3\xA9 CAF\xC3\x89 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xCE\xA3\xCE\xBF\xCF\x86"
                           "\xCE\xAF\xCE\xB1 \xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1 \xFF\xC3 ok \xE2\x84\xAA k\n";
  Open(line);
  struct Case {
    const char* what;
    bool matchCase;
    bool regex;
    std::vector<FileOffset> starts;
  };
  const Case cases[] = {
      {"\xC3\xA9", true, false, {3}},                         // é
      {"\xC3\xA9", false, false, {3, 9}},                     // é, É
      {"\xC3\x89", false, true, {3, 9}},                      // É as an expression
      {"\xE6\x97\xA5\xE6\x9C\xAC", true, false, {12}},    // 日本
      {"\xE6\x97\xA5\xE6\x9C\xAC", false, false, {12}},
      {"\\w+\xE8\xAA\x9E", true, true, {12}},              // \w+語
      {"\xCF\x83\xCE\xBF\xCF\x86", false, false, {22, 33}},  // σοφ: Σοφ too
      {"caf.", false, true, {0, 6}},                         // . is a whole character
      {"k", false, false, {48, 50, 54}},                     // k, the Kelvin sign, k
      {"\\xC3", true, true, {}},                            // the stray byte is no character
      {"OK", false, false, {47}},
  };
  for (const Case& c : cases) {
    Query(c.what, c.matchCase, c.regex, true);
    std::vector<FindMatch> got;
    ASSERT_TRUE(search.MatchesIn(file, 0, file.fileSize, 10, &got));
    std::vector<FileOffset> starts;
    for (const FindMatch& m : got) starts.push_back(m.start);
    EXPECT_EQ(starts, c.starts) << c.what << " case " << c.matchCase << " regex " << c.regex;
  }
  // Western documents stay bytes: the same é is two characters there.
  Query("\xC3\xA9", false, false, false);
  std::vector<FindMatch> got;
  ASSERT_TRUE(search.MatchesIn(file, 0, file.fileSize, 10, &got));
  EXPECT_EQ(got.size(), 1u) << "\xC3\x89 is no case of \xC3\xA9 byte by byte";

  // Mixed scripts and invalid bytes, against PCRE2 line by line.
  const char* pieces[] = {"a", "A", "k", "K", "\xE2\x84\xAA", "s", "\xC5\xBF", "\xC3\xA9", "\xC3\x89", "\xCF\x83",
                          "\xCE\xA3", "\xCF\x82", "\xE6\x97\xA5", " ", "\n", "\xFF", "\xC3", "\x80", "="};
  std::string bytes;
  while (bytes.size() < 3 * kBlock) bytes += pieces[random() % (sizeof pieces / sizeof pieces[0])];
  Open(bytes);
  struct Query8 {
    const char* what;
    bool matchCase;
    bool regex;
  };
  const Query8 queries[] = {
      {"\xC3\xA9" "a", false, false},  {"ks", false, false},          {"\xCF\x83 ", false, false},
      {"\xE6\x97\xA5", false, false}, {"a=", false, false},          {"\xC3\xA9\xC3\xA9", true, false},
      {"\\w{2}=", false, true},        {"[\xCF\x83\xC3\xA9]+a", false, true}, {"A.k", false, true},
      {"=\\W", true, true},
  };
  for (const Query8& q : queries) {
    SCOPED_TRACE(q.what);
    Query(q.what, q.matchCase, q.regex, true);
    const std::vector<FindMatch> all = RegexReference(text, q.what, q.matchCase, true, !q.regex);
    ASSERT_FALSE(all.empty());
    for (int mode : {0, 2}) {
      threads = mode;
      CheckAgainst(all, 12);
    }
  }
}

// A line of 2.5 MB of two-byte characters whose cuts fall inside a
// character: every one of them is found, and none twice.
TEST_F(TextSearchTest, Utf8LongLinesAreCutBetweenCharacters) {
  std::string bytes = "x";
  while (bytes.size() < (FileOffset{5} << 19)) bytes += "\xC3\xA9";
  Open(bytes);
  Query("\xC3\x89", false, true, true);
  std::vector<FindMatch> got;
  const FileOffset mb = FileOffset{1} << 20;
  for (FileOffset cut : {mb, 2 * mb}) {
    ASSERT_TRUE(search.MatchesIn(file, cut - 8, cut + 8, 20, &got));
    ASSERT_EQ(got.size(), 9u) << cut;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].start, cut - 9 + 2 * static_cast<FileOffset>(k));
      EXPECT_EQ(got[k].end - got[k].start, 2);
    }
  }
  // Three characters from the line's start, then from the cut, which falls
  // inside an é and moves on past it.
  Query(".{3}", true, true, true);
  EXPECT_EQ(Run(FindDirection::kForward, mb - 4, false)->start, mb + 1);
  EXPECT_EQ(Run(FindDirection::kBackward, mb - 4, false)->start, mb - 5);
}

// The threads of this process (each one an entry of /proc/self/task).
int ThreadsOfThisProcess() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// Waits (a few seconds at most) until the process has no more threads than
// before; false when it still has.
bool ThreadsBackTo(int before) {
  for (int i = 0; i < 500 && ThreadsOfThisProcess() > before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ThreadsOfThisProcess() <= before;
}

// A search on threads over 512 MB (holes, read as zeros): the document
// closed, the search cancelled, the file cut short while it runs. The
// window's side never waits, nothing crashes, and no thread is left once
// the search has ended.
TEST_F(TextSearchTest, BackgroundSearchesEndWhateverHappensToTheFile) {
  const FileOffset size = FileOffset{512} << 20;
  const int before = ThreadsOfThisProcess();
  const std::string path = dir.WriteSparseFile("big", size, {{size - 6, 'n'}, {size - 5, 'e'}, {size - 4, 'e'},
                                                              {size - 3, 'd'}, {size - 2, 'l'}, {size - 1, 'e'}});
  std::atomic<int> notified{0};
  auto notify = [&] { ++notified; };
  for (bool regex : {false, true}) {
    SCOPED_TRACE(regex ? "regex" : "literal");
    // Closed: the search says cancelled at its next step.
    ASSERT_TRUE(file.Open(path));
    Query(regex ? "ne+dle" : "needle", true, regex);
    search.Start(file, FindDirection::kForward, 0, false);
    search.RunInBackground(4, notify);
    EXPECT_EQ(search.Step(0), FindStatus::kRunning);
    file.Close();
    EXPECT_EQ(search.Step(0), FindStatus::kCancelled);
    // Cancelled.
    ASSERT_TRUE(file.Open(path));
    search.Start(file, FindDirection::kBackward, size - 7, false);
    search.RunInBackground(3, notify);
    search.Cancel();
    EXPECT_EQ(search.Status(), FindStatus::kCancelled);
    EXPECT_EQ(search.Step(1 << 20), FindStatus::kCancelled);
    // Run to the end, the match found past the holes.
    search.Start(file, FindDirection::kForward, 0, false);
    search.RunInBackground(0, notify);
    FindStatus status;
    while ((status = search.WaitFor(std::chrono::milliseconds(50))) == FindStatus::kRunning) {
    }
    ASSERT_EQ(status, FindStatus::kFound);
    EXPECT_EQ(search.Match().start, size - 6);
    EXPECT_EQ(search.Progress(), 1.0);
    EXPECT_FALSE(search.Wrapped());
    file.Close();
  }
  // Cut short while the threads read it: its pages past the new end read
  // as zeros, and the search ends as cancelled (what it found would be no
  // answer about the file as it is now).
  {
    ASSERT_TRUE(file.Open(path));
    Query("needle", true, false);
    search.Start(file, FindDirection::kForward, 0, false);
    search.RunInBackground(4, notify);
    ASSERT_EQ(truncate(path.c_str(), 1 << 20), 0);
    FindStatus status;
    while ((status = search.WaitFor(std::chrono::milliseconds(50))) == FindStatus::kRunning) {
    }
    EXPECT_EQ(status, FindStatus::kCancelled);
    file.Close();
  }
  EXPECT_GT(notified.load(), 0);
  EXPECT_TRUE(ThreadsBackTo(before)) << ThreadsOfThisProcess() << " threads, " << before << " before";
}

// A log written on while it is searched: the bytes the search covers stay
// as they were, so it goes on and its match holds, whether the steps or
// the threads run it and whether the document took the growth in yet. A
// file cut short under the search ends it.
TEST_F(TextSearchTest, ASearchGoesOnWhenTheFileGrowsAndEndsWhenItShrinks) {
  const FileOffset size = FileOffset{64} << 20;
  const std::string path = dir.WriteSparseFile("log", size, {{size - 7, 'n'}, {size - 6, 'e'}, {size - 5, 'e'},
                                                              {size - 4, 'd'}, {size - 3, 'l'}, {size - 2, 'e'},
                                                              {size - 1, '\n'}});
  const struct Case {
    const char* name;
    bool threads;
    bool refresh;  // the document takes the change in, as following does
    bool shrink;
    FindStatus expected;
  } cases[] = {
      {"grown, steps, refreshed", false, true, false, FindStatus::kFound},
      {"grown, steps, not refreshed", false, false, false, FindStatus::kFound},
      {"grown, threads, refreshed", true, true, false, FindStatus::kFound},
      {"grown, threads, not refreshed", true, false, false, FindStatus::kFound},
      {"shrunk, steps, refreshed", false, true, true, FindStatus::kCancelled},
      {"shrunk, steps, not refreshed", false, false, true, FindStatus::kCancelled},
      {"shrunk, threads, refreshed", true, true, true, FindStatus::kCancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
    ASSERT_TRUE(file.Open(path));
    Query("needle", true, false);
    search.Start(file, FindDirection::kForward, 0, false);
    ASSERT_EQ(search.Step(kBlock), FindStatus::kRunning);
    if (c.threads) search.RunInBackground(2, [] {});
    if (c.shrink) {
      ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size / 2)), 0);
    } else {
      FILE* log = std::fopen(path.c_str(), "ab");
      ASSERT_NE(log, nullptr);
      std::fputs("written on\n", log);
      std::fclose(log);
    }
    if (c.refresh) file.Refresh();
    FindStatus status;
    if (c.threads) {
      while ((status = search.WaitFor(std::chrono::milliseconds(50))) == FindStatus::kRunning) {
      }
    } else {
      while ((status = search.Step(FileOffset{8} << 20)) == FindStatus::kRunning) {
      }
    }
    EXPECT_EQ(status, c.expected);
    if (c.expected == FindStatus::kFound) {
      EXPECT_EQ(search.Match().start, size - 7);
    }
    file.Close();
  }
}

// The count on threads: the number of every match, and the total, also for
// an expression; a new query drops it.
TEST_F(TextSearchTest, CountsTheMatchesAndNumbersThem) {
  Open(SparseText(random, 9 * kBlock + 5, "needle"));
  for (bool regex : {false, true}) {
    Query(regex ? "ne+dle" : "needle", true, regex);
    const std::vector<FindMatch> all = LiteralReference(text, "needle", true);
    ASSERT_GT(all.size(), 8u);
    EXPECT_EQ(search.NumberOf(file, all[0]), 0u) << "numbered before counting";
    search.StartCount(file, 3, nullptr);
    TextSearch::MatchCount count;
    while ((count = search.Count(file)).running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(count.complete);
    EXPECT_FALSE(count.failed);
    EXPECT_EQ(count.counted, all.size());
    for (std::size_t k = 0; k < all.size(); ++k) EXPECT_EQ(search.NumberOf(file, all[k]), k + 1);
  }
  Query("needl", true, false);
  EXPECT_FALSE(search.Count(file).running);
  EXPECT_EQ(search.Count(file).counted, 0u);
  search.StartCount(file, 2, nullptr);
  file.Close();
  EXPECT_FALSE(search.Count(file).running) << "a count of a closed document";
}

TEST_F(TextSearchTest, QueriesThatCannotBeSearched) {
  std::string error;
  EXPECT_FALSE(search.SetQuery({"", true, false}, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(search.HasQuery());
  error.clear();
  EXPECT_FALSE(search.SetQuery({"ab(c", true, true}, &error));
  EXPECT_NE(error.find("closing parenthesis"), std::string::npos) << error;
  EXPECT_NE(error.find("at character 5"), std::string::npos) << error;
  EXPECT_FALSE(search.SetQuery({"(*UTF)a", true, true}, &error));
  EXPECT_FALSE(search.HasQuery());
  Open("abc\n");
  search.Start(file, FindDirection::kForward, 0, true);
  EXPECT_EQ(search.Step(100), FindStatus::kIdle);
}

// An expression that backtracks without end fails with a message instead
// of hanging the window.
TEST_F(TextSearchTest, RunawayExpressionsFail) {
  Open(std::string(40, 'a') + "\n");
  Query("(a+)+[bc]", true, true);
  search.Start(file, FindDirection::kForward, 0, false);
  FindStatus status;
  while ((status = search.Step(1 << 20)) == FindStatus::kRunning) {
  }
  EXPECT_EQ(status, FindStatus::kFailed);
  EXPECT_NE(search.FailureText().find("limit"), std::string::npos) << search.FailureText();
}

}  // namespace
