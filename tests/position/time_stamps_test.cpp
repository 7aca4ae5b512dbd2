// Timestamps: each format found in a line and read to the right time (zones
// to UTC), the format of a file recognised from its first lines, and going
// to a time by bisection against a naive scan, on generated logs of each
// format with gaps and lines without times, and in few block visits on a
// large one.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file/mapped_file.h"
#include "position/time_stamps.h"
#include "tests/support/temp_dir.h"

namespace {

std::int64_t Key(const char* text, StampFormat format) {
  const auto t = FindStamp(text, format);
  EXPECT_TRUE(t.has_value()) << text;
  return t ? t->Key(format == StampFormat::kSyslog) : -1;
}

TEST(TimeStamps, EachFormatIsFoundAndReadWithItsZone) {
  const std::int64_t base = Key("2026-12-22 14:03:05", StampFormat::kIso);
  struct Case {
    const char* line;
    StampFormat format;
    std::int64_t fromBase;  // milliseconds after 2026-12-22 14:03:05 UTC
  } cases[] = {
      {"2026-12-22T14:03:05Z started", StampFormat::kIso, 0},
      {"2026-12-22 14:03:05.250 INFO x", StampFormat::kIso, 250},
      {"2026-12-22 14:03 INFO x", StampFormat::kIso, -5000},
      {"[main] 2026-12-22T15:03:05+01:00 x", StampFormat::kIso, 0},
      {"2026-12-22T14:03:05-0030 x", StampFormat::kIso, 30 * 60000},
      {"2026-12-23 00:00:00,5 x", StampFormat::kIso, (10 * 3600 - 3 * 60 - 5) * 1000 + 500},
      {"10.0.0.1 - - [22/Dec/2026:15:03:05 +0100] \"GET / HTTP/1.1\" 200", StampFormat::kWebLog, 0},
      {"10.0.0.1 - - [22/Dec/2026:14:03:06 +0000] \"GET /\"", StampFormat::kWebLog, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Key(c.line, c.format) - base, c.fromBase);
  }
  // Syslog has no year: compared within one.
  EXPECT_EQ(Key("Dec 22 14:03:05 host sshd[1]: x", StampFormat::kSyslog) -
                Key("Dec  2 14:03:05 host x", StampFormat::kSyslog),
            20 * 86400000LL);
  EXPECT_EQ(Key("Feb 29 00:00:00 host x", StampFormat::kSyslog) - Key("Feb 28 00:00:00 h", StampFormat::kSyslog),
            86400000LL);
  // Not stamps: inside a longer number, an impossible date or time, too far
  // into the line.
  EXPECT_FALSE(FindStamp("12026-12-22 14:03:05", StampFormat::kIso).has_value());
  EXPECT_FALSE(FindStamp("2026-13-22 14:03:05", StampFormat::kIso).has_value());
  EXPECT_FALSE(FindStamp("2026-12-22 24:03:05", StampFormat::kIso).has_value());
  EXPECT_FALSE(FindStamp("Dec 32 14:03:05 x", StampFormat::kSyslog).has_value());
  EXPECT_FALSE(FindStamp(std::string(200, 'x') + " 2026-12-22 14:03:05", StampFormat::kIso).has_value());
}

// A log of count timed lines in format, seconds apart with gaps, and lines
// without times between; the times (seconds from the first) and the line
// starts.
struct Log {
  std::string text;
  std::vector<std::pair<int, std::size_t>> timed;
};

Log MakeLog(StampFormat format, int count, std::uint32_t seed, int gap = 600) {
  std::mt19937 random(seed);
  Log log;
  int seconds = 0;
  for (int i = 0; i < count; ++i) {
    seconds += random() % 40 == 0 ? gap : static_cast<int>(random() % 4);
    const int day = 10 + seconds / 86400;
    const int h = seconds / 3600 % 24, m = seconds / 60 % 60, s = seconds % 60;
    char line[160];
    switch (format) {
      case StampFormat::kIso:
        std::snprintf(line, sizeof line, "2026-12-%02dT%02d:%02d:%02d.%03dZ worker %d did a thing\n", day, h, m, s,
                      static_cast<int>(random() % 1000), i);
        break;
      case StampFormat::kSyslog:
        std::snprintf(line, sizeof line, "Dec %2d %02d:%02d:%02d host app[%d]: message\n", day, h, m, s, i);
        break;
      default:
        std::snprintf(line, sizeof line, "10.1.2.3 - - [%02d/Dec/2026:%02d:%02d:%02d +0000] \"GET /%d\" 200 5\n", day, h,
                      m, s, i);
        break;
    }
    log.timed.emplace_back(seconds, log.text.size());
    log.text += line;
    if (random() % 15 == 0) log.text += "  continued without a time\n\n";
  }
  return log;
}

std::string Target(StampFormat format, int seconds) {
  const int day = 10 + seconds / 86400;
  char text[64];
  if (format == StampFormat::kSyslog) {
    std::snprintf(text, sizeof text, "Dec %d %02d:%02d:%02d", day, seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "2026-12-%02dT%02d:%02d:%02dZ", day, seconds / 3600 % 24, seconds / 60 % 60,
                  seconds % 60);
  }
  return text;
}

TEST(TimeStamps, BisectionFindsWhatANaiveScanFindsInEachFormat) {
  TempDir dir;
  for (StampFormat format : {StampFormat::kIso, StampFormat::kSyslog, StampFormat::kWebLog}) {
    SCOPED_TRACE(StampFormatName(format));
    const Log log = MakeLog(format, 40000, 3);
    MappedFile file;
    ASSERT_TRUE(file.Open(dir.WriteFile("log", log.text)));
    ASSERT_EQ(DetectStampFormat(file), format);
    std::mt19937 random(4);
    const int last = log.timed.back().first;
    std::vector<int> targets = {0, 1, last, last + 1};
    for (int k = 0; k < 40; ++k) targets.push_back(static_cast<int>(random() % static_cast<unsigned>(last)));
    for (int target : targets) {
      const auto goal = ParseTargetTime(Target(format, target));
      ASSERT_TRUE(goal.has_value()) << Target(format, target);
      std::size_t expected = 0;
      bool found = false;
      for (const auto& [t, start] : log.timed) {
        if (t >= target) {
          expected = start;
          found = true;
          break;
        }
      }
      if (!found) expected = log.text.rfind('\n', log.text.size() - 2) + 1;
      const TimeSearch result = GoToTime(file, format, *goal, 0);
      EXPECT_EQ(result.offset, static_cast<FileOffset>(expected)) << Target(format, target);
    }
    file.Close();
  }
}

TEST(TimeStamps, AFileWithoutTimesHasNoFormat) {
  TempDir dir;
  MappedFile file;
  ASSERT_TRUE(file.Open(dir.WriteFile("plain", "no times here\nnor 12:30 alone\n")));
  EXPECT_EQ(DetectStampFormat(file), StampFormat::kNone);
}

// 50 MB of log (two weeks): the bisection visits a few dozen blocks, not the file.
TEST(TimeStamps, ALargeLogIsBisectedInFewBlockVisits) {
  TempDir dir;
  const Log log = MakeLog(StampFormat::kIso, 1000000, 8, 4);
  MappedFile file;
  ASSERT_TRUE(file.Open(dir.WriteFile("big", log.text)));
  const auto& [seconds, start] = log.timed[777777];
  const TimeSearch result = GoToTime(file, StampFormat::kIso, *ParseTargetTime(Target(StampFormat::kIso, seconds)), 0);
  std::size_t expected = start;
  for (const auto& [t, s] : log.timed) {
    if (t >= seconds) {
      expected = s;
      break;
    }
  }
  EXPECT_EQ(result.offset, static_cast<FileOffset>(expected));
  EXPECT_LT(result.blocksRead, 40u);
  file.Close();
}

}  // namespace
