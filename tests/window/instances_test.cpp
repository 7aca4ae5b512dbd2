// Other copies: two window systems in two child processes find each other
// through the runtime folder's sockets, the second raises the first, a dead
// copy's socket is removed, and a folder others could reach is not used.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/internal/display.h"
#include "platform/window.h"
#include "tests/window/window_test_support.h"

namespace window_test {
namespace {

using Json = nlohmann::json;

LRESULT CopyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool Start(const std::string& runtime, bool fromStdin) {
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  host::DisplaySettings s;
  s.headless = true;
  s.scriptFromStdin = fromStdin;
  std::string error;
  if (!host::StartWindowSystem(s, &error)) {
    std::fprintf(stderr, "start: %s\n", error.c_str());
    return false;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = &CopyProc;
  wc.lpszClassName = u"Copy_Main";
  RegisterClassW(&wc);
  return true;
}

// The first copy: a window of the class, running until its script ends.
int FirstCopy(const std::string& runtime) {
  if (!Start(runtime, true)) return 100;
  CreateWindowExW(0, u"Copy_Main", u"first", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  std::printf("ready\n");
  std::fflush(stdout);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  host::StopWindowSystem();
  return 0;
}

// The second copy looks for the first and raises it, as the program's
// start-up does: by class, with the low bit of the handle set.
int SecondCopy(const std::string& runtime) {
  if (!Start(runtime, false)) return 100;
  HWND found = FindWindowW(u"COPY_MAIN", nullptr);
  if (!found) return 1;
  auto flagged = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(found) | 1);
  if (!SetForegroundWindow(flagged)) return 2;
  return 0;
}

// The sockets of the folder (a copy that claimed a class also leaves its
// lock file there, which is never removed).
std::vector<std::string> SocketsIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    if (entry.is_socket(ignored)) names.push_back(entry.path().filename().string());
  }
  return names;
}

// A socket file with nobody listening, as a killed copy leaves it.
void LeaveDeadSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(Instances, ASecondCopyFindsAndRaisesTheFirst) {
  TempDir runtime;
  LiveChild first([&] { return FirstCopy(runtime.Path()); });
  std::string line;
  ASSERT_TRUE(first.ReadLine(&line));
  ASSERT_EQ(line, "ready");
  std::string folder = runtime.Path() + "/nimbrel";
  struct stat st{};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::vector<std::string> sockets = SocketsIn(folder);
  ASSERT_EQ(sockets.size(), 1u);
  EXPECT_EQ(sockets[0].rfind("copy_main@", 0), 0u) << sockets[0];

  ChildResult second = RunInChild([&] { return SecondCopy(runtime.Path()); });
  EXPECT_EQ(second.exitCode, 0) << second.err;
  first.Send("dump\n");
  ASSERT_TRUE(first.ReadLine(&line));
  Json d = Json::parse(line);
  EXPECT_EQ(d["foreground"], 1) << "the first copy served the raise inside its wait";
  ChildResult end = first.Finish();
  EXPECT_EQ(end.exitCode, 0) << end.err;
  EXPECT_TRUE(SocketsIn(folder).empty()) << "the socket goes with its copy";

  ChildResult alone = RunInChild([&] { return SecondCopy(runtime.Path()); });
  EXPECT_EQ(alone.exitCode, 1) << "with no copy running nothing is found";
}

TEST(Instances, ADeadCopysSocketIsRemovedAndNotFound) {
  TempDir runtime;
  std::string folder = runtime.Path() + "/nimbrel";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  LeaveDeadSocket(folder + "/copy_main@999999");
  ChildResult second = RunInChild([&] { return SecondCopy(runtime.Path()); });
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_TRUE(SocketsIn(folder).empty());
}

TEST(Instances, AFolderOthersCanReachIsNotUsed) {
  TempDir runtime;
  std::string folder = runtime.Path() + "/nimbrel";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  // A live listener that a copy would find in a private folder.
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/copy_main@1", folder.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ChildResult second = RunInChild([&] { return SecondCopy(runtime.Path()); });
  ::close(listener);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_NE(second.err.find("is not a private folder"), std::string::npos) << second.err;
}

}  // namespace
}  // namespace window_test
