// The literal scan in each of its implementations against a naive scan, the
// fold table, and the required texts read from expressions.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "find/internal/literal_scan.h"
#include "find/internal/regex_plan.h"

namespace find_internal {

// GoogleTest shows a scan kind by its name, not by its bytes.
void PrintTo(ScanKind kind, std::ostream* out) {
  *out << (kind == ScanKind::kPortable ? "Portable" : kind == ScanKind::kSse2 ? "Sse2" : "Avx2");
}

}  // namespace find_internal

namespace {

using find_internal::LiteralNeedle;
using find_internal::ScanKind;

// Lower case as the view's characters have it: A-Z, the Latin-1 capitals
// from 0xC0 to 0xDE but the multiplication sign 0xD7, and Windows-1252's
// four others.
unsigned char Lower(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  // The Windows-1252 pairs: Š/š, Œ/œ, Ž/ž, Ÿ/ÿ.
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 16);
  if (c == 0x9F) return 0xFF;
  return c;
}

bool NaiveAt(const std::string& text, std::size_t at, const std::string& needle, bool fold) {
  for (std::size_t i = 0; i < needle.size(); ++i) {
    auto a = static_cast<unsigned char>(text[at + i]), b = static_cast<unsigned char>(needle[i]);
    if (fold ? Lower(a) != Lower(b) : a != b) return false;
  }
  return true;
}

// Every position of [first, last) where the needle starts.
std::vector<std::size_t> NaiveAll(const std::string& text, std::size_t first, std::size_t last, const std::string& needle,
                                  bool fold) {
  std::vector<std::size_t> all;
  for (std::size_t at = first; at < last; ++at) {
    if (NaiveAt(text, at, needle, fold)) all.push_back(at);
  }
  return all;
}

class ScanKinds : public testing::TestWithParam<ScanKind> {
 protected:
  void SetUp() override {
    if (!find_internal::ScanKindSupported(GetParam())) GTEST_SKIP() << "not supported on this processor";
    saved_ = find_internal::ActiveScanKind();
    find_internal::ForceScanKind(GetParam());
  }
  void TearDown() override {
    if (find_internal::ScanKindSupported(GetParam())) find_internal::ForceScanKind(saved_);
  }
  ScanKind saved_ = ScanKind::kPortable;
};

// Random texts of few distinct bytes (so matches are many and probes
// collide), needles cut from them and changed in case, ranges of every
// length and alignment: each first and last occurrence as the naive scan has
// it, and never a byte read outside the readable bytes (the text is exactly
// that long, so the sanitizers see any overrun).
TEST_P(ScanKinds, AgreeWithANaiveScan) {
  std::mt19937 random(7);
  const std::string alphabet = "aAbB\n\xE9\xC9\xD7\xF7x";
  for (int round = 0; round < 400; ++round) {
    const std::size_t size = 1 + random() % 300;
    std::string text(size, ' ');
    const std::size_t kinds = 2 + random() % (alphabet.size() - 1);
    for (char& c : text) c = alphabet[random() % kinds];
    const std::size_t n = 1 + random() % std::min<std::size_t>(size, 6);
    std::string needle = text.substr(random() % (size - n + 1), n);
    const bool fold = random() % 2;
    if (fold) {
      for (char& c : needle) {
        if (random() % 2) c = static_cast<char>(c ^ 0x20);  // sometimes a letter of the other case, or another byte
      }
    }
    LiteralNeedle scan(needle, fold);
    const std::size_t first = random() % (size - n + 1);
    const std::size_t last = first + random() % (size - n + 2 - first);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::vector<std::size_t> all = NaiveAll(text, first, last, needle, fold);
    const std::uint8_t* forward = scan.FindForward(bytes + first, bytes + last);
    const std::uint8_t* backward = scan.FindBackward(bytes + first, bytes + last);
    SCOPED_TRACE(testing::Message() << "round " << round << " needle size " << n << " fold " << fold);
    if (all.empty()) {
      EXPECT_EQ(forward, nullptr);
      EXPECT_EQ(backward, nullptr);
    } else {
      EXPECT_EQ(forward, bytes + all.front());
      EXPECT_EQ(backward, bytes + all.back());
    }
  }
}

// Long runs without a candidate, then a match at each position around the
// vector widths (16, 32, 64) from either end.
TEST_P(ScanKinds, MatchesAtEveryPositionOfALongRun) {
  for (bool fold : {false, true}) {
    for (std::size_t at = 0; at < 200; ++at) {
      std::string text(200 + 7, 'q');
      text.replace(at, 7, "N\xC9" "edle\n");
      LiteralNeedle scan(fold ? "n\xE9" "EDLE\n" : "N\xC9" "edle\n", fold);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
      const std::uint8_t* end = bytes + text.size() - 7 + 1;
      EXPECT_EQ(scan.FindForward(bytes, end), bytes + at) << at;
      EXPECT_EQ(scan.FindBackward(bytes, end), bytes + at) << at;
      EXPECT_EQ(scan.FindForward(bytes + at + 1, end), nullptr) << at;
      EXPECT_EQ(scan.FindBackward(bytes, bytes + at), nullptr) << at;
    }
  }
}

// The Western letters whose cases differ in bits other than 0x20 (Š 0x8A /
// š 0x9A, Ÿ 0x9F / ÿ 0xFF), behind bytes that share those bits (0xBF and
// 0xDF hold the bits of 0xFF's probe, 0x9A itself that of 0x8A's): without
// match case each finds its other case, at every position, and no decoy.
TEST_P(ScanKinds, WesternPairsOutsideBit0x20FoldAndDecoysDoNot) {
  struct Case {
    std::string needle;
    std::string decoys;
    std::string target;
  };
  const Case cases[] = {
      {"\xFF" "s", "\xBF" "s\xDF" "s", "\x9F" "s"},
      {"\x9F" "S", "\xBF" "s\xDF" "s", "\xFF" "s"},
      {"\x9A", "\xBA\x8B\x9B\x1A", "\x8A"},
      {"x\x8C", "x\xAC" "x\x9D", "x\x9C"},
      {"\x9E" "k", "\xBE" "k\x8F" "k", "\x8E" "K"},
  };
  for (const Case& c : cases) {
    for (std::size_t at = 0; at < 100; ++at) {
      std::string text(100 + c.target.size(), 'q');
      for (std::size_t i = 0; i + c.decoys.size() <= at; i += c.decoys.size()) text.replace(i, c.decoys.size(), c.decoys);
      text.replace(at, c.target.size(), c.target);
      LiteralNeedle scan(c.needle, true);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
      const std::uint8_t* end = bytes + text.size() - c.needle.size() + 1;
      EXPECT_EQ(scan.FindForward(bytes, end), bytes + at) << at;
      EXPECT_EQ(scan.FindBackward(bytes, end), bytes + at) << at;
      EXPECT_EQ(LiteralNeedle(c.needle, false).FindForward(bytes, end), nullptr) << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Find, ScanKinds, testing::Values(ScanKind::kPortable, ScanKind::kSse2, ScanKind::kAvx2),
                         [](const testing::TestParamInfo<ScanKind>& info) { return testing::PrintToString(info.param); });

TEST(FoldByte, AsciiLatin1AndWesternLettersOnly) {
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(find_internal::FoldByte(static_cast<std::uint8_t>(b)), Lower(static_cast<unsigned char>(b))) << b;
  }
}

// What every match of an expression must hold, and where the reading must
// give up rather than guess.
TEST(RegexPlan, RequiredTexts) {
  struct Case {
    const char* pattern;
    std::vector<std::string> required;
  };
  const Case cases[] = {
      {"ERROR .*timeout=[0-9]{4}", {"ERROR ", "timeout="}},
      {"abc", {"abc"}},
      {"ab*c", {"a", "c"}},
      {"ab+c", {"ab", "c"}},
      {"ab{0,2}c", {"a", "c"}},
      {"ab{2}c", {"ab", "c"}},
      {"a\\.b", {"a.b"}},
      {"\\Qa+b\\E!", {"a+b!"}},
      {"x(abc)y", {"x", "y"}},
      {"x[abc]y", {"x", "y"}},
      {"\\d+ms", {"ms"}},
      {"abc|def", {}},   // either branch
      {"(?i)abc", {}},   // case set inside
      {"a\\Kbc", {}},    // the match starts later
      {"(*CR)abc", {}},  // a setting of the expression
      {"[abc]+", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_internal::PlanRegex(c.pattern).requiredLiterals, c.required) << c.pattern;
  }
}

}  // namespace
