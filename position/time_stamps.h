// Times in a log: the timestamp format of a document, recognised from its
// first lines, the time of a line, and going to a time by bisection over
// byte offsets.
//
// Formats, each found within the first kStampSearchBytes of a line:
//  - ISO 8601 date-times and their common log spelling: `2026-12-22T14:03:05`,
//    `2026-12-22 14:03:05.123`, with or without seconds, a fraction, a zone
//    (`Z`, `+01:00`, `+0100`);
//  - syslog: `Dec 22 14:03:05` (no year: compared within one year);
//  - the common web server log: `[22/Dec/2026:14:03:05 +0100]`.
// Times compare as one number of milliseconds (days from 1970-01-01 and the
// time of day; a zone moves it to UTC).
//
// Going to a time never reads the whole file: each step maps one block at a
// byte offset, goes to the next line start, skips lines without a time and
// compares the first time found, halving the range; the range's last block
// is then read line by line. A 100 GB log takes a few dozen block maps.
// Bisection assumes times that never go backwards; where they do, what it
// finds is a line whose time is the first at or after the target on the
// path the halving took.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "file/mapped_file.h"

// Bytes at the start of a line where its timestamp is looked for.
constexpr std::size_t kStampSearchBytes = 128;

enum class StampFormat { kNone, kIso, kSyslog, kWebLog };

// A time read from text.
struct StampTime {
  int year = 2000, month = 1, day = 1;
  std::int64_t dayMillis = 0;  // milliseconds into the day
  bool hasDate = true;      // false: a time of day alone (of a target)
  bool hasYear = true;      // false: syslog's month and day
  bool hasZone = false;
  std::int32_t zoneMinutes = 0;  // the zone's offset east of UTC, when hasZone

  // The time as one number (milliseconds, UTC when hasZone); yearless puts
  // every date in one year, for formats without years.
  std::int64_t Key(bool yearless) const;
};

// The time at the first place in text where a stamp of format begins.
std::optional<StampTime> FindStamp(std::string_view text, StampFormat format);
// The format most of the first lines of the document carry (of up to
// kDetectLines lines); kNone when no line has one.
constexpr int kDetectLines = 64;
StampFormat DetectStampFormat(MappedFile& file);
// The name shown for a format.
const char* StampFormatName(StampFormat format);

// A target typed in the Go To box: `2026-12-22 14:03`, `14:03:05`, ISO 8601
// with T and a zone; nullopt when text is not a time.
std::optional<StampTime> ParseTargetTime(std::string_view text);

// What GoToTime found.
struct TimeSearch {
  FileOffset offset = 0;       // the start of the line gone to
  std::uint32_t probes = 0;    // lines read for their time
  std::uint32_t blocksRead = 0;  // distinct block visits (each a map and, at worst, a scan)
};
// The first line (by bisection) whose time is at or after target, in a
// document of format (not kNone): 0 for a target before the first time,
// the start of the last timed line for one after the last. A target of a
// time of day alone takes the date of the first timed line at or after
// dayFrom; one without a zone in a file with zones takes that line's zone.
TimeSearch GoToTime(MappedFile& file, StampFormat format, StampTime target, FileOffset dayFrom);
