// Several processes on one database: two copies writing at the same moment
// (from a database that neither has created yet) lose none of each other's
// writes, and a process killed right after its writes loses none of them.
#include "platform/registry.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/store.h"
#include "tests/registry/registry_fixture.h"

namespace registry_test {
namespace {

constexpr LONG kSuccess = ERROR_SUCCESS;
constexpr int kWrites = 200;

std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The work of one copy: the way the bookmarks write, a key opened or
// created for every save, then its values. 0 when every call succeeded.
int WriteAsCopy(int copy) {
  std::u16string own = Utf16("Software\\Shared\\Copy" + std::to_string(copy));
  for (int n = 0; n < kWrites; ++n) {
    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(HKEY_CURRENT_USER, own.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr);
    if (error == kSuccess) error = SetDword(key, Utf16("V" + std::to_string(n)).c_str(), n);
    if (key) RegCloseKey(key);
    HKEY shared = nullptr;
    if (error == kSuccess) {
      error = RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, nullptr, 0, 0, nullptr, &shared, nullptr);
    }
    if (error == kSuccess) {
      error = SetDword(shared, Utf16("C" + std::to_string(copy) + "N" + std::to_string(n)).c_str(), n);
    }
    if (error == kSuccess) error = SetDword(shared, u"Last", static_cast<DWORD>(copy * 1000 + n));
    if (shared) RegCloseKey(shared);
    if (error != kSuccess) {
      std::fprintf(stderr, "copy %d, write %d: error %d\n", copy, n, static_cast<int>(error));
      return 1;
    }
  }
  return 0;
}

using ProcessTest = RegistryTest;

TEST_F(ProcessTest, TwoCopiesWritingAtOnceLoseNothing) {
  ASSERT_FALSE(Exists(db));  // both copies race to create it as well
  host::registry::Store::Get().Close();
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> copies;
  for (int copy = 0; copy < 2; ++copy) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start[1]);
      char byte;
      (void)!read(start[0], &byte, 1);  // returns when the parent closes its end
      _exit(WriteAsCopy(copy));
    }
    copies.push_back(pid);
  }
  close(start[0]);
  close(start[1]);  // both start now
  for (pid_t pid : copies) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a copy failed a write";
  }

  HKEY shared = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, 0, &shared), kSuccess);
  EXPECT_EQ(SubkeyNames(shared), (std::vector<std::u16string>{u"Copy0", u"Copy1"}));
  for (int copy = 0; copy < 2; ++copy) {
    HKEY own = nullptr;
    ASSERT_EQ(RegOpenKeyExW(shared, Utf16("Copy" + std::to_string(copy)).c_str(), 0, 0, &own), kSuccess);
    for (int n = 0; n < kWrites; ++n) {
      std::string expected(4, '\0');
      expected[0] = static_cast<char>(n);
      ASSERT_EQ(Query(own, Utf16("V" + std::to_string(n)).c_str()).bytes, expected) << copy << " " << n;
      ASSERT_EQ(Query(shared, Utf16("C" + std::to_string(copy) + "N" + std::to_string(n)).c_str()).bytes, expected)
          << copy << " " << n;
    }
    RegCloseKey(own);
  }
  // The value both wrote holds the last write of one of them.
  ReadValue last = Query(shared, u"Last");
  ASSERT_EQ(last.bytes.size(), 4u);
  DWORD value = static_cast<unsigned char>(last.bytes[0]) | (static_cast<unsigned char>(last.bytes[1]) << 8);
  EXPECT_TRUE(value == kWrites - 1 || value == 1000 + kWrites - 1) << value;
  RegCloseKey(shared);
}

TEST_F(ProcessTest, KilledRightAfterItsWritesLosesNothing) {
  host::registry::Store::Get().Close();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Bookmarks\\(default)", 0, nullptr, 0,
                        0, nullptr, &key, nullptr) != kSuccess) {
      _exit(1);
    }
    if (SetBytes(key, u"Filename", REG_SZ, StringData(u"/var/log/big.log")) != kSuccess) _exit(1);
    for (std::int64_t offset = 0; offset <= 4000; offset += 100) {
      if (SetBytes(key, u"Offset", REG_BINARY, std::string(reinterpret_cast<const char*>(&offset), 8)) !=
          kSuccess) {
        _exit(1);
      }
    }
    kill(getpid(), SIGKILL);  // no close, no exit handlers, no checkpoint
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer failed: " << status;
  // The last commits were still in the write-ahead log when it died.
  EXPECT_TRUE(Exists(db + "-wal"));

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Harvoln\\Nimbrel\\Bookmarks\\(default)", 0, 0, &key),
            kSuccess);
  std::int64_t last = 4000;
  EXPECT_EQ(Query(key, u"Offset").bytes, std::string(reinterpret_cast<const char*>(&last), 8));
  EXPECT_EQ(Query(key, u"Filename").bytes, StringData(u"/var/log/big.log"));
  RegCloseKey(key);
}

// Another program holding the write lock (a copy importing, a backup tool)
// must not make a transaction that may not wait wait: it fails at once with
// ERROR_BUSY and writes nothing; once the lock is free it takes all its
// writes, and one that may wait long enough gets in when the lock is let go.
TEST_F(ProcessTest, ATransactionWaitsNoLongerThanItMay) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Busy");
  ASSERT_EQ(SetDword(key, u"A", 1), kSuccess);

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(host::BeginRegistryTransaction(0), static_cast<LONG>(ERROR_BUSY));
  const auto waited = std::chrono::steady_clock::now() - start;
  // Far below the wait of an ordinary write (2 s), which would have run out.
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  EXPECT_EQ(host::BeginRegistryTransaction(150), static_cast<LONG>(ERROR_BUSY));
  EXPECT_EQ(Query(key, u"A").bytes, std::string("\x01\0\0\0", 4));

  // Let go from another thread while a transaction waits for it.
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  EXPECT_EQ(host::BeginRegistryTransaction(1500), kSuccess);
  release.join();
  EXPECT_EQ(SetDword(key, u"A", 2), kSuccess);
  EXPECT_EQ(SetDword(key, u"B", 3), kSuccess);
  // Inside it, the other connection cannot write.
  EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_BUSY);
  EXPECT_EQ(host::EndRegistryTransaction(true), kSuccess);
  sqlite3_close(other);
  RegCloseKey(key);

  host::registry::Store::Get().Close();
  HKEY again = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Busy", 0, 0, &again), kSuccess);
  EXPECT_EQ(Query(again, u"A").bytes, std::string("\x02\0\0\0", 4));
  EXPECT_EQ(Query(again, u"B").bytes, std::string("\x03\0\0\0", 4));
  RegCloseKey(again);
}

// Dropped, a transaction keeps none of its writes.
TEST_F(ProcessTest, ATransactionDroppedKeepsNothing) {
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"Kept", 1), kSuccess);
  ASSERT_EQ(host::BeginRegistryTransaction(0), kSuccess);
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"Kept", 2), kSuccess);
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"New", 1), kSuccess);
  EXPECT_NE(host::EndRegistryTransaction(false), kSuccess);
  EXPECT_EQ(Query(HKEY_CURRENT_USER, u"Kept").bytes, std::string("\x01\0\0\0", 4));
  EXPECT_EQ(Query(HKEY_CURRENT_USER, u"New").error, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace registry_test
