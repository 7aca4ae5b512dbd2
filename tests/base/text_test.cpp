// The UTF-8 <-> UTF-16 stand-ins, the length queries and wsprintfW.
#include "platform/text.h"

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct DecodeCase {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

const DecodeCase kDecodeCases[] = {
    {"empty", "", u""},
    {"ascii", "plain text 123", u"plain text 123"},
    {"two_byte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
    {"three_byte", "\xE2\x82\xAC 5", u"\u20AC 5"},
    {"four_byte_to_surrogate_pair", "a\xF0\x9F\x98\x80z", u"a\xD83D\xDE00z"},
    {"highest_code_point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
    {"lone_continuation", "a\x80z", u"a\xFFFDz"},
    {"cut_two_byte_at_end", "a\xC3", u"a\xFFFD"},
    {"cut_two_byte_before_ascii", "\xC3(", u"\xFFFD("},
    {"cut_three_byte_is_one_replacement", "\xE2\x82(", u"\xFFFD("},
    {"cut_four_byte_at_end", "\xF0\x9F\x98", u"\xFFFD"},
    {"overlong_two_byte", "\xC0\xAF", u"\xFFFD\xFFFD"},
    {"overlong_three_byte", "\xE0\x80\xAF", u"\xFFFD\xFFFD\xFFFD"},
    {"encoded_surrogate", "\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},
    {"above_unicode", "\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
    {"invalid_lead", "\xFF\xFE", u"\xFFFD\xFFFD"},
    {"latin1_bytes", "caf\xE9!", u"caf\xFFFD!"},
};

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, LengthAndUnitsMatch) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(mbstowcs(static_cast<WCHAR*>(nullptr), c.utf8.c_str(), 0), c.utf16.size());
  // One unit per byte is always enough.
  EXPECT_LE(c.utf16.size(), c.utf8.size());

  std::vector<WCHAR> buffer(c.utf8.size() + 1, u'#');
  std::size_t written = mbstowcs(buffer.data(), c.utf8.c_str(), buffer.size());
  EXPECT_EQ(written, c.utf16.size());
  EXPECT_EQ(std::u16string(buffer.data()), c.utf16);

  EXPECT_EQ(host::ToUtf16(c.utf8), c.utf16);
}

INSTANTIATE_TEST_SUITE_P(Utf8, DecodeTest, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct EncodeCase {
  const char* name;
  std::u16string utf16;
  std::string utf8;
};

const EncodeCase kEncodeCases[] = {
    {"empty", u"", ""},
    {"ascii", u"C:/path/file.txt", "C:/path/file.txt"},
    {"two_byte", u"\u00E9", "\xC3\xA9"},
    {"three_byte", u"\u20AC", "\xE2\x82\xAC"},
    {"surrogate_pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
    {"lone_high_at_end", u"a\xD800", "a\xEF\xBF\xBD"},
    {"lone_high_before_ascii", u"\xD800" u"A", "\xEF\xBF\xBD" "A"},
    {"lone_low", u"\xDC00z", "\xEF\xBF\xBDz"},
    {"byte_values_as_characters", u"\x00FF\x0080", "\xC3\xBF\xC2\x80"},
};

class EncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, LengthAndBytesMatch) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(wcstombs(nullptr, c.utf16.c_str(), 0), c.utf8.size());
  std::vector<char> buffer(c.utf8.size() + 1, '#');
  EXPECT_EQ(wcstombs(buffer.data(), c.utf16.c_str(), buffer.size()), c.utf8.size());
  EXPECT_EQ(std::string(buffer.data()), c.utf8);
  EXPECT_EQ(host::ToUtf8(c.utf16.c_str()), c.utf8);
  EXPECT_EQ(host::ToUtf8(std::u16string_view(c.utf16)), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(Utf16, EncodeTest, testing::ValuesIn(kEncodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextCodecTest, LimitedOutputNeverSplitsACharacter) {
  // "a" then a character of two UTF-16 units: with room for two units only
  // "a" fits, and a terminator after it.
  WCHAR wide[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(mbstowcs(wide, "a\xF0\x9F\x98\x80", 2), 1u);
  EXPECT_EQ(wide[0], u'a');
  EXPECT_EQ(wide[1], 0);
  EXPECT_EQ(wide[2], u'#');

  // Exactly the room for the units: no terminator is written.
  WCHAR exact[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(mbstowcs(exact, "abc", 3), 3u);
  EXPECT_EQ(std::u16string(exact, 3), u"abc");
  EXPECT_EQ(exact[3], u'#');

  // "a" then a three-byte character with room for three bytes.
  char narrow[5] = {'#', '#', '#', '#', '#'};
  EXPECT_EQ(wcstombs(narrow, u"a\u20AC", 3), 1u);
  EXPECT_EQ(narrow[0], 'a');
  EXPECT_EQ(narrow[1], 0);
  EXPECT_EQ(narrow[2], '#');
}

TEST(TextCodecTest, NullSourceAndEmbeddedZeros) {
  EXPECT_EQ(mbstowcs(static_cast<WCHAR*>(nullptr), nullptr, 0), static_cast<std::size_t>(-1));
  EXPECT_EQ(wcstombs(nullptr, static_cast<const WCHAR*>(nullptr), 0), static_cast<std::size_t>(-1));
  EXPECT_EQ(host::WideLength(nullptr), 0u);
  EXPECT_EQ(host::WideLength(u"abc"), 3u);
  EXPECT_EQ(host::ToUtf8(static_cast<const WCHAR*>(nullptr)), "");
  // The string_view forms keep zero units and bytes.
  EXPECT_EQ(host::ToUtf16(std::string_view("a\0b", 3)), std::u16string(u"a\0b", 3));
  EXPECT_EQ(host::ToUtf8(std::u16string_view(u"a\0b", 3)), std::string("a\0b", 3));
  // The C-string forms stop at the terminator.
  EXPECT_EQ(mbstowcs(static_cast<WCHAR*>(nullptr), "ab\0cd", 0), 2u);
}

struct FormatCase {
  const char* name;
  std::function<int(WCHAR*)> format;
  std::u16string expected;
};

const std::vector<FormatCase>& FormatCases() {
  static const std::vector<FormatCase> cases = {
      {"text", [](WCHAR* b) { return wsprintfW(b, u"[%s]", u"abc"); }, u"[abc]"},
      {"null_text", [](WCHAR* b) { return wsprintfW(b, u"%s", static_cast<const WCHAR*>(nullptr)); },
       u"(null)"},
      {"negative", [](WCHAR* b) { return wsprintfW(b, u"%d", -42); }, u"-42"},
      {"int_min", [](WCHAR* b) { return wsprintfW(b, u"%d", INT_MIN); }, u"-2147483648"},
      {"unsigned_max", [](WCHAR* b) { return wsprintfW(b, u"%u", 4294967295u); }, u"4294967295"},
      {"hex", [](WCHAR* b) { return wsprintfW(b, u"%x/%X", 0xBEEFu, 0xBEEFu); }, u"beef/BEEF"},
      {"zero_padded", [](WCHAR* b) { return wsprintfW(b, u"%08x", 0x1Fu); }, u"0000001f"},
      {"width", [](WCHAR* b) { return wsprintfW(b, u"%5d|%-5d|", 42, 42); }, u"   42|42   |"},
      {"long_is_32_bits", [](WCHAR* b) { return wsprintfW(b, u"%ld %lu", -7, 7u); }, u"-7 7"},
      {"character", [](WCHAR* b) { return wsprintfW(b, u"%c%c", u'O', u'K'); }, u"OK"},
      {"percent", [](WCHAR* b) { return wsprintfW(b, u"100%%"); }, u"100%"},
      {"trailing_percent", [](WCHAR* b) { return wsprintfW(b, u"100%"); }, u"100%"},
      {"unknown_form", [](WCHAR* b) { return wsprintfW(b, u"%q%d", 1); }, u"%q1"},
      {"fatal_box_form",
       [](WCHAR* b) {
         return wsprintfW(b, u"Error:\n%s\n\nLast WinCE error \n%d - %s\n\nNimbrel will terminate.",
                          u"MapViewOfFile failed", 8, u"Not enough storage.");
       },
       u"Error:\nMapViewOfFile failed\n\nLast WinCE error \n8 - Not enough storage.\n\nNimbrel will terminate."},
  };
  return cases;
}

TEST(WsprintfTest, Forms) {
  for (const FormatCase& c : FormatCases()) {
    WCHAR buffer[1024];
    int n = c.format(buffer);
    EXPECT_EQ(std::u16string(buffer), c.expected) << c.name;
    EXPECT_EQ(n, static_cast<int>(c.expected.size())) << c.name;
  }
}

TEST(WsprintfTest, OutputStopsAt1024UnitsWithTheTerminator) {
  std::u16string longText(2000, u'x');
  std::vector<WCHAR> buffer(1100, u'#');
  int n = wsprintfW(buffer.data(), u"%s and more", longText.c_str());
  EXPECT_EQ(n, 1023);
  EXPECT_EQ(buffer[1023], 0);
  EXPECT_EQ(buffer[1024], u'#');  // nothing beyond the platform's limit
  EXPECT_EQ(std::u16string(buffer.data()), std::u16string(1023, u'x'));
}

}  // namespace
