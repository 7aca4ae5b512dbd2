// The registry editor's text format: writing the store as text, and reading
// such a text back into it.
//
// Writing walks the tree from one key in the order the store lists keys
// (an explicit stack, so that no depth of keys can exhaust the call stack)
// and inside one snapshot, so that a copy of the viewer writing at the same
// time never shows half of a change. Everything written reads back to the
// same names, types and bytes: whatever has no exact text form is written as
// hex (values) or left out and reported (names, which have no hex form).
//
// Reading goes line by line and keeps going after an error, so that a text
// gets all its errors reported at once, each with its line number; a text
// with any error imports nothing, and one without is written as one
// transaction. Comments (";"), blank lines and the format's header line are
// passed over; a hex value may go on over lines that end with a backslash.
// Deleting ("[-KEY]", "=-") is refused: the store never deletes.
#include "platform/registry/text_format.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/utf.h"

namespace host::registry {

namespace {

constexpr std::string_view kRootName = "HKEY_CURRENT_USER";
constexpr std::string_view kRootShortName = "HKCU";
constexpr std::size_t kHexLineWidth = 78;

bool HasLineBreak(std::u16string_view units) {
  return units.find(u'\n') != std::u16string_view::npos ||
         units.find(u'\r') != std::u16string_view::npos;
}

// A name as text, or false when it has none.
bool NameText(std::u16string_view name, std::string* text) {
  return !HasLineBreak(name) && Utf8FromUnits(name, text);
}

// A quoted string of the format: backslash and quote escaped.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The text of a REG_SZ value when it has an exact one: UTF-16LE units, the
// last one the only zero, no lone surrogate, no line break.
bool StringValueText(const std::string& data, std::string* text) {
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  std::u16string units(data.size() / 2 - 1, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(data[2 * i]) |
                                     (static_cast<unsigned char>(data[2 * i + 1]) << 8));
  }
  if (data[data.size() - 2] != 0 || data[data.size() - 1] != 0) return false;
  if (units.find(u'\0') != std::u16string::npos || HasLineBreak(units)) return false;
  for (std::size_t i = 0; i < units.size();) {
    utf::Utf16Char c = utf::DecodeUtf16(units.data() + i, units.size() - i);
    if (utf::IsSurrogate(c.code)) return false;
    i += c.length;
  }
  return Utf8FromUnits(units, text);
}

// "hex:" or "hex(N):" and the bytes, wrapped as the editor wraps them.
std::string HexValue(std::string prefix, const std::string& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = std::move(prefix);
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    bool last = i + 1 == data.size();
    std::size_t width = last ? 2 : 3;
    if (out.size() - lineStart + width > kHexLineWidth - 1 && i > 0) {
      out += "\\\n  ";
      lineStart = out.size() - 2;
    }
    auto byte = static_cast<unsigned char>(data[i]);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
    if (!last) out += ',';
  }
  return out;
}

std::string ValueText(const StoredValue& value, const std::string& name) {
  std::string line = (value.name.empty() ? std::string("@") : Quoted(name)) + "=";
  std::string text;
  if (value.type == REG_DWORD && value.data.size() == 4) {
    std::uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(value.data[i]);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08x", number);
    return line + "dword:" + digits;
  }
  if (value.type == REG_SZ && StringValueText(value.data, &text)) return line + Quoted(text);
  if (value.type == REG_BINARY) return HexValue(line + "hex:", value.data);
  char type[24];
  std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(value.type));
  return HexValue(line + type, value.data);
}

// --- Reading ---------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a string value: UTF-16LE units and a zero terminator.
std::string StringData(std::string_view text) {
  std::u16string units = UnitsFromUtf8(text);
  std::string data;
  data.reserve(2 * units.size() + 2);
  for (char16_t unit : units) {
    data += static_cast<char>(unit & 0xFF);
    data += static_cast<char>(unit >> 8);
  }
  data += '\0';
  data += '\0';
  return data;
}

// The physical lines of a text, "\r\n" or "\n" ended.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

class Parser {
 public:
  Parser(std::vector<TextKey>* keys, std::vector<std::string>* errors)
      : keys_(keys), errors_(errors) {}

  void Run(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    lines_ = SplitLines(text);
    bool first = true;
    for (index_ = 0; index_ < lines_.size(); ++index_) {
      if (lines_[index_].size() > kMaxLineBytes) {
        Error("a line longer than " + std::to_string(kMaxLineBytes) + " bytes");
        SkipContinuation();
        continue;
      }
      std::string_view line = TrimLeft(lines_[index_]);
      if (TrimRight(line).empty() || line.front() == ';') continue;
      if (first && TrimRight(line) == kTextHeader) {
        first = false;
        continue;
      }
      first = false;
      if (line.front() == '[') {
        KeyLine(line);
      } else if (line.front() == '"' || line.front() == '@') {
        ValueLine(line);
      } else {
        Error("not a key, a value or a comment");
      }
    }
  }

 private:
  int LineNumber() const { return static_cast<int>(index_) + 1; }

  void Error(const std::string& what) {
    errors_->push_back("line " + std::to_string(LineNumber()) + ": " + what);
  }

  void KeyLine(std::string_view line) {
    haveKey_ = false;
    std::size_t close = line.rfind(']');
    if (close == std::string_view::npos || !TrimRight(line.substr(close + 1)).empty()) {
      Error("a key line must end with ']'");
      return;
    }
    std::string_view inside = line.substr(1, close - 1);
    if (!inside.empty() && inside.front() == '-') {
      Error("deleting keys is not supported");
      return;
    }
    std::vector<std::u16string> names;
    std::string problem;
    if (!KeyPath(inside, true, &names, &problem)) {
      Error(problem);
      return;
    }
    keys_->push_back(TextKey{std::move(names), {}, LineNumber()});
    haveKey_ = true;
  }

  void ValueLine(std::string_view line) {
    std::string_view rest = line;
    std::string nameText;
    bool isDefault = rest.front() == '@';
    if (isDefault) {
      rest.remove_prefix(1);
    } else if (!QuotedText(&rest, &nameText)) {
      SkipContinuation();
      return;
    }
    rest = TrimLeft(rest);
    if (rest.empty() || rest.front() != '=') {
      Error("expected '=' after the value name");
      SkipContinuation();
      return;
    }
    rest = TrimLeft(rest.substr(1));
    TextValue value{isDefault ? std::u16string() : UnitsFromUtf8(nameText), REG_NONE, {},
                    LineNumber()};
    bool ok;
    if (!rest.empty() && rest.front() == '"') {
      ok = StringLine(rest, &value);
    } else if (rest.substr(0, 6) == "dword:") {
      ok = DwordLine(rest.substr(6), &value);
    } else if (rest.substr(0, 3) == "hex") {
      ok = HexLines(rest, &value);
    } else if (TrimRight(rest) == "-") {
      Error("deleting values is not supported");
      ok = false;
    } else {
      Error("unknown kind of value (expected \"text\", dword:, hex: or hex(N):)");
      ok = false;
    }
    if (!ok) return;
    if (!haveKey_) {
      Error("a value before any key line");
      return;
    }
    keys_->back().values.push_back(std::move(value));
  }

  // A quoted string at the start of *rest (escapes \\ and \"), taken off it.
  bool QuotedText(std::string_view* rest, std::string* text) {
    text->clear();
    std::size_t i = 1;
    for (; i < rest->size(); ++i) {
      char c = (*rest)[i];
      if (c == '"') {
        rest->remove_prefix(i + 1);
        return true;
      }
      if (c == '\\') {
        if (i + 1 >= rest->size()) break;
        char next = (*rest)[++i];
        if (next != '\\' && next != '"') {
          Error(std::string("unknown escape '\\") + next + "' in a quoted string (only \\\\ and \\\")");
          return false;
        }
        *text += next;
      } else {
        *text += c;
      }
    }
    Error("a quoted string without its closing '\"'");
    return false;
  }

  bool StringLine(std::string_view rest, TextValue* value) {
    std::string text;
    if (!QuotedText(&rest, &text)) return false;
    if (!TrimRight(rest).empty()) {
      Error("unexpected text after the string");
      return false;
    }
    value->type = REG_SZ;
    value->data = StringData(text);
    return true;
  }

  bool DwordLine(std::string_view digits, TextValue* value) {
    digits = TrimRight(digits);
    std::uint32_t number = 0;
    bool ok = !digits.empty() && digits.size() <= 8;
    for (char c : digits) {
      int digit = HexDigit(c);
      if (digit < 0) ok = false;
      number = (number << 4) | static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
    }
    if (!ok) {
      Error("dword: needs 1 to 8 hexadecimal digits");
      return false;
    }
    value->type = REG_DWORD;
    value->data.clear();
    for (int i = 0; i < 4; ++i) value->data += static_cast<char>((number >> (8 * i)) & 0xFF);
    return true;
  }

  // "hex:" or "hex(N):" then bytes separated by commas, continued on the
  // next line after a trailing backslash.
  bool HexLines(std::string_view rest, TextValue* value) {
    rest.remove_prefix(3);
    DWORD type = REG_BINARY;
    if (!rest.empty() && rest.front() == '(') {
      std::size_t close = rest.find(')');
      std::string_view digits = rest.substr(1, close == std::string_view::npos ? 0 : close - 1);
      bool ok = close != std::string_view::npos && !digits.empty() && digits.size() <= 8;
      type = 0;
      for (char c : digits) {
        int digit = HexDigit(c);
        if (digit < 0) ok = false;
        type = (type << 4) | static_cast<DWORD>(digit < 0 ? 0 : digit);
      }
      if (!ok) {
        Error("hex(N): needs the type N as 1 to 8 hexadecimal digits");
        SkipContinuation();
        return false;
      }
      rest.remove_prefix(close + 1);
    }
    if (rest.empty() || rest.front() != ':') {
      Error("expected ':' after hex");
      SkipContinuation();
      return false;
    }
    rest.remove_prefix(1);
    value->type = type;
    value->data.clear();
    bool wantByte = true;  // at the start, or after a comma
    while (true) {
      rest = TrimRight(rest);
      bool continued = !rest.empty() && rest.back() == '\\';
      if (continued) rest.remove_suffix(1);
      std::size_t i = 0;
      while (i < rest.size()) {
        char c = rest[i];
        if (IsBlank(c)) {
          ++i;
        } else if (c == ',') {
          if (wantByte) {
            Error("a comma where a byte was expected");
            SkipContinuation();
            return false;
          }
          wantByte = true;
          ++i;
        } else {
          int high = HexDigit(c);
          int low = i + 1 < rest.size() ? HexDigit(rest[i + 1]) : -1;
          if (high >= 0 && !wantByte) {
            Error("expected ',' between the bytes of a hex value");
            SkipContinuation();
            return false;
          }
          if (high < 0) {
            Error(std::string("'") + c + "' where a hexadecimal byte was expected");
            SkipContinuation();
            return false;
          }
          value->data += static_cast<char>(low < 0 ? high : high * 16 + low);
          i += low < 0 ? 1 : 2;
          wantByte = false;
        }
      }
      if (!continued) break;
      if (index_ + 1 >= lines_.size()) {
        Error("the text ends where a continued hex value goes on");
        return false;
      }
      ++index_;
      rest = lines_[index_];
    }
    if (wantByte && !value->data.empty()) {
      Error("a hex value ends with a comma");
      return false;
    }
    return true;
  }

  // After an error in a value, the lines that continue it are not read as
  // lines of their own.
  void SkipContinuation() {
    while (index_ + 1 < lines_.size()) {
      std::string_view line = TrimRight(lines_[index_]);
      if (line.empty() || line.back() != '\\') break;
      ++index_;
    }
  }

  std::vector<TextKey>* keys_;
  std::vector<std::string>* errors_;
  std::vector<std::string_view> lines_;
  std::size_t index_ = 0;
  bool haveKey_ = false;

 public:
  // The names of a key path below the root; the root's own name is
  // required first when rooted, and optional otherwise.
  static bool KeyPath(std::string_view text, bool rooted, std::vector<std::u16string>* names,
                      std::string* problem) {
    names->clear();
    std::vector<std::string_view> parts;
    while (true) {
      std::size_t slash = text.find('\\');
      parts.push_back(text.substr(0, slash));
      if (slash == std::string_view::npos) break;
      text.remove_prefix(slash + 1);
    }
    std::size_t first = 0;
    if (EqualNoCase(parts[0], kRootName) || EqualNoCase(parts[0], kRootShortName)) {
      first = 1;
    } else if (rooted) {
      *problem = "a key must lie under HKEY_CURRENT_USER";
      return false;
    } else if (parts.size() == 1 && parts[0].empty()) {
      return true;  // the root
    }
    if (parts.size() - first > kMaxKeyDepth) {
      *problem = "a key path more than " + std::to_string(kMaxKeyDepth) + " keys deep";
      return false;
    }
    std::size_t units = kRootName.size();
    for (std::size_t i = first; i < parts.size(); ++i) {
      std::u16string name = UnitsFromUtf8(parts[i]);
      units += 1 + name.size();
      if (units > kMaxKeyPathUnits) {
        *problem = "a key path longer than " + std::to_string(kMaxKeyPathUnits) + " characters";
        return false;
      }
      if (name.empty()) {
        *problem = "an empty key name (a doubled or trailing backslash)";
        return false;
      }
      if (name.size() > kRegistryMaxKeyNameLength) {
        *problem = "a key name longer than 255 characters";
        return false;
      }
      names->push_back(std::move(name));
    }
    return true;
  }
};

}  // namespace

bool Utf8FromUnits(std::u16string_view units, std::string* text) {
  text->clear();
  for (std::size_t i = 0; i < units.size();) {
    utf::Utf16Char c = utf::DecodeUtf16(units.data() + i, units.size() - i);
    if (utf::IsByteEscape(c.code)) {
      *text += static_cast<char>(utf::EscapedByte(c.code));  // the file-name byte it stands for
    } else if (utf::IsSurrogate(c.code)) {
      return false;
    } else {
      utf::AppendUtf8(text, c.code);
    }
    i += c.length;
  }
  // Byte codes next to each other may spell a character: then they would
  // not read back as themselves.
  return UnitsFromUtf8(*text) == units;
}

std::u16string UnitsFromUtf8(std::string_view text) {
  std::u16string units;
  units.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    utf::Utf8Char c = utf::DecodeUtf8(text, i);
    utf::AppendUtf16(&units, c.valid ? c.code : utf::ByteEscape(c.code));  // a byte that is not UTF-8
    i += c.length;
  }
  return units;
}

DWORD ExportText(Store& store, const std::vector<std::u16string>& path, const TextSink& write,
                 std::vector<std::string>* problems) {
  // The key asked for, found name by name so that its path is written in
  // the case the names were created with, not as it was typed.
  KeyRef start = kRoot;
  std::string startText(kRootName);
  std::vector<Subkey> children;
  for (const std::u16string& wanted : path) {
    DWORD error = store.Children(start, &children);
    if (error != ERROR_SUCCESS) return error;
    std::string fold = FoldName(wanted);
    auto found = children.begin();
    while (found != children.end() && FoldName(found->name) != fold) ++found;
    if (found == children.end()) return ERROR_FILE_NOT_FOUND;
    std::string part;
    if (!NameText(found->name, &part)) {
      problems->push_back("a key name in the path cannot be written as text");
      return ERROR_INVALID_NAME;
    }
    start = found->key;
    startText += "\\" + part;
  }

  if (!write(std::string(kTextHeader) + "\n")) return ERROR_CANTWRITE;
  struct Pending {
    KeyRef key;
    std::string path;  // as text
  };
  std::vector<Pending> stack{{start, startText}};
  std::vector<StoredValue> values;
  while (!stack.empty()) {
    Pending at = std::move(stack.back());
    stack.pop_back();
    std::string text = "\n[" + at.path + "]\n";
    DWORD error = store.Values(at.key, &values);
    if (error != ERROR_SUCCESS) return error;
    for (const StoredValue& value : values) {
      std::string name;
      if (!value.name.empty() && !NameText(value.name, &name)) {
        problems->push_back("a value name in [" + at.path + "] cannot be written as text: left out");
        continue;
      }
      text += ValueText(value, name) + "\n";
    }
    if (!write(text)) return ERROR_CANTWRITE;
    error = store.Children(at.key, &children);
    if (error != ERROR_SUCCESS) return error;
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      std::string name;
      if (!NameText(child->name, &name)) {
        problems->push_back("a subkey name of [" + at.path +
                            "] cannot be written as text: left out with its subkeys");
        continue;
      }
      stack.push_back({child->key, at.path + "\\" + name});
    }
  }
  return ERROR_SUCCESS;
}

std::string TerminalText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const utf::Utf8Char c = utf::DecodeUtf8(text, i);
    const char32_t code = c.code;
    const std::size_t length = c.length;
    if (!c.valid || (code < 0x20 && code != '\n') || code == 0x7F) {
      const auto byte = static_cast<unsigned char>(text[i]);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
      ++i;
      continue;
    }
    if (code >= 0x80 && code <= 0x9F) {
      out += "\\u00";
      out += kHex[code >> 4];
      out += kHex[code & 15];
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

bool ParseText(std::string_view text, std::vector<TextKey>* keys, std::vector<std::string>* errors) {
  keys->clear();
  errors->clear();
  Parser(keys, errors).Run(text);
  return errors->empty();
}

DWORD ImportKeys(Store& store, const std::vector<TextKey>& keys) {
  if (keys.empty()) return ERROR_SUCCESS;  // a missing database stays missing
  DWORD error = store.BeginBatch();
  if (error != ERROR_SUCCESS) return error;
  for (const TextKey& key : keys) {
    std::vector<std::u16string_view> names(key.path.begin(), key.path.end());
    KeyRef ref;
    bool created = false;
    error = store.CreatePath(kRoot, names, &ref, &created);
    for (std::size_t i = 0; error == ERROR_SUCCESS && i < key.values.size(); ++i) {
      const TextValue& value = key.values[i];
      error = store.SetValue(ref, value.name, value.type,
                             reinterpret_cast<const BYTE*>(value.data.data()), value.data.size());
    }
    if (error != ERROR_SUCCESS) {
      store.EndBatch(false);
      return error;
    }
  }
  return store.EndBatch(true);
}

bool ParseKeyArgument(std::string_view argument, std::vector<std::u16string>* path) {
  std::string problem;
  return Parser::KeyPath(argument, false, path, &problem);
}

}  // namespace host::registry
