// What the Go To box reads from its text: each kind of entry and the bad
// ones, each with what it says.
#include <gtest/gtest.h>

#include "position/go_to_entry.h"

namespace {

using Kind = GoToEntry::Kind;

TEST(GoToEntry, EachKindIsReadAndEachBadEntrySaysWhy) {
  struct Case {
    const char* text;
    Kind kind;
    std::uint64_t line;
    double percent;
    std::int64_t offset;
    const char* error;  // a part of what a bad entry says
  } cases[] = {
      {"12345", Kind::kLine, 12345, 0, 0, ""},
      {"  7 ", Kind::kLine, 7, 0, 0, ""},
      {"50%", Kind::kPercent, 0, 50, 0, ""},
      {"12.5%", Kind::kPercent, 0, 12.5, 0, ""},
      {"100%", Kind::kPercent, 0, 100, 0, ""},
      {"0%", Kind::kPercent, 0, 0, 0, ""},
      {"@1048576", Kind::kOffset, 0, 0, 1048576, ""},
      {"0x100000", Kind::kOffset, 0, 0, 0x100000, ""},
      {"0XfF", Kind::kOffset, 0, 0, 255, ""},
      {"2026-12-22 14:03", Kind::kTime, 0, 0, 0, ""},
      {"14:03:05", Kind::kTime, 0, 0, 0, ""},
      {"2026-12-22T14:03:05+01:00", Kind::kTime, 0, 0, 0, ""},
      {"", Kind::kBad, 0, 0, 0, "Type a line number"},
      {"0", Kind::kBad, 0, 0, 0, "numbered from 1"},
      {"-3", Kind::kBad, 0, 0, 0, "negative"},
      {"-3%", Kind::kBad, 0, 0, 0, "negative"},
      {"101%", Kind::kBad, 0, 0, 0, "from 0 to 100"},
      {"%", Kind::kBad, 0, 0, 0, "from 0 to 100"},
      {"5a%", Kind::kBad, 0, 0, 0, "from 0 to 100"},
      {"@12x", Kind::kBad, 0, 0, 0, "decimal digits"},
      {"@", Kind::kBad, 0, 0, 0, "decimal digits"},
      {"0xg1", Kind::kBad, 0, 0, 0, "hexadecimal"},
      {"@99999999999999999999", Kind::kBad, 0, 0, 0, "past the end"},
      {"99999999999999999999", Kind::kBad, 0, 0, 0, "fewer lines"},
      {"twelve", Kind::kBad, 0, 0, 0, "Not a line number"},
      {"25:00", Kind::kBad, 0, 0, 0, "Not a line number"},
      {"2026-02-30 10:00", Kind::kBad, 0, 0, 0, "Not a line number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const GoToEntry entry = ParseGoToEntry(c.text);
    EXPECT_EQ(entry.kind, c.kind) << entry.error;
    if (c.kind == Kind::kLine) {
      EXPECT_EQ(entry.line, c.line);
    }
    if (c.kind == Kind::kPercent) {
      EXPECT_DOUBLE_EQ(entry.percent, c.percent);
    }
    if (c.kind == Kind::kOffset) {
      EXPECT_EQ(entry.offset, c.offset);
    }
    if (c.kind == Kind::kBad) {
      EXPECT_NE(entry.error.find(c.error), std::string::npos) << entry.error;
    }
  }
}

}  // namespace
