// The layer's UTF-8 / UTF-16 codec (platform/utf.h): one table of byte
// sequences with what each decodes to, the round trip of every code point,
// resynchronising inside a character, and caret steps over surrogate pairs.
#include "platform/utf.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using host::utf::Utf8Char;

struct Utf8Case {
  const char* name;
  std::string bytes;
  // What each character decodes to, in order: code, length, valid.
  std::vector<Utf8Char> characters;
  bool validWhole;  // IsValidUtf8 of the whole
  bool validCut;    // IsValidUtf8 with a cut allowed at the end
};

const Utf8Case kUtf8Cases[] = {
    {"ascii", "aZ~", {{'a', 1, true}, {'Z', 1, true}, {'~', 1, true}}, true, true},
    {"ascii_zero_and_del", std::string("\0\x7F", 2), {{0, 1, true}, {0x7F, 1, true}}, true, true},
    {"two_byte_lowest", "\xC2\x80", {{0x80, 2, true}}, true, true},
    {"two_byte_e_acute", "\xC3\xA9", {{0xE9, 2, true}}, true, true},
    {"two_byte_highest", "\xDF\xBF", {{0x7FF, 2, true}}, true, true},
    {"three_byte_lowest", "\xE0\xA0\x80", {{0x800, 3, true}}, true, true},
    {"three_byte_cjk", "\xE6\x97\xA5", {{0x65E5, 3, true}}, true, true},
    {"three_byte_before_surrogates", "\xED\x9F\xBF", {{0xD7FF, 3, true}}, true, true},
    {"three_byte_after_surrogates", "\xEE\x80\x80", {{0xE000, 3, true}}, true, true},
    {"three_byte_highest", "\xEF\xBF\xBF", {{0xFFFF, 3, true}}, true, true},
    {"four_byte_lowest", "\xF0\x90\x80\x80", {{0x10000, 4, true}}, true, true},
    {"four_byte_emoji", "\xF0\x9F\x98\x80", {{0x1F600, 4, true}}, true, true},
    {"four_byte_highest", "\xF4\x8F\xBF\xBF", {{0x10FFFF, 4, true}}, true, true},
    // Each byte of a malformed sequence is one invalid byte of its own.
    {"overlong_slash", "\xC0\xAF", {{0xC0, 1, false}, {0xAF, 1, false}}, false, false},
    {"overlong_c1", "\xC1\xBF", {{0xC1, 1, false}, {0xBF, 1, false}}, false, false},
    {"overlong_three_byte", "\xE0\x9F\xBF", {{0xE0, 1, false}, {0x9F, 1, false}, {0xBF, 1, false}}, false, false},
    {"overlong_four_byte", "\xF0\x8F\xBF\xBF",
     {{0xF0, 1, false}, {0x8F, 1, false}, {0xBF, 1, false}, {0xBF, 1, false}}, false, false},
    {"encoded_high_surrogate", "\xED\xA0\x80", {{0xED, 1, false}, {0xA0, 1, false}, {0x80, 1, false}}, false, false},
    {"encoded_low_surrogate", "\xED\xBF\xBF", {{0xED, 1, false}, {0xBF, 1, false}, {0xBF, 1, false}}, false, false},
    {"above_unicode", "\xF4\x90\x80\x80",
     {{0xF4, 1, false}, {0x90, 1, false}, {0x80, 1, false}, {0x80, 1, false}}, false, false},
    {"lead_f5", "\xF5\x80", {{0xF5, 1, false}, {0x80, 1, false}}, false, false},
    {"lone_continuation", "a\x80z", {{'a', 1, true}, {0x80, 1, false}, {'z', 1, true}}, false, false},
    {"latin1_word", "caf\xE9!", {{'c', 1, true}, {'a', 1, true}, {'f', 1, true}, {0xE9, 1, false}, {'!', 1, true}},
     false, false},
    // A sequence cut by another character: the lead is invalid, the
    // character after it is whole.
    {"cut_before_character", "\xE2\xC3\xA9", {{0xE2, 1, false}, {0xE9, 2, true}}, false, false},
    {"cut_before_ascii", "\xE6\x97(", {{0xE6, 1, false}, {0x97, 1, false}, {'(', 1, true}}, false, false},
    // Cut by the end of the range (a block edge, the end of a sample).
    {"cut_two_byte_at_end", "a\xC3", {{'a', 1, true}, {0xC3, 1, false}}, false, true},
    {"cut_three_byte_at_end", "\xE6\x97", {{0xE6, 1, false}, {0x97, 1, false}}, false, true},
    {"cut_four_byte_at_end", "\xF0\x9F\x98", {{0xF0, 1, false}, {0x9F, 1, false}, {0x98, 1, false}}, false, true},
    {"cut_overlong_at_end_is_invalid", "\xE0\x80", {{0xE0, 1, false}, {0x80, 1, false}}, false, false},
    {"cut_surrogate_at_end_is_invalid", "\xED\xA0", {{0xED, 1, false}, {0xA0, 1, false}}, false, false},
    {"long_ascii_then_invalid", "0123456789abcdef\xFF", {}, false, false},
    {"long_ascii_then_cut", "0123456789abcdef\xE6", {}, false, true},
};

void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class Utf8DecodeTest : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8DecodeTest, CharactersLengthsAndValidity) {
  const Utf8Case& c = GetParam();
  const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
  if (!c.characters.empty()) {
    std::size_t at = 0;
    for (const Utf8Char& expected : c.characters) {
      ASSERT_LT(at, c.bytes.size());
      Utf8Char got = host::utf::DecodeUtf8(c.bytes, at);
      EXPECT_EQ(static_cast<unsigned>(got.code), static_cast<unsigned>(expected.code)) << "at " << at;
      EXPECT_EQ(got.length, expected.length) << "at " << at;
      EXPECT_EQ(got.valid, expected.valid) << "at " << at;
      at += got.length;
    }
    EXPECT_EQ(at, c.bytes.size());
  }
  EXPECT_EQ(host::utf::IsValidUtf8(bytes, c.bytes.size()), c.validWhole);
  EXPECT_EQ(host::utf::IsValidUtf8(bytes, c.bytes.size(), true), c.validCut);
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8DecodeTest, testing::ValuesIn(kUtf8Cases),
                         [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

TEST(UtfCodecTest, EveryCodePointRoundTripsThroughBothForms) {
  for (char32_t code = 0; code <= host::utf::kMaxCode; ++code) {
    if (host::utf::IsSurrogate(code)) continue;
    char bytes[4];
    std::size_t length = host::utf::EncodeUtf8(code, bytes);
    ASSERT_EQ(length, host::utf::Utf8Length(code));
    ASSERT_EQ(host::utf::SequenceLength(static_cast<unsigned char>(bytes[0])), length);
    Utf8Char back = host::utf::DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes), length);
    ASSERT_TRUE(back.valid && back.code == code && back.length == length) << std::hex << static_cast<unsigned>(code);

    char16_t units[2];
    std::size_t count = host::utf::EncodeUtf16(code, units);
    ASSERT_EQ(count, host::utf::Utf16Length(code));
    host::utf::Utf16Char wide = host::utf::DecodeUtf16(units, count);
    ASSERT_TRUE(wide.code == code && wide.length == count) << std::hex << static_cast<unsigned>(code);
  }
}

TEST(UtfCodecTest, CodesWithoutAUtf8FormAreWrittenAsTheReplacement) {
  for (char32_t code : {char32_t{0xD800}, char32_t{0xDCE9}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string out;
    host::utf::AppendUtf8(&out, code);
    EXPECT_EQ(out, "\xEF\xBF\xBD") << std::hex << static_cast<unsigned>(code);
  }
}

TEST(UtfCodecTest, ByteEscapesStandForTheBytesAbove0x7F) {
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    char32_t unit = host::utf::ByteEscape(static_cast<unsigned char>(b));
    EXPECT_TRUE(host::utf::IsByteEscape(unit));
    EXPECT_TRUE(host::utf::IsLowSurrogate(unit));
    EXPECT_EQ(host::utf::EscapedByte(unit), b);
  }
  EXPECT_FALSE(host::utf::IsByteEscape(0xDC7F));
  EXPECT_FALSE(host::utf::IsByteEscape(0xDD00));
}

TEST(UtfCodecTest, CharacterStartLooksBackAtMostThreeBytes) {
  // "a" U+00E9 U+65E5 U+1F600 "z", then a lone continuation byte.
  const std::string text = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80z\x80\x80\x80\x80";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 11, 12, 13, 14};
  ASSERT_EQ(std::size(expected), text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    EXPECT_EQ(host::utf::CharacterStart(bytes, text.size(), at), expected[at]) << "at " << at;
  }
  // A character cut by the end of the range is not one to go back to.
  EXPECT_EQ(host::utf::CharacterStart(bytes, 5, 4), 4u);
  EXPECT_EQ(host::utf::CharacterStart(bytes, text.size(), text.size()), text.size());
}

TEST(UtfCodecTest, CaretStepsAndHeadsNeverSplitAPair) {
  const std::u16string text = u"a\U0001F600b\xDC80";  // a, a pair, b, a lone low surrogate
  const std::size_t next[] = {1, 3, 3, 4, 5, 5};
  const std::size_t previous[] = {0, 0, 1, 1, 3, 4};
  for (std::size_t i = 0; i <= text.size(); ++i) {
    EXPECT_EQ(host::utf::NextBoundary(text, i), next[i]) << i;
    EXPECT_EQ(host::utf::PreviousBoundary(text, i), previous[i]) << i;
  }
  EXPECT_EQ(host::utf::HeadLength(text, 2), 1u);
  EXPECT_EQ(host::utf::HeadLength(text, 3), 3u);
  EXPECT_EQ(host::utf::HeadLength(text, 99), text.size());
  // A lone high surrogate at the cut is kept: it is one unit of its own.
  EXPECT_EQ(host::utf::HeadLength(u"a\xD800z", 2), 2u);
}

}  // namespace
