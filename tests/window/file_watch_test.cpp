// The file-watch service: what each kind of change posts, that changes
// before the window looks are one message, that nothing is posted (and no
// timer runs) while nothing changes, and the poll that stands in for
// inotify.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/window/window_test_support.h"

#include "platform/filewatch.h"
#include "platform/files.h"
#include "platform/internal/display.h"
#include "platform/window/winsys_private.h"
#include "platform/text.h"

namespace window_test {
namespace {

constexpr UINT kWatchMessage = WM_APP + 7;

void Append(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

class FileWatchTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    window_ = MakeWindow(0, 0, 0, 100, 100);
    path_ = dir_.WriteFile("log.txt", "first\n");
  }
  void TearDown() override {
    if (watch_ != 0) UnwatchFile(watch_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    ht::PollFileWatches(false);
    WindowTest::TearDown();
  }

  void Watch() {
    const std::u16string wide = host::ToUtf16(path_);
    file_ = CreateFileForMappingW(reinterpret_cast<LPCWSTR>(wide.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file_, INVALID_HANDLE_VALUE);
    watch_ = WatchFileW(window_, kWatchMessage, file_, reinterpret_cast<LPCWSTR>(wide.c_str()));
    ASSERT_NE(watch_, 0u);
  }

  // What the loop sees when it next wakes, once the descriptor's rest
  // after the last time it was served is over: the ready descriptors
  // served, then every message handled. The flags of each watch message.
  std::vector<WPARAM> Pump() {
    ht::AdvanceClock(50);
    ht::RunUntilIdle();
    host::ServeReadyDescriptors();
    ht::RunUntilIdle();
    std::vector<WPARAM> flags;
    for (const Logged& m : Messages(window_, kWatchMessage)) {
      EXPECT_EQ(m.lParam, static_cast<LPARAM>(watch_));
      flags.push_back(m.wParam);
    }
    Log().clear();
    return flags;
  }

  TempDir dir_;
  HWND window_ = nullptr;
  std::string path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  UINT_PTR watch_ = 0;
};

TEST_F(FileWatchTest, EachChangePostsItsFlagsAndQuietCostsNothing) {
  Watch();
  EXPECT_TRUE(Pump().empty()) << "nothing changed yet";
  EXPECT_FALSE(host::NextTimerDue().has_value()) << "inotify watches need no timer";

  struct Case {
    const char* what;
    std::function<void(const std::string&, const TempDir&)> change;
    WPARAM flags;
  } cases[] = {
      {"append", [](const std::string& p, const TempDir&) { Append(p, "more\n"); }, FILE_WATCH_CHANGED},
      {"truncate", [](const std::string& p, const TempDir&) { ASSERT_EQ(::truncate(p.c_str(), 2), 0); },
       FILE_WATCH_CHANGED},
      {"an other file of the folder",
       [](const std::string&, const TempDir& d) { d.WriteFile("other.txt", "x"); }, 0},
      {"delete", [](const std::string& p, const TempDir&) { ASSERT_EQ(::unlink(p.c_str()), 0); },
       FILE_WATCH_CHANGED | FILE_WATCH_REPLACED},
      {"create again", [](const std::string&, const TempDir& d) { d.WriteFile("log.txt", "new\n"); },
       FILE_WATCH_REPLACED},
      {"moved over", [](const std::string& p, const TempDir& d) {
         const std::string other = d.WriteFile("next.txt", "next\n");
         ASSERT_EQ(std::rename(other.c_str(), p.c_str()), 0);
       }, FILE_WATCH_REPLACED},
  };
  for (const Case& c : cases) {
    c.change(path_, dir_);
    const std::vector<WPARAM> flags = Pump();
    if (c.flags == 0) {
      EXPECT_TRUE(flags.empty()) << c.what;
    } else {
      ASSERT_EQ(flags.size(), 1u) << c.what;
      EXPECT_EQ(flags[0], c.flags) << c.what;
    }
  }
}

// Changes while the window has not taken its message join that message;
// changes while the descriptor rests after it was served are read in one
// go when the rest ends.
TEST_F(FileWatchTest, ChangesBeforeTheWindowLooksAreOneMessage) {
  Watch();
  Append(path_, "line\n");
  ASSERT_TRUE(host::ServeReadyDescriptors());
  for (int i = 0; i < 100; ++i) Append(path_, "line\n");
  EXPECT_FALSE(host::ServeReadyDescriptors()) << "the descriptor rests after it was served";
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  ht::AdvanceClock(50);
  ht::RunUntilIdle();  // the end of the rest; the first message is taken here
  EXPECT_EQ(Messages(window_, kWatchMessage).size(), 1u);
  ASSERT_TRUE(host::ServeReadyDescriptors());
  ht::RunUntilIdle();
  const std::vector<Logged> got = Messages(window_, kWatchMessage);
  ASSERT_EQ(got.size(), 2u) << "the changes during the rest are one message";
  EXPECT_EQ(got[0].wParam, FILE_WATCH_CHANGED);
  EXPECT_EQ(got[1].wParam, FILE_WATCH_CHANGED | FILE_WATCH_REPLACED);

}

TEST_F(FileWatchTest, NothingIsPostedAfterTheWatchEnds) {
  Watch();
  ASSERT_TRUE(UnwatchFile(watch_));
  EXPECT_FALSE(UnwatchFile(watch_));
  watch_ = 0;
  Append(path_, "more\n");
  EXPECT_TRUE(Pump().empty());
}

TEST_F(FileWatchTest, ThePathNamesTheOpenFileUntilItIsReplaced) {
  Watch();
  const std::u16string wide = host::ToUtf16(path_);
  const auto* name = reinterpret_cast<LPCWSTR>(wide.c_str());
  EXPECT_TRUE(PathNamesFile(name, file_));
  const std::string other = dir_.WriteFile("next.txt", "next\n");
  ASSERT_EQ(std::rename(other.c_str(), path_.c_str()), 0);
  EXPECT_FALSE(PathNamesFile(name, file_));
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  EXPECT_FALSE(PathNamesFile(name, file_));
}

TEST_F(FileWatchTest, ThePollSeesGrowthAndReplacementOnItsTick) {
  ht::PollFileWatches(true);
  Watch();
  ASSERT_TRUE(host::NextTimerDue().has_value()) << "a polled watch has its timer";
  Append(path_, "more\n");
  EXPECT_TRUE(Pump().empty()) << "a poll waits for its tick";
  ht::AdvanceClock(1000);
  EXPECT_EQ(Pump(), std::vector<WPARAM>{FILE_WATCH_CHANGED});
  ht::AdvanceClock(1000);
  EXPECT_TRUE(Pump().empty()) << "nothing changed since the last tick";

  const std::string other = dir_.WriteFile("next.txt", "next\n");
  ASSERT_EQ(std::rename(other.c_str(), path_.c_str()), 0);
  ht::AdvanceClock(1000);
  EXPECT_EQ(Pump(), std::vector<WPARAM>{FILE_WATCH_REPLACED});

  ASSERT_TRUE(UnwatchFile(watch_));
  watch_ = 0;
  EXPECT_FALSE(host::NextTimerDue().has_value()) << "the poll stops with its last watch";
}

TEST_F(FileWatchTest, BadArgumentsAreRefused) {
  const std::u16string wide = host::ToUtf16(path_);
  EXPECT_EQ(WatchFileW(window_, kWatchMessage, nullptr, reinterpret_cast<LPCWSTR>(wide.c_str())), 0u);
  Watch();
  EXPECT_EQ(WatchFileW(nullptr, kWatchMessage, file_, reinterpret_cast<LPCWSTR>(wide.c_str())), 0u);
}

}  // namespace
}  // namespace window_test
