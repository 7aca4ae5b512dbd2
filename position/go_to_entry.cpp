#include "position/go_to_entry.h"

#include <cstdlib>
#include <limits>

namespace {

GoToEntry Bad(std::string why) {
  GoToEntry entry;
  entry.error = std::move(why);
  return entry;
}

bool AllDigits(std::string_view text, int base) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(base == 16 && hex)) return false;
  }
  return true;
}

// The value of digits in base; false when it does not fit 63 bits.
bool Value(std::string_view digits, int base, std::uint64_t* value) {
  std::uint64_t v = 0;
  for (char c : digits) {
    const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (v > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - static_cast<std::uint64_t>(d)) /
                static_cast<std::uint64_t>(base)) {
      return false;
    }
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  *value = v;
  return true;
}

}  // namespace

GoToEntry ParseGoToEntry(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return Bad("Type a line number, a percentage (50%), an offset (@1024, 0x400) or a time");
  if (text.front() == '-') return Bad("Lines, percentages and offsets cannot be negative");
  GoToEntry entry;
  std::uint64_t value = 0;
  if (text.back() == '%') {
    const std::string_view number = text.substr(0, text.size() - 1);
    const std::size_t point = number.find('.');
    const std::string_view whole = number.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : number.substr(point + 1);
    if ((whole.empty() && fraction.empty()) || (!whole.empty() && !AllDigits(whole, 10)) ||
        (!fraction.empty() && !AllDigits(fraction, 10)) || whole.size() > 3 || fraction.size() > 6) {
      return Bad("A percentage is a number from 0 to 100 and %");
    }
    const double percent = std::strtod(std::string(number).c_str(), nullptr);
    if (percent > 100) return Bad("A percentage is a number from 0 to 100 and %");
    entry.kind = GoToEntry::Kind::kPercent;
    entry.percent = percent;
    return entry;
  }
  if (text.front() == '@' || (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))) {
    const bool hex = text.front() != '@';
    const std::string_view digits = text.substr(hex ? 2 : 1);
    if (!AllDigits(digits, hex ? 16 : 10)) return Bad(hex ? "An offset 0x... is hexadecimal digits" : "An offset @... is decimal digits");
    if (!Value(digits, hex ? 16 : 10, &value)) return Bad("That offset is past the end of the file");
    entry.kind = GoToEntry::Kind::kOffset;
    entry.offset = static_cast<std::int64_t>(value);
    return entry;
  }
  if (AllDigits(text, 10)) {
    if (!Value(text, 10, &value)) return Bad("The file has fewer lines");
    if (value == 0) return Bad("Lines are numbered from 1");
    entry.kind = GoToEntry::Kind::kLine;
    entry.line = value;
    return entry;
  }
  if (auto time = ParseTargetTime(text)) {
    entry.kind = GoToEntry::Kind::kTime;
    entry.time = *time;
    return entry;
  }
  return Bad("Not a line number, a percentage, an offset or a time");
}
