// The UTF-8 <-> UTF-16 stand-ins, the length queries and wsprintfW.
#include "platform/text.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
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
// GoogleTest shows a case by its name, not by the bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

const DecodeCase kDecodeCases[] = {
    {"empty", "", u""},
    {"ascii", "plain text 123", u"plain text 123"},
    {"two_byte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
    {"three_byte", "\xE2\x82\xAC 5", u"\u20AC 5"},
    {"four_byte_to_surrogate_pair", "a\xF0\x9F\x98\x80z", u"a\xD83D\xDE00z"},
    {"highest_code_point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
    // A byte that is not part of a well-formed character stands for itself
    // as U+DC00 + byte, one unit a byte, and decoding goes on after it.
    {"lone_continuation", "a\x80z", u"a\xDC80z"},
    {"cut_two_byte_at_end", "a\xC3", u"a\xDCC3"},
    {"cut_two_byte_before_ascii", "\xC3(", u"\xDCC3("},
    {"cut_three_byte_is_a_unit_a_byte", "\xE2\x82(", u"\xDCE2\xDC82("},
    {"cut_four_byte_at_end", "\xF0\x9F\x98", u"\xDCF0\xDC9F\xDC98"},
    {"cut_sequence_before_a_character", "\xE2\xC3\xA9", u"\xDCE2\u00E9"},
    {"overlong_two_byte", "\xC0\xAF", u"\xDCC0\xDCAF"},
    {"overlong_three_byte", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
    {"encoded_surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
    {"above_unicode", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
    {"invalid_lead", "\xFF\xFE", u"\xDCFF\xDCFE"},
    {"latin1_bytes", "caf\xE9!", u"caf\xDCE9!"},
    {"file_name_not_utf8", "bad\xFF\xFE.txt", u"bad\xDCFF\xDCFE.txt"},
};

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, LengthAndUnitsMatch) {
  const DecodeCase& c = GetParam();
  // With a null destination the call only counts, so the size of 0 is no limit, and the count
  // leaves out the terminator. The cast picks the WCHAR overload instead of the standard wchar_t
  // one.
  EXPECT_EQ(mbstowcs(static_cast<WCHAR*>(nullptr), c.utf8.c_str(), 0), c.utf16.size());
  // One unit per byte is always enough.
  EXPECT_LE(c.utf16.size(), c.utf8.size());

  // One unit per byte plus the terminator. The '#' filling keeps an unwritten unit from passing
  // for a terminator, which matters most for the empty row.
  std::vector<WCHAR> buffer(c.utf8.size() + 1, u'#');
  std::size_t written = mbstowcs(buffer.data(), c.utf8.c_str(), buffer.size());
  EXPECT_EQ(written, c.utf16.size());
  EXPECT_EQ(std::u16string(buffer.data()), c.utf16);

  EXPECT_EQ(host::ToUtf16(c.utf8), c.utf16);

  // And back to exactly the same bytes.
  EXPECT_EQ(host::ToUtf8(c.utf16), c.utf8);
  std::vector<char> back(c.utf8.size() + 1, '#');
  // Reads the units mbstowcs left in buffer, so this trip back runs through the C-string pair
  // alone and relies on the terminator written above.
  EXPECT_EQ(wcstombs(back.data(), buffer.data(), back.size()), c.utf8.size());
  EXPECT_EQ(std::string(back.data()), c.utf8);
}

// The row's name becomes the end of the test's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Utf8, DecodeTest, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct EncodeCase {
  const char* name;
  std::u16string utf16;
  std::string utf8;
};
void PrintTo(const EncodeCase& c, std::ostream* out) { *out << c.name; }

// A unit from DC80 to DCFF that is not the second half of a pair becomes its low byte, as DCFF
// gives FF. Other lone surrogates become U+FFFD, the three bytes EF BF BD, so "a" and a lone D800
// take four bytes. Pairing is tried first, which is why D800 DC80 is one character and not a
// replacement and a byte.
const EncodeCase kEncodeCases[] = {
    {"empty", u"", ""},
    {"ascii", u"C:/path/file.txt", "C:/path/file.txt"},
    {"two_byte", u"\u00E9", "\xC3\xA9"},
    {"three_byte", u"\u20AC", "\xE2\x82\xAC"},
    {"surrogate_pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
    {"lone_high_at_end", u"a\xD800", "a\xEF\xBF\xBD"},
    {"lone_high_before_ascii", u"\xD800" u"A", "\xEF\xBF\xBD" "A"},
    {"lone_low", u"\xDC00z", "\xEF\xBF\xBDz"},
    {"lone_low_below_the_byte_units", u"\xDC7F", "\xEF\xBF\xBD"},
    {"byte_units", u"bad\xDCFF\xDCFE.txt", "bad\xFF\xFE.txt"},
    {"byte_unit_after_a_pair", u"\xD83D\xDE00\xDC80", "\xF0\x9F\x98\x80\x80"},
    {"high_surrogate_before_a_byte_unit", u"\xD800\xDC80", "\xF0\x90\x82\x80"},  // a pair, U+10080
    {"byte_values_as_characters", u"\x00FF\x0080", "\xC3\xBF\xC2\x80"},
};

class EncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, LengthAndBytesMatch) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(wcstombs(nullptr, c.utf16.c_str(), 0), c.utf8.size());
  // Sized from the expected bytes, not from the units: one unit can take three bytes, as U+20AC
  // does.
  std::vector<char> buffer(c.utf8.size() + 1, '#');
  EXPECT_EQ(wcstombs(buffer.data(), c.utf16.c_str(), buffer.size()), c.utf8.size());
  EXPECT_EQ(std::string(buffer.data()), c.utf8);
  // The pointer form and the view form are separate overloads and must agree.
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
  // The unit past the limit of two is untouched, so neither half of the pair was written.
  EXPECT_EQ(wide[2], u'#');

  // Exactly the room for the units: no terminator is written.
  WCHAR exact[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(mbstowcs(exact, "abc", 3), 3u);
  // A result equal to the limit means there is no terminator, so the text has to be read by its
  // count.
  EXPECT_EQ(std::u16string(exact, 3), u"abc");
  EXPECT_EQ(exact[3], u'#');

  // "a" then a three-byte character with room for three bytes.
  char narrow[5] = {'#', '#', '#', '#', '#'};
  // U+20AC needs E2 82 AC, but after "a" only two of the three bytes are left. The whole character
  // is dropped, and the terminator takes the next byte.
  EXPECT_EQ(wcstombs(narrow, u"a\u20AC", 3), 1u);
  EXPECT_EQ(narrow[0], 'a');
  EXPECT_EQ(narrow[1], 0);
  EXPECT_EQ(narrow[2], '#');
}

// Every sequence of bytes comes back as itself: all one- and two-byte
// sequences, and every byte that is not UTF-8 between characters.
TEST(TextCodecTest, AnyBytesSurviveTheRoundTrip) {
  for (int a = 1; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      std::string bytes{static_cast<char>(a)};
      // b == 0 stands for no second byte. The loops thus cover 255 one-byte and 65025 two-byte
      // sequences without a zero byte.
      if (b != 0) bytes.push_back(static_cast<char>(b));
      std::u16string wide = host::ToUtf16(bytes);
      ASSERT_LE(wide.size(), bytes.size());
      ASSERT_EQ(host::ToUtf8(wide), bytes) << a << " " << b;
    }
  }
  for (int x = 0x80; x < 256; ++x) {
    for (const char* around : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "a"}) {
      // The stray byte stands once between two characters and once at the end. A lead byte such as
      // C3 stays stray in both places, since each text in the list starts with a lead or an ASCII
      // byte and so can't complete it.
      std::string bytes = std::string(around) + static_cast<char>(x) + around + static_cast<char>(x);
      ASSERT_EQ(host::ToUtf8(host::ToUtf16(bytes)), bytes) << x;
      // The same trip through the C-string forms; one unit per byte plus a terminator is room
      // enough.
      std::vector<WCHAR> wide(bytes.size() + 1);
      mbstowcs(wide.data(), bytes.c_str(), wide.size());
      std::vector<char> back(bytes.size() + 1);
      wcstombs(back.data(), wide.data(), back.size());
      ASSERT_EQ(std::string(back.data()), bytes) << x;
    }
  }
}

// Unlike ToUtf8, this form also replaces the units that stand for bytes, so its result is fit for
// showing but can't be turned back into the file name.
TEST(TextCodecTest, ShownTextsReplaceEveryLoneSurrogate) {
  EXPECT_EQ(host::ToDisplayUtf8(u"bad\xDCFF\xDCFE.txt"), "bad\xEF\xBF\xBD\xEF\xBF\xBD.txt");
  // D800 DC00 is a pair, U+10000, and stays a character; DBFF has no second half and is replaced.
  EXPECT_EQ(host::ToDisplayUtf8(u"a\xD800\xDC00z\xDBFF"), "a\xF0\x90\x80\x80z\xEF\xBF\xBD");
  EXPECT_EQ(host::ToDisplayUtf8(u"\u00E9t\u00E9"), "\xC3\xA9t\xC3\xA9");
}

TEST(TerminalTextTest, ControlsAndStrayBytesAreSpelledOut) {
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain", "Can't open file /tmp/x.", "Can't open file /tmp/x."},
      {"line_breaks_stay", "Error:\nline two", "Error:\nline two"},
      {"escape_sequence", "a\x1B[31mred\x1B]0;title\x07", "a\\x1b[31mred\\x1b]0;title\\x07"},
      {"tab_cr_backslash", "a\tb\rc\\d", "a\\tb\\rc\\\\d"},
      {"zero_byte_is_kept", std::string("ab\0cd", 5), "ab\\x00cd"},
      {"delete", "\x7F", "\\x7f"},
      {"c1_control", "\xC2\x9B" "2J", "\\u009b2J"},
      {"stray_bytes", "bad\xFF\xFE.txt", "bad\\xff\\xfe.txt"},
      {"characters_stay", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD",
       "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::EscapeForTerminal(c.text), c.shown) << c.name;
    // The stream writer writes the same, through its small buffer, also
    // for a text many times longer than that.
    std::string longer;
    for (int i = 0; i < 100; ++i) longer += c.text;
    std::string expected;
    // Repeating the shown text is right only while no row ends in bytes that its own start would
    // complete to a character.
    for (int i = 0; i < 100; ++i) expected += c.shown;
    char* written = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&written, &size);
    ASSERT_NE(out, nullptr);
    host::WriteForTerminal(out, longer);
    // The pointer and size are reliable only after the stream is flushed or closed, and the memory
    // then belongs to the test, which frees it.
    std::fclose(out);
    EXPECT_EQ(std::string(written, size), expected) << c.name;
    std::free(written);
  }
}

TEST(TerminalTextTest, WideTextsShowLoneSurrogatesAsReplacements) {
  char* written = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&written, &size);
  ASSERT_NE(out, nullptr);
  // DCFF shows as U+FFFD here, not as \xff, which the byte form gives for a stray FF.
  host::WriteForTerminal(out, u"Can't open file bad\xDCFF\x001B[2J.\nA \u00E9 \xD83D\xDE00 \xD800");
  // A null text writes nothing; the exact comparison below would show any addition.
  host::WriteForTerminal(out, static_cast<const WCHAR*>(nullptr));
  std::fclose(out);
  EXPECT_EQ(std::string(written, size),
            "Can't open file bad\xEF\xBF\xBD\\x1b[2J.\nA \xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD");
  std::free(written);
}

TEST(TextCodecTest, NullSourceAndEmbeddedZeros) {
  // A null source gives -1 as a size, which keeps it apart from the 0 of an empty text. WideLength
  // and ToUtf8 treat null as empty instead.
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
  // Wraps the whole call, since the number and types of the variadic arguments differ from row to
  // row.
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
         return wsprintfW(b, u"Error:\n%s\n\nLast system error \n%d - %s\n\nNimbrel will terminate.",
                          u"MapViewOfFile failed", 8, u"Not enough storage.");
       },
       u"Error:\nMapViewOfFile failed\n\nLast system error \n8 - Not enough storage.\n\nNimbrel will terminate."},
  };
  return cases;
}

TEST(WsprintfTest, Forms) {
  for (const FormatCase& c : FormatCases()) {
    // Holds the most wsprintfW writes, 1024 units with the terminator.
    WCHAR buffer[1024];
    int n = c.format(buffer);
    EXPECT_EQ(std::u16string(buffer), c.expected) << c.name;
    EXPECT_EQ(n, static_cast<int>(c.expected.size())) << c.name;
  }
}

TEST(WsprintfTest, OutputStopsAt1024UnitsWithTheTerminator) {
  std::u16string longText(2000, u'x');
  // Longer than the limit, so a write past unit 1024 lands inside the vector and shows as a lost
  // '#'.
  std::vector<WCHAR> buffer(1100, u'#');
  int n = wsprintfW(buffer.data(), u"%s and more", longText.c_str());
  // The count is of the units written, not the 2009 the full text would need. The cut falls inside
  // %s, so nothing of " and more" appears.
  EXPECT_EQ(n, 1023);
  EXPECT_EQ(buffer[1023], 0);
  EXPECT_EQ(buffer[1024], u'#');  // nothing beyond the platform's limit
  EXPECT_EQ(std::u16string(buffer.data()), std::u16string(1023, u'x'));
}

}  // namespace
