// The bookmark store: writing a bookmark and reading one back, straight
// through the registry calls.
//
// A save is one registry transaction (both values, or neither), which
// waits for another program that is writing only as long as its caller
// allows: the remembered position not at all, a save the user asked for a
// moment. Which key a name goes to is decided inside that transaction, so
// that a copy saving at the same time cannot make two keys of one file.
#include "bookmarks/bookmarks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/registry_names.h"
#include "core/text_conversion.h"
#include "platform/registry.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// Ends a key name that was cut, before the hash of the whole name. A key
// name made by the escapes holds '%' only before two hexadecimal digits.
constexpr char kCutMark[] = "%~";
constexpr std::size_t kHashDigits = 16;
// The most "Filename" bytes read back: a path of kMaxBookmarkPath bytes takes
// at most that many UTF-16 units, with room to spare.
constexpr DWORD kMaxFilenameBytes = 4 * (kMaxBookmarkPath + 1);

std::string KeyPath(const std::string& keyName) { return std::string(kBookmarksKey) + "\\" + keyName; }

// FNV-1a over the name's bytes.
std::uint64_t NameHash(const std::string& name) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

std::u16string Units(const std::string& text) {
  auto wide = NarrowToWide(text);
  return std::u16string(wide.get());
}

// The cut form of a name: as much of its escaped form as leaves room for
// the mark and the hash in a key name, never ending inside an escape or a
// surrogate pair, then the mark and the hash of the whole name.
std::string CutKeyName(const std::string& name) {
  std::u16string units = Units(CaseSafeRegistryName(name));
  units.resize(std::min<std::size_t>(units.size(), kRegistryMaxKeyNameLength - (sizeof kCutMark - 1) - kHashDigits));
  const std::size_t percent = units.rfind(u'%');
  if (percent != std::u16string::npos && percent + 3 > units.size()) units.resize(percent);
  if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
  std::string out = WideToNarrow(units.c_str()) + kCutMark;
  const std::uint64_t hash = NameHash(name);
  for (int shift = 60; shift >= 0; shift -= 4) out += kHexDigits[(hash >> shift) & 15];
  return out;
}

HKEY OpenKey(const std::string& keyName) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, NarrowToWide(KeyPath(keyName)).get(), 0, 0, &key) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

LONG CreateKey(const std::string& keyName, HKEY* key) {
  return RegCreateKeyExW(HKEY_CURRENT_USER, NarrowToWide(KeyPath(keyName)).get(), 0, nullptr, 0, 0, nullptr, key,
                         nullptr);
}

// "Filename" of an open bookmark key, whole; empty when it is missing, not
// REG_SZ or longer than any path.
std::string ReadFilename(HKEY key) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExW(key, u"Filename", nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
      size > kMaxFilenameBytes) {
    return {};
  }
  std::vector<WCHAR> units(size / sizeof(WCHAR) + 1, u'\0');
  if (RegQueryValueExW(key, u"Filename", nullptr, &type, reinterpret_cast<BYTE*>(units.data()), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return {};
  }
  // Up to the terminator, never past the data returned.
  const std::size_t count = size / sizeof(WCHAR);
  std::size_t length = 0;
  while (length < count && units[length] != 0) ++length;
  return WideToNarrow(std::u16string(units.data(), length).c_str());
}

// The key of an existing bookmark keyName when it holds path; null otherwise.
HKEY KeyHolding(const std::string& keyName, const std::string& path) {
  HKEY key = OpenKey(keyName);
  if (key != nullptr && ReadFilename(key) != path) {
    RegCloseKey(key);
    key = nullptr;
  }
  return key;
}

// The key that the bookmark called name is written into, opened or created:
// its key name; or, when that key is one written before the escapes for
// another file (whose name differs in the case of a letter, or has '/' for
// this one's '\'), the cut form; or the key written before the escapes
// when it holds this same path, so that one file keeps one bookmark.
LONG KeyFor(const std::string& name, const std::string& path, HKEY* key) {
  *key = nullptr;
  if (name == kDefaultBookmark) return CreateKey(name, key);
  const std::string keyName = BookmarkKeyName(name);
  if (HKEY taken = OpenKey(keyName); taken != nullptr) {
    const bool same = ReadFilename(taken) == path;
    if (same) {
      *key = taken;
      return ERROR_SUCCESS;
    }
    RegCloseKey(taken);
    const std::string cut = CutKeyName(name);
    if (cut == keyName) return ERROR_ALREADY_EXISTS;  // two names of one hash: never seen
    if (HKEY other = OpenKey(cut); other != nullptr) {
      const bool mine = ReadFilename(other) == path;
      if (!mine) {
        RegCloseKey(other);
        return ERROR_ALREADY_EXISTS;
      }
      *key = other;
      return ERROR_SUCCESS;
    }
    return CreateKey(cut, key);
  }
  std::string old = name;
  ReplaceChar(old, '\\', '/');
  if (old != keyName && Units(old).size() <= kRegistryMaxKeyNameLength) {
    if (HKEY same = KeyHolding(old, path); same != nullptr) {
      *key = same;
      return ERROR_SUCCESS;
    }
  }
  return CreateKey(keyName, key);
}

LONG WriteBookmark(HKEY key, FileOffset top, const std::string& path) {
  std::array<BYTE, 8> offset{};
  const auto bits = static_cast<std::uint64_t>(top);
  for (std::size_t i = 0; i < offset.size(); ++i) offset[i] = static_cast<BYTE>(bits >> (8 * i));
  LONG result = RegSetValueExW(key, u"Offset", 0, REG_BINARY, offset.data(), static_cast<DWORD>(offset.size()));
  if (result != ERROR_SUCCESS) return result;
  auto wide = NarrowToWide(path);
  const std::size_t units = std::char_traits<WCHAR>::length(wide.get());
  return RegSetValueExW(key, u"Filename", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.get()),
                        static_cast<DWORD>(2 * (units + 1)));
}

}  // namespace

void ReplaceChar(std::string& text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
}

std::string BookmarkKeyName(const std::string& name) {
  std::string escaped = CaseSafeRegistryName(name);
  if (Units(escaped).size() <= kRegistryMaxKeyNameLength) return escaped;
  return CutKeyName(name);
}

std::string BookmarkName(const std::string& keyName) {
  if (keyName.find(kCutMark) != std::string::npos) {
    StoredBookmark bookmark;
    if (ReadBookmark(keyName, &bookmark) && !bookmark.path.empty()) return bookmark.path;
    return keyName;
  }
  return CaseSafeRegistryNameUndone(keyName);
}

LONG StoreBookmark(const std::string& name, const std::string& path, FileOffset top, DWORD waitMs) {
  if (path.size() > kMaxBookmarkPath) return ERROR_FILENAME_EXCED_RANGE;
  LONG error = host::BeginRegistryTransaction(waitMs);
  if (error != ERROR_SUCCESS) return error;
  HKEY key = nullptr;
  error = KeyFor(name, path, &key);
  if (error == ERROR_SUCCESS) error = WriteBookmark(key, top, path);
  if (key != nullptr) RegCloseKey(key);
  const LONG ended = host::EndRegistryTransaction(error == ERROR_SUCCESS);
  return error != ERROR_SUCCESS ? error : ended;
}

bool ReadBookmark(const std::string& keyName, StoredBookmark* bookmark) {
  *bookmark = StoredBookmark{};
  HKEY key = OpenKey(keyName);
  if (key == nullptr) return false;
  bookmark->path = ReadFilename(key);

  // Whatever its type: up to 8 bytes fill the offset from its low byte up;
  // a longer value does not fit the buffer and leaves 0.
  std::array<BYTE, 8> offset{};
  DWORD size = static_cast<DWORD>(offset.size());
  if (RegQueryValueExW(key, u"Offset", nullptr, nullptr, offset.data(), &size) == ERROR_SUCCESS) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < size && i < offset.size(); ++i) bits |= std::uint64_t{offset[i]} << (8 * i);
    bookmark->offset = static_cast<FileOffset>(bits);
  }
  RegCloseKey(key);
  return true;
}
