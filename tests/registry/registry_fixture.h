// What the registry tests share: a temporary database for each test, and
// small helpers to write, read and look at files.
#pragma once

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/registry/store.h"
#include "tests/support/temp_dir.h"

namespace registry_test {

// Each test gets its own database in its own folder; the process's store is
// closed before and after, so that it looks for the database afresh.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override { UseDatabase(dir.Path("config/registry.sqlite3")); }
  void TearDown() override { host::registry::Store::Get().Close(); }

  void UseDatabase(const std::string& path) {
    host::registry::Store::Get().Close();
    setenv("NIMBREL_REGISTRY", path.c_str(), 1);
    db = path;
  }

  TempDir dir;
  std::string db;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder, "." and ".." left out.
inline std::set<std::string> FolderEntries(const std::string& path) {
  std::set<std::string> names;
  if (DIR* folder = opendir(path.c_str())) {
    while (dirent* entry = readdir(folder)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(folder);
  }
  return names;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

inline HKEY CreateKey(HKEY parent, const char16_t* path) {
  HKEY key = nullptr;
  LONG error = RegCreateKeyExW(parent, path, 0, nullptr, 0, 0, nullptr, &key, nullptr);
  EXPECT_EQ(error, static_cast<LONG>(ERROR_SUCCESS));
  return key;
}

inline LONG SetBytes(HKEY key, const char16_t* name, DWORD type, const std::string& bytes) {
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                        static_cast<DWORD>(bytes.size()));
}

inline LONG SetDword(HKEY key, const char16_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

// REG_SZ data as the program writes it: UTF-16LE with its terminator.
inline std::string StringData(std::u16string_view text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  bytes.append(2, '\0');
  return bytes;
}

// A value read back whole: its type and bytes (type REG_NONE and an error
// code in the data's place when it cannot be read).
struct ReadValue {
  LONG error;
  DWORD type;
  std::string bytes;
};

inline ReadValue Query(HKEY key, const char16_t* name) {
  ReadValue value{0, REG_NONE, {}};
  DWORD size = 0;
  value.error = RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
  if (value.error != static_cast<LONG>(ERROR_SUCCESS)) return value;
  value.bytes.assign(size, '\0');
  value.error = RegQueryValueExW(key, name, nullptr, &value.type,
                                 reinterpret_cast<BYTE*>(value.bytes.data()), &size);
  value.bytes.resize(size);
  return value;
}

// The subkey names of key through RegEnumKeyExW, in its order.
inline std::vector<std::u16string> SubkeyNames(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD index = 0;; ++index) {
    WCHAR name[512];
    DWORD size = 512;
    LONG error = RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (error != static_cast<LONG>(ERROR_SUCCESS)) {
      EXPECT_EQ(error, static_cast<LONG>(ERROR_NO_MORE_ITEMS));
      break;
    }
    names.emplace_back(name, size);
  }
  return names;
}

}  // namespace registry_test
