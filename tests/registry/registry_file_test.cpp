// The database file: where it lies, how it is created, and every state it
// can be found in. A file that is not a healthy registry database of ours
// reads as empty and is never changed, not even by a file beside it.
#include "platform/registry.h"

#include <cstdlib>
#include <fcntl.h>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/store.h"
#include "tests/registry/registry_fixture.h"

namespace registry_test {
namespace {

using host::registry::Store;
using host::registry::StoreState;

constexpr LONG kSuccess = ERROR_SUCCESS;

// Restores an environment variable when the test ends.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    const char* value = std::getenv(name);
    had_ = value != nullptr;
    if (had_) value_ = value;
  }
  ~SavedVariable() {
    if (had_) {
      setenv(name_, value_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_;
  std::string value_;
};

using FileTest = RegistryTest;

TEST_F(FileTest, WhereTheDatabaseLies) {
  SavedVariable chosen("NIMBREL_REGISTRY"), config("XDG_CONFIG_HOME"), home("HOME");
  const struct {
    const char* name;
    const char* registry;  // null: unset
    const char* config;
    const char* home;
    std::string expected;
  } cases[] = {
      {"chosen", "/elsewhere/r.db", "/cfg", "/home/u", "/elsewhere/r.db"},
      {"config home", nullptr, "/cfg", "/home/u", "/cfg/nimbrel/registry.sqlite3"},
      {"empty choice", "", "/cfg", "/home/u", "/cfg/nimbrel/registry.sqlite3"},
      {"home", nullptr, nullptr, "/home/u", "/home/u/.config/nimbrel/registry.sqlite3"},
      {"relative config home is ignored", nullptr, "cfg", "/home/u", "/home/u/.config/nimbrel/registry.sqlite3"},
      {"empty config home", nullptr, "", "/home/u", "/home/u/.config/nimbrel/registry.sqlite3"},
  };
  for (const auto& c : cases) {
    auto put = [](const char* name, const char* value) {
      if (value) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    };
    put("NIMBREL_REGISTRY", c.registry);
    put("XDG_CONFIG_HOME", c.config);
    put("HOME", c.home);
    EXPECT_EQ(host::registry::DatabasePath(), c.expected) << c.name;
  }

  // The first write goes there, into folders made for it.
  unsetenv("NIMBREL_REGISTRY");
  setenv("XDG_CONFIG_HOME", dir.Path("xdg").c_str(), 1);
  Store::Get().Close();
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"Here", 1), kSuccess);
  EXPECT_TRUE(Exists(dir.Path("xdg/nimbrel/registry.sqlite3")));
  Store::Get().Close();
}

TEST_F(FileTest, MissingDatabaseReadsAsEmptyAndIsCreatedPrivateOnTheFirstWrite) {
  UseDatabase(dir.Path("a/b/c/registry.sqlite3"));
  // The modes are the store's own, whatever the umask lets through.
  mode_t saved = umask(0);

  HKEY key = nullptr;
  WCHAR name[8];
  DWORD size = 8;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, 0, &key), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegEnumKeyExW(HKEY_CURRENT_USER, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(Query(HKEY_CURRENT_USER, u"Value").error, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Store::Get().State(), StoreState::kMissing);
  EXPECT_FALSE(Exists(dir.Path("a")));

  key = CreateKey(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Settings");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(SetDword(key, u"FontSize", 13), kSuccess);
  umask(saved);

  EXPECT_EQ(Store::Get().State(), StoreState::kWritable);
  for (const char* folder : {"a", "a/b", "a/b/c"}) EXPECT_EQ(ModeOf(dir.Path(folder)), 0700u) << folder;
  EXPECT_EQ(ModeOf(db), 0600u);
  // The files SQLite keeps beside it while it is open are as private.
  for (const std::string& side : {db + "-wal", db + "-shm"}) {
    if (Exists(side)) {
      EXPECT_EQ(ModeOf(side), 0600u) << side;
    }
  }
  RegCloseKey(key);

  // An existing folder keeps the mode it has.
  ASSERT_EQ(mkdir(dir.Path("open").c_str(), 0755), 0);
  chmod(dir.Path("open").c_str(), 0755);
  UseDatabase(dir.Path("open/registry.sqlite3"));
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"x", 1), kSuccess);
  EXPECT_EQ(ModeOf(dir.Path("open")), 0755u);
  EXPECT_EQ(ModeOf(dir.Path("open/registry.sqlite3")), 0600u);
}

TEST_F(FileTest, DatabaseRemovedWhileOpenIsCreatedAgain) {
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"Old", 1), kSuccess);
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((db + suffix).c_str());
  EXPECT_EQ(Query(HKEY_CURRENT_USER, u"Old").error, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"New", 2), kSuccess);
  ASSERT_TRUE(Exists(db));
  Store::Get().Close();
  EXPECT_EQ(Query(HKEY_CURRENT_USER, u"New").bytes, std::string("\x02\0\0\0", 4));
  EXPECT_EQ(Query(HKEY_CURRENT_USER, u"Old").error, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

// A database of ours with a key and a value, closed cleanly.
void WriteHealthyDatabase() {
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Settings");
  ASSERT_EQ(SetDword(key, u"FontSize", 13), kSuccess);
  RegCloseKey(key);
  Store::Get().Close();
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245 + 12345;
    bytes[i] = static_cast<char>(seed >> 16);
  }
  return bytes;
}

void WriteFileAt(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// Changes the last letter of a folded key name where the index on the keys
// table holds it, so that the index no longer matches its table while each
// page stays well-formed (the quick check finds nothing wrong).
void BreakKeyIndexEntry(const std::string& db, std::u16string_view fold) {
  sqlite3* other = nullptr;
  // Immutable: nothing is made beside the file.
  ASSERT_EQ(sqlite3_open_v2(("file:" + db + "?immutable=1").c_str(), &other, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                            nullptr),
            SQLITE_OK);
  int root = 0, pageSize = 0;
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(other, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master"
                     " WHERE type = 'index' AND tbl_name = 'keys'", -1, &statement, nullptr);
  if (sqlite3_step(statement) == SQLITE_ROW) {
    root = sqlite3_column_int(statement, 0);
    pageSize = sqlite3_column_int(statement, 1);
  }
  sqlite3_finalize(statement);
  sqlite3_close(other);
  ASSERT_GT(root, 0);
  std::string bytes = ReadBytes(db);
  std::string wanted;
  for (char16_t unit : fold) {
    wanted += static_cast<char>(unit >> 8);
    wanted += static_cast<char>(unit & 0xFF);
  }
  std::size_t at = bytes.find(wanted, static_cast<std::size_t>(root - 1) * pageSize);
  ASSERT_LT(at, static_cast<std::size_t>(root) * pageSize);
  int fd = open(db.c_str(), O_WRONLY);
  const char changed = static_cast<char>(fold.back() - 1);
  ASSERT_EQ(pwrite(fd, &changed, 1, static_cast<off_t>(at + wanted.size() - 1)), 1);
  close(fd);
}

// Each way the file at the path can be unusable. Build makes the case at
// db, in folder (there and empty), with NIMBREL_REGISTRY naming db.
struct UnusableCase {
  const char* name;
  StoreState state;
  bool readsContents;  // a read-only database of ours is still read
  void (*build)(const std::string& folder, const std::string& db);
};

const UnusableCase kUnusableCases[] = {
    {"garbage bytes", StoreState::kDamaged, false,
     [](const std::string&, const std::string& db) { WriteFileAt(db, RandomBytes(8192, 7)); }},
    {"a few bytes", StoreState::kDamaged, false,
     [](const std::string&, const std::string& db) { WriteFileAt(db, "x"); }},
    {"SQLite header over garbage", StoreState::kDamaged, false,
     [](const std::string&, const std::string& db) {
       WriteFileAt(db, std::string("SQLite format 3\0", 16) + RandomBytes(8176, 9));
     }},
    {"a page of ours overwritten", StoreState::kDamaged, false,
     [](const std::string&, const std::string& db) {
       WriteHealthyDatabase();
       // The second page holds the keys table; every byte of it garbage.
       int fd = open(db.c_str(), O_WRONLY);
       std::string garbage = RandomBytes(4096, 11);
       ASSERT_EQ(pwrite(fd, garbage.data(), garbage.size(), 4096), 4096);
       close(fd);
     }},
    {"an index of ours broken, its table whole", StoreState::kDamaged, false,
     [](const std::string&, const std::string& db) {
       WriteHealthyDatabase();
       BreakKeyIndexEntry(db, u"SETTINGS");
     }},
    {"another program's database", StoreState::kDamaged, false,
     [](const std::string&, const std::string& db) {
       sqlite3* other = nullptr;
       ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
       ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE notes (text); INSERT INTO notes VALUES ('mine')", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
       sqlite3_close(other);
     }},
    {"unreadable (mode 0000)", StoreState::kUnreadable, false,
     [](const std::string&, const std::string& db) {
       WriteHealthyDatabase();
       chmod(db.c_str(), 0000);
     }},
    {"a directory in its place", StoreState::kNotAFile, false,
     [](const std::string&, const std::string& db) {
       ASSERT_EQ(mkdir(db.c_str(), 0700), 0);
       WriteFileAt(db + "/inside", "keep");
     }},
    {"read-only (mode 0400)", StoreState::kReadOnly, true,
     [](const std::string&, const std::string& db) {
       WriteHealthyDatabase();
       chmod(db.c_str(), 0400);
     }},
    {"read-only folder (mode 0500)", StoreState::kReadOnly, true,
     [](const std::string& folder, const std::string&) {
       WriteHealthyDatabase();
       chmod(folder.c_str(), 0500);
     }},
};

// Everything in the database's folder: names and bytes.
std::vector<std::pair<std::string, std::string>> FolderContents(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> contents;
  for (const std::string& name : FolderEntries(folder)) {
    std::string path = folder + "/" + name;
    struct stat st;
    stat(path.c_str(), &st);
    contents.emplace_back(name, S_ISDIR(st.st_mode) ? "(folder)" : ReadBytes(path));
  }
  return contents;
}

TEST_F(FileTest, UnusableDatabasesAreReadAsEmptyAndNeverChanged) {
  for (const UnusableCase& c : kUnusableCases) {
    SCOPED_TRACE(c.name);
    TempDir caseDir;  // each case in a clean folder of its own
    std::string folder = caseDir.Path("config");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    UseDatabase(folder + "/registry.sqlite3");
    c.build(folder, db);
    Store::Get().Close();
    mode_t folderMode = ModeOf(folder);
    mode_t fileMode = ModeOf(db);
    chmod(folder.c_str(), 0700);  // to read it for the comparison
    auto before = FolderContents(folder);
    chmod(folder.c_str(), folderMode);

    EXPECT_EQ(Store::Get().State(), c.state);
    // Reads: the values of a read-only database, nothing of the others.
    HKEY key = nullptr;
    LONG opened = RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Settings", 0, 0, &key);
    if (c.readsContents) {
      ASSERT_EQ(opened, kSuccess);
      EXPECT_EQ(Query(key, u"FontSize").bytes, std::string("\x0d\0\0\0", 4));
      EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER), std::vector<std::u16string>{u"Software"});
      // Opening a key that is there is a read, and works.
      HKEY again = nullptr;
      EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, 0, nullptr, &again, nullptr),
                kSuccess);
      RegCloseKey(again);
    } else {
      EXPECT_EQ(opened, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
      EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER), std::vector<std::u16string>{});
    }
    // Writes fail, whatever they are.
    HKEY made = nullptr;
    EXPECT_NE(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\New", 0, nullptr, 0, 0, nullptr, &made, nullptr),
              kSuccess);
    EXPECT_EQ(made, nullptr);
    EXPECT_NE(SetDword(HKEY_CURRENT_USER, u"AtRoot", 1), kSuccess);
    if (key) {
      EXPECT_NE(SetDword(key, u"FontSize", 14), kSuccess);
      EXPECT_NE(SetDword(key, u"New", 1), kSuccess);
      RegCloseKey(key);
    }
    EXPECT_EQ(Query(HKEY_CURRENT_USER, u"AtRoot").error, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    Store::Get().Close();

    // The file, its mode and its folder are exactly as they were: no byte
    // changed, nothing truncated, no -wal, -shm or -journal beside it.
    EXPECT_EQ(ModeOf(db), fileMode);
    EXPECT_EQ(ModeOf(folder), folderMode);
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(FolderContents(folder), before);
    chmod(db.c_str(), 0600);
    Store::Get().Close();
  }
}

// Made writable again, a read-only database is written as before: nothing
// in it or beside it was spoiled while it was read.
TEST_F(FileTest, ReadOnlyDatabaseIsWritableOnceItsModeAllows) {
  WriteHealthyDatabase();
  chmod(db.c_str(), 0400);
  EXPECT_EQ(Query(HKEY_CURRENT_USER, u"x").error, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_NE(SetDword(HKEY_CURRENT_USER, u"x", 1), kSuccess);
  // Seen at the next call, without reopening by hand.
  chmod(db.c_str(), 0600);
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"x", 1), kSuccess);
  Store::Get().Close();
  EXPECT_EQ(Query(HKEY_CURRENT_USER, u"x").bytes, std::string("\x01\0\0\0", 4));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Settings", 0, 0, &key), kSuccess);
  EXPECT_EQ(Query(key, u"FontSize").bytes, std::string("\x0d\0\0\0", 4));
  RegCloseKey(key);
}

// A handle taken from one opening of the database means nothing once the
// file was replaced: its calls fail instead of reaching another key.
TEST_F(FileTest, HandlesFromAReplacedDatabaseFail) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\First");
  ASSERT_EQ(SetDword(key, u"v", 1), kSuccess);
  // Moved away while open, with the files SQLite keeps beside it.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::string from = db + suffix;
    if (Exists(from)) {
      ASSERT_EQ(rename(from.c_str(), (dir.Path("first.sqlite3") + suffix).c_str()), 0);
    }
  }
  RegCloseKey(CreateKey(HKEY_CURRENT_USER, u"Software\\Second"));
  EXPECT_EQ(SetDword(key, u"v", 2), static_cast<LONG>(ERROR_KEY_DELETED));
  EXPECT_EQ(Query(key, u"v").error, static_cast<LONG>(ERROR_KEY_DELETED));
  RegCloseKey(key);
}

// Emptied by someone else while it is open (truncated to nothing), the
// database is noticed at the next call and taken as new: later writes work
// and leave a whole database. Cut to garbage instead, it is left alone.
TEST_F(FileTest, ADatabaseCutShortWhileOpenIsLookedAtAgain) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Settings");
  ASSERT_EQ(SetDword(key, u"FontSize", 13), kSuccess);
  ASSERT_EQ(truncate(db.c_str(), 0), 0);

  EXPECT_EQ(Query(HKEY_CURRENT_USER, u"Anything").error, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(SetDword(key, u"FontSize", 14), static_cast<LONG>(ERROR_KEY_DELETED));  // a key of the old file
  RegCloseKey(key);
  key = CreateKey(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Settings");
  ASSERT_EQ(SetDword(key, u"FontSize", 15), kSuccess);
  RegCloseKey(key);
  EXPECT_EQ(Store::Get().State(), StoreState::kWritable);
  Store::Get().Close();

  // As another process finds it.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  sqlite3_prepare_v2(other, "PRAGMA integrity_check", -1, &check, nullptr);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(other);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Settings", 0, 0, &key), kSuccess);
  EXPECT_EQ(Query(key, u"FontSize").bytes, std::string("\x0f\0\0\0", 4));
  RegCloseKey(key);

  // Cut to a part of its first page: damaged, read as empty, not written.
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"Open", 1), kSuccess);
  ASSERT_EQ(truncate(db.c_str(), 512), 0);
  std::string cut = ReadBytes(db);
  EXPECT_NE(SetDword(HKEY_CURRENT_USER, u"Open", 2), kSuccess);
  EXPECT_EQ(Store::Get().State(), StoreState::kDamaged);
  EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER), std::vector<std::u16string>{});
  Store::Get().Close();
  EXPECT_EQ(ReadBytes(db), cut);
}

}  // namespace
}  // namespace registry_test
