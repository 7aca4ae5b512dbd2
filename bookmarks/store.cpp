// The bookmark store: writing the open document's bookmark and reading one
// back, straight through the registry calls.
//
// Saving is what every scroll step does while "AutoSavePos" is set, so it is
// kept to the calls it needs: the two values written into the bookmark's key,
// which stays open from one save to the next (opened, or created, by its path
// the first time). The registry skips a write of bytes it holds already, so
// the unchanged "Filename" costs a read, and the moved "Offset" one small
// transaction.
#include "bookmarks/bookmarks.h"

#include <array>
#include <cstdint>
#include <string>

#include "core/text_conversion.h"
#include "platform/registry.h"

namespace {

// Room for the path read back from "Filename", in UTF-16 units with the
// terminator: as long a path as the Open dialog can hand over.
constexpr DWORD kFilenameCapacity = 2048;

std::string KeyPath(const std::string& keyName) { return std::string(kBookmarksKey) + "\\" + keyName; }

// The key of the bookmark saved last stays open: the remembered position is
// saved after every scroll step, and opening its key by its path each time
// would look up every key on the path again, a read transaction of its own.
// A kept key that no longer takes a write (removed by another program, or the
// database replaced) is opened anew, by its path, once.
struct KeptKey {
  std::string keyName;
  HKEY key = nullptr;

  void Forget() {
    if (key != nullptr) RegCloseKey(key);
    key = nullptr;
    keyName.clear();
  }
};

KeptKey& LastSaved() {
  static KeptKey kept;
  return kept;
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

void StoreBookmark(const std::string& name, const std::string& path, FileOffset offset) {
  std::string keyName = name;
  ReplaceChar(keyName, '\\', '/');
  KeptKey& kept = LastSaved();
  const bool wasKept = kept.key != nullptr && kept.keyName == keyName;
  if (!wasKept) {
    kept.Forget();
  } else if (WriteBookmark(kept.key, offset, path) == ERROR_SUCCESS) {
    return;
  } else {
    kept.Forget();
  }
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, NarrowToWide(KeyPath(keyName)).get(), 0, nullptr, 0, 0, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;  // nothing stored, nothing said
  }
  if (WriteBookmark(key, offset, path) == ERROR_SUCCESS) {
    kept.key = key;
    kept.keyName = keyName;
  } else {
    RegCloseKey(key);
  }
}

bool ReadBookmark(const std::string& keyName, StoredBookmark* bookmark) {
  *bookmark = StoredBookmark{};
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, NarrowToWide(KeyPath(keyName)).get(), 0, 0, &key) != ERROR_SUCCESS) {
    return false;
  }

  std::array<WCHAR, kFilenameCapacity> path{};
  DWORD type = REG_NONE;
  DWORD size = static_cast<DWORD>(sizeof(path));
  if (RegQueryValueExW(key, u"Filename", nullptr, &type, reinterpret_cast<BYTE*>(path.data()), &size) ==
          ERROR_SUCCESS &&
      type == REG_SZ) {
    // Up to the terminator, never past the data returned.
    const std::size_t units = size / sizeof(WCHAR);
    std::size_t length = 0;
    while (length < units && path[length] != 0) ++length;
    bookmark->path = WideToNarrow(std::u16string(path.data(), length).c_str());
  }

  // Whatever its type: up to 8 bytes fill the offset from its low byte up;
  // a longer value does not fit the buffer and leaves 0.
  std::array<BYTE, 8> offset{};
  size = static_cast<DWORD>(offset.size());
  if (RegQueryValueExW(key, u"Offset", nullptr, nullptr, offset.data(), &size) == ERROR_SUCCESS) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < size && i < offset.size(); ++i) bits |= std::uint64_t{offset[i]} << (8 * i);
    bookmark->offset = static_cast<FileOffset>(bits);
  }
  RegCloseKey(key);
  return true;
}
