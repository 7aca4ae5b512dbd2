// Other copies: two window systems in two child processes find each other
// through the runtime folder's sockets, the second raises the first, a dead
// copy's socket is removed, a folder others could reach is not used, and
// WM_COPYDATA goes over to the first copy whole or not at all.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/internal/display.h"
#include "platform/window.h"
#include "tests/support/json_value.h"
#include "tests/window/window_test_support.h"

namespace window_test {
namespace {

using viewer_test::Json;

LRESULT CopyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  if (message == WM_COPYDATA) {
    // One line for the test: the kind and the bytes in hex.
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    std::string hex;
    for (DWORD i = 0; i < data->cbData; ++i) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", static_cast<const unsigned char*>(data->lpData)[i]);
      hex += two;
    }
    std::printf("copydata %lu %s\n", static_cast<unsigned long>(data->dwData), hex.c_str());
    std::fflush(stdout);
    return TRUE;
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

// A third copy sends the first the data, as a second copy of the program
// hands over its document.
int DataSender(const std::string& runtime, ULONG_PTR kind, std::string bytes) {
  if (!Start(runtime, false)) return 100;
  HWND found = FindWindowW(u"COPY_MAIN", nullptr);
  if (!found) return 1;
  COPYDATASTRUCT data{kind, static_cast<DWORD>(bytes.size()), bytes.data()};
  return SendMessageW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) == TRUE ? 0 : 2;
}

// Sends raw bytes to a socket and closes the connection. The copy may close
// its end before all of a refused request has come (a size too large is
// refused at its line), so a send that fails part-way ends the request.
void SendRaw(const std::string& path, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (std::size_t sent = 0; sent < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::close(fd);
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

// WM_COPYDATA to a handle of another copy reaches that copy's main window
// with the very bytes sent (any byte, a NUL or a line end among them);
// requests that are malformed, too large, cut short or followed by more are
// dropped, and the copy goes on serving.
TEST(Instances, DataSentToAnotherCopyArrivesWholeOrNotAtAll) {
  TempDir runtime;
  LiveChild first([&] { return FirstCopy(runtime.Path()); });
  std::string line;
  ASSERT_TRUE(first.ReadLine(&line));
  ASSERT_EQ(line, "ready");
  std::string folder = runtime.Path() + "/nimbrel";
  std::vector<std::string> sockets = SocketsIn(folder);
  ASSERT_EQ(sockets.size(), 1u);
  const std::string socket = folder + "/" + sockets[0];

  ChildResult sent = RunInChild([&] { return DataSender(runtime.Path(), 77, std::string("a\0b\nc", 5)); });
  EXPECT_EQ(sent.exitCode, 0) << sent.err;
  ASSERT_TRUE(first.ReadLine(&line));
  EXPECT_EQ(line, "copydata 77 6100620a63");

  const std::string tooLarge = std::to_string(kMaxCopyDataBytes + 1);
  for (const std::string& bad : {std::string("copydata 5 3\nab"),                          // cut short
                                 std::string("copydata 5 2\nabc"),                         // more than it said
                                 std::string("copydata 5 -2\nab"), std::string("copydata x 2\nab"),
                                 std::string("copydata 5\nab"), std::string("copydata  5 2\nab"),
                                 std::string("copydata 5 ") + tooLarge + "\n" + std::string(kMaxCopyDataBytes + 1, 'x'),
                                 std::string("open /etc/passwd\n")}) {
    SCOPED_TRACE(bad.substr(0, 24));
    SendRaw(socket, bad);
  }
  ChildResult after = RunInChild([&] { return DataSender(runtime.Path(), 9, "ok"); });
  EXPECT_EQ(after.exitCode, 0) << after.err;
  ASSERT_TRUE(first.ReadLine(&line));
  EXPECT_EQ(line, "copydata 9 6f6b") << "a malformed request was delivered";

  ChildResult large = RunInChild([&] { return DataSender(runtime.Path(), 1, std::string(kMaxCopyDataBytes + 1, 'x')); });
  EXPECT_EQ(large.exitCode, 2) << "the sender refuses what the receiver would not take";
  ChildResult end = first.Finish();
  EXPECT_EQ(end.exitCode, 0) << end.err;
}

}  // namespace
}  // namespace window_test
