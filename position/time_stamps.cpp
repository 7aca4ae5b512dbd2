#include "position/time_stamps.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The year a syslog time (which has none) is placed in: a leap year, so
// that 29 Feb is a day.
constexpr int kYearlessYear = 2000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// n digits at text[at]; -1 when they are not all there.
int Digits(std::string_view text, std::size_t at, int n) {
  if (at + static_cast<std::size_t>(n) > text.size()) return -1;
  int value = 0;
  for (int i = 0; i < n; ++i) {
    const char c = text[at + static_cast<std::size_t>(i)];
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

bool ValidDate(int y, int m, int d) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 0 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m != 2 || d != 29 || leap;
}

// The parts of a time before they become a number.
struct Parts {
  int year = kYearlessYear, month = 1, day = 1;
  std::int64_t dayMillis = 0;
};

StampTime Make(const Parts& p, bool hasDate, bool hasYear, bool hasZone, int zoneMinutes) {
  StampTime t;
  t.hasDate = hasDate;
  t.hasYear = hasYear;
  t.hasZone = hasZone;
  t.zoneMinutes = zoneMinutes;
  t.year = p.year;
  t.month = p.month;
  t.day = p.day;
  t.dayMillis = p.dayMillis;
  return t;
}

// HH:MM[:SS[.fff]] at text[at] (seconds required when needSeconds); the
// index past it in *end.
bool TimeOfDay(std::string_view text, std::size_t at, bool needSeconds, std::int64_t* millis, std::size_t* end) {
  const int h = Digits(text, at, 2);
  if (h < 0 || h > 23 || at + 2 >= text.size() || text[at + 2] != ':') return false;
  const int m = Digits(text, at + 3, 2);
  if (m < 0 || m > 59) return false;
  std::size_t i = at + 5;
  int s = 0;
  std::int64_t fraction = 0;
  if (i < text.size() && text[i] == ':') {
    s = Digits(text, i + 1, 2);
    if (s < 0 || s > 60) return false;
    i += 3;
    if (i + 1 < text.size() && (text[i] == '.' || text[i] == ',') && IsDigit(text[i + 1])) {
      ++i;
      int scale = 100;
      while (i < text.size() && IsDigit(text[i])) {
        fraction += (text[i] - '0') * scale;
        scale /= 10;
        ++i;
      }
    }
  } else if (needSeconds) {
    return false;
  }
  if (i < text.size() && IsDigit(text[i])) return false;
  *millis = ((h * 60 + m) * 60 + s) * std::int64_t{1000} + fraction;
  *end = i;
  return true;
}

// Z, +HH:MM, +HHMM or +HH at text[at].
bool Zone(std::string_view text, std::size_t at, int* minutes, std::size_t* end) {
  if (at >= text.size()) return false;
  if (text[at] == 'Z') {
    *minutes = 0;
    *end = at + 1;
    return true;
  }
  if (text[at] != '+' && text[at] != '-') return false;
  const int sign = text[at] == '-' ? -1 : 1;
  const int h = Digits(text, at + 1, 2);
  if (h < 0 || h > 14) return false;
  std::size_t i = at + 3;
  int m = 0;
  if (i < text.size() && text[i] == ':') ++i;
  const int mm = Digits(text, i, 2);
  if (mm >= 0) {
    if (mm > 59) return false;
    m = mm;
    i += 2;
  } else if (text[i - 1] == ':') {
    return false;
  }
  *minutes = sign * (h * 60 + m);
  *end = i;
  return true;
}

// YYYY-MM-DD[T| ]HH:MM[:SS[.fff]][zone] at text[at]; with dateAlone a date
// without a time is taken too (midnight).
std::optional<StampTime> IsoAt(std::string_view text, std::size_t at, bool dateAlone, std::size_t* end) {
  const int y = Digits(text, at, 4);
  if (y < 0 || at + 10 > text.size() || text[at + 4] != '-' || text[at + 7] != '-') return std::nullopt;
  const int mo = Digits(text, at + 5, 2);
  const int d = Digits(text, at + 8, 2);
  if (!ValidDate(y, mo, d)) return std::nullopt;
  Parts p{y, mo, d, 0};
  std::size_t i = at + 10;
  if (i >= text.size() || (text[i] != 'T' && text[i] != ' ')) {
    if (!dateAlone || (i < text.size() && IsDigit(text[i]))) return std::nullopt;
    *end = i;
    return Make(p, true, true, false, 0);
  }
  if (!TimeOfDay(text, i + 1, false, &p.dayMillis, &i)) {
    if (!dateAlone) return std::nullopt;
    *end = at + 10;
    return Make(p, true, true, false, 0);
  }
  int zone = 0;
  const bool hasZone = Zone(text, i, &zone, &i);
  *end = i;
  return Make(p, true, true, hasZone, zone);
}

int MonthAt(std::string_view text, std::size_t at) {
  if (at + 3 > text.size()) return 0;
  for (std::size_t m = 0; m < kMonths.size(); ++m) {
    if (std::memcmp(text.data() + at, kMonths[m], 3) == 0) return static_cast<int>(m) + 1;
  }
  return 0;
}

// Mon DD HH:MM:SS (the day padded with a space or a zero, or not at all).
std::optional<StampTime> SyslogAt(std::string_view text, std::size_t at) {
  const int mo = MonthAt(text, at);
  if (mo == 0 || at + 4 >= text.size() || text[at + 3] != ' ') return std::nullopt;
  std::size_t i = at + 4;
  if (text[i] == ' ') ++i;
  int d = Digits(text, i, 2);
  if (d >= 0) {
    i += 2;
  } else {
    d = Digits(text, i, 1);
    ++i;
  }
  if (!ValidDate(kYearlessYear, mo, d) || i >= text.size() || text[i] != ' ') return std::nullopt;
  Parts p{kYearlessYear, mo, d, 0};
  std::size_t end = 0;
  if (!TimeOfDay(text, i + 1, true, &p.dayMillis, &end)) return std::nullopt;
  return Make(p, true, false, false, 0);
}

// [DD/Mon/YYYY:HH:MM:SS zone]
std::optional<StampTime> WebLogAt(std::string_view text, std::size_t at) {
  if (at + 28 > text.size() || text[at] != '[' || text[at + 3] != '/' || text[at + 7] != '/' || text[at + 12] != ':') {
    return std::nullopt;
  }
  const int d = Digits(text, at + 1, 2);
  const int mo = MonthAt(text, at + 4);
  const int y = Digits(text, at + 8, 4);
  if (mo == 0 || !ValidDate(y, mo, d)) return std::nullopt;
  Parts p{y, mo, d, 0};
  std::size_t i = 0;
  if (!TimeOfDay(text, at + 13, true, &p.dayMillis, &i)) return std::nullopt;
  int zone = 0;
  const bool hasZone = i < text.size() && text[i] == ' ' && Zone(text, i + 1, &zone, &i);
  return Make(p, true, true, hasZone, zone);
}

std::optional<StampTime> StampAt(std::string_view text, std::size_t at, StampFormat format) {
  std::size_t end = 0;
  switch (format) {
    case StampFormat::kIso:
      // Not inside a longer number.
      if (at > 0 && IsDigit(text[at - 1])) return std::nullopt;
      return IsoAt(text, at, false, &end);
    case StampFormat::kSyslog:
      if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '<' && text[at - 1] != '>') return std::nullopt;
      return SyslogAt(text, at);
    case StampFormat::kWebLog:
      return WebLogAt(text, at);
    default:
      return std::nullopt;
  }
}

// One line with its time: its start, the start of the line after it.
struct TimedLine {
  FileOffset start = 0;
  FileOffset next = 0;
  StampTime time;
};

// Reads lines of file one after another.
class LineReader {
 public:
  LineReader(MappedFile& file, TimeSearch* counts) : file_(file), counts_(counts) {}

  // The start of the first line that starts at or after from.
  FileOffset LineStartFrom(FileOffset from) {
    if (from <= 0) return 0;
    const LineBreakIterator it = file_.FindBreakAfter(from - 1);
    return it.valid ? it.offset + 1 : file_.fileSize;
  }

  // The first line starting in [from, limit) (from a line start) whose
  // first bytes hold a time of format.
  std::optional<TimedLine> TimedFrom(FileOffset from, FileOffset limit, StampFormat format) {
    for (FileOffset s = from; s < limit && s < file_.fileSize;) {
      Visit(s);
      const LineBreakIterator e = file_.FindBreakAfter(s, s + static_cast<FileOffset>(kStampSearchBytes));
      const FileOffset textEnd = e.valid ? e.offset : std::min(file_.fileSize, s + FileOffset{kStampSearchBytes});
      std::optional<StampTime> time;
      if (textEnd > s) {
        file_.EnsureMapped(s, textEnd - 1);
        const std::string_view text(reinterpret_cast<const char*>(file_.PointerAt(s)),
                                    static_cast<std::size_t>(textEnd - s));
        ++counts_->probes;
        time = FindStamp(text, format);
      }
      FileOffset next = file_.fileSize;
      if (e.valid) {
        next = e.offset + 1;
      } else if (textEnd < file_.fileSize) {
        const LineBreakIterator far = file_.FindBreakAfter(textEnd);
        next = far.valid ? far.offset + 1 : file_.fileSize;
      }
      if (time) return TimedLine{s, next, *time};
      s = next;
    }
    return std::nullopt;
  }

 private:
  void Visit(FileOffset at) {
    const auto block = static_cast<std::uint64_t>(at) >> 16;
    if (block != lastBlock_) {
      ++counts_->blocksRead;
      lastBlock_ = block;
    }
  }

  MappedFile& file_;
  TimeSearch* counts_;
  std::uint64_t lastBlock_ = ~std::uint64_t{0};
};

}  // namespace

std::int64_t StampTime::Key(bool yearless) const {
  const int y = yearless ? kYearlessYear : year;
  std::int64_t key = (DaysFromCivil(y, month, day) * 86400) * 1000 + dayMillis;
  if (hasZone) key -= std::int64_t{zoneMinutes} * 60000;
  return key;
}

std::optional<StampTime> FindStamp(std::string_view text, StampFormat format) {
  const std::size_t n = std::min(text.size(), kStampSearchBytes);
  for (std::size_t at = 0; at < n; ++at) {
    if (auto t = StampAt(text, at, format)) return t;
  }
  return std::nullopt;
}

StampFormat DetectStampFormat(MappedFile& file) {
  if (file.fileSize <= 0) return StampFormat::kNone;
  constexpr StampFormat kFormats[] = {StampFormat::kIso, StampFormat::kWebLog, StampFormat::kSyslog};
  int hits[3] = {0, 0, 0};
  FileOffset s = 0;
  for (int line = 0; line < kDetectLines && s < file.fileSize; ++line) {
    const LineBreakIterator e = file.FindBreakAfter(s, s + static_cast<FileOffset>(kStampSearchBytes));
    const FileOffset textEnd = e.valid ? e.offset : std::min(file.fileSize, s + FileOffset{kStampSearchBytes});
    if (textEnd > s) {
      file.EnsureMapped(s, textEnd - 1);
      const std::string_view text(reinterpret_cast<const char*>(file.PointerAt(s)), static_cast<std::size_t>(textEnd - s));
      for (int f = 0; f < 3; ++f) hits[f] += FindStamp(text, kFormats[f]).has_value();
    }
    if (e.valid) {
      s = e.offset + 1;
    } else {
      const LineBreakIterator far = file.FindBreakAfter(textEnd, textEnd + (FileOffset{1} << 20));
      if (!far.valid) break;
      s = far.offset + 1;
    }
  }
  const int best = static_cast<int>(std::max_element(hits, hits + 3) - hits);
  return hits[best] > 0 ? kFormats[best] : StampFormat::kNone;
}

const char* StampFormatName(StampFormat format) {
  switch (format) {
    case StampFormat::kIso:
      return "ISO 8601";
    case StampFormat::kSyslog:
      return "syslog";
    case StampFormat::kWebLog:
      return "web server log";
    default:
      return "none";
  }
}

std::optional<StampTime> ParseTargetTime(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::size_t end = 0;
  if (auto t = IsoAt(text, 0, true, &end); t && end == text.size()) return t;
  std::int64_t millis = 0;
  if (TimeOfDay(text, 0, false, &millis, &end) && end == text.size()) {
    StampTime t;
    t.hasDate = false;
    t.dayMillis = millis;
    return t;
  }
  if (auto t = SyslogAt(text, 0)) return t;
  return std::nullopt;
}

TimeSearch GoToTime(MappedFile& file, StampFormat format, StampTime target, FileOffset dayFrom) {
  TimeSearch result;
  LineReader reader(file, &result);
  const bool yearless = format == StampFormat::kSyslog;
  const std::optional<TimedLine> first = reader.TimedFrom(0, file.fileSize, format);
  if (!first) return result;
  if (!target.hasDate || (!target.hasZone && first->time.hasZone) || (target.hasZone && !first->time.hasZone)) {
    // What the target leaves open comes from the line where the view is.
    const std::optional<TimedLine> here = reader.TimedFrom(reader.LineStartFrom(dayFrom), file.fileSize, format);
    const StampTime& reference = here ? here->time : first->time;
    if (!target.hasDate) {
      target.year = reference.year;
      target.month = reference.month;
      target.day = reference.day;
      target.hasDate = true;
    }
    // A file without zones is read on its own clock: the target's zone is
    // not applied; in a file with zones a target without one is in the zone
    // of the line where the view is.
    target.hasZone = reference.hasZone;
    target.zoneMinutes = reference.zoneMinutes;
  }
  const std::int64_t goal = target.Key(yearless);
  if (first->time.Key(yearless) >= goal) return result;

  FileOffset low = first->next;     // the answer starts at or after low
  FileOffset high = file.fileSize;  // and at or before high
  FileOffset best = -1;             // a line at high whose time is at or after the goal
  while (high - low > FileReadBlockSize) {
    const FileOffset mid = low + (high - low) / 2;
    const std::optional<TimedLine> probe = reader.TimedFrom(reader.LineStartFrom(mid), high, format);
    if (!probe) {
      high = mid;
    } else if (probe->time.Key(yearless) < goal) {
      low = probe->next;
    } else {
      high = probe->start;
      best = probe->start;
    }
  }
  for (FileOffset s = reader.LineStartFrom(low);;) {
    const std::optional<TimedLine> line = reader.TimedFrom(s, best >= 0 ? best : file.fileSize, format);
    if (!line) break;
    if (line->time.Key(yearless) >= goal) {
      result.offset = line->start;
      return result;
    }
    s = line->next;
  }
  if (best >= 0) {
    result.offset = best;
    return result;
  }
  // After the last time: the last line.
  LineBreakIterator last = file.FindBreakBefore(file.fileSize - 1);
  if (last.valid && last.offset == file.fileSize - 1) last.Previous();  // the final line's own LF
  result.offset = last.valid ? last.offset + 1 : 0;
  return result;
}
