// Case-safe registry names (core/registry_names.h).
#include "core/registry_names.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsEscaped(char c) { return (c >= 'A' && c <= 'Z') || c == '\\' || c == '%'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string CaseSafeRegistryName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (IsEscaped(c)) {
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string CaseSafeRegistryNameUndone(const std::string& escaped) {
  std::string name;
  name.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '%' && i + 2 < escaped.size()) {
      const int high = HexValue(escaped[i + 1]);
      const int low = HexValue(escaped[i + 2]);
      const char c = static_cast<char>(high * 16 + low);
      if (high >= 0 && low >= 0 && IsEscaped(c)) {
        name += c;
        i += 2;
        continue;
      }
    }
    name += escaped[i];
  }
  return name;
}
