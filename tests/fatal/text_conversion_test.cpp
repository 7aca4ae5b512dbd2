// WideToNarrow and NarrowToWide.
#include "core/text_conversion.h"

#include <string>

#include <gtest/gtest.h>

namespace {

const struct {
  const char* name;
  std::string narrow;
  std::u16string wide;
} kCases[] = {
    {"empty", "", u""},
    {"path", "/home/user/logs/big.log", u"/home/user/logs/big.log"},
    {"registry_name", "Software\\Harvoln\\Nimbrel\\Settings", u"Software\\Harvoln\\Nimbrel\\Settings"},
    {"accents", "r\xC3\xA9sum\xC3\xA9.txt", u"r\u00E9sum\u00E9.txt"},
    {"euro_and_emoji", "\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u20AC\xD83D\xDE00"},
    // A file name that is not UTF-8: its stray bytes come back exactly.
    {"name_not_utf8", "/tmp/bad\xFF\xFE.txt", u"/tmp/bad\xDCFF\xDCFE.txt"},
    {"latin1_name", "caf\xE9.log", u"caf\xDCE9.log"},
};

TEST(TextConversionTest, BothWays) {
  for (const auto& c : kCases) {
    auto wide = NarrowToWide(c.narrow);
    ASSERT_NE(wide, nullptr) << c.name;
    EXPECT_EQ(std::u16string(wide.get()), c.wide) << c.name;
    std::string narrow = WideToNarrow(c.wide.c_str());
    EXPECT_EQ(narrow, c.narrow) << c.name;
    EXPECT_EQ(narrow.size(), c.narrow.size()) << c.name;  // no terminator inside
  }
}

TEST(TextConversionTest, NullAndMalformedTexts) {
  EXPECT_EQ(WideToNarrow(nullptr), "");
  // An unpaired surrogate that stands for no byte becomes U+FFFD.
  EXPECT_EQ(WideToNarrow(u"a\xD800z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(WideToNarrow(u"a\xDC41z"), "a\xEF\xBF\xBDz");
  // The 8-bit text ends at its first zero byte, as at a system call.
  EXPECT_EQ(std::u16string(NarrowToWide(std::string("ab\0cd", 5)).get()), u"ab");
}

}  // namespace
