// The SDL display on a real X server (label "display"), at its edges: the
// window is not shown before the first paint is done, and when the display
// goes away (the X server dies, or another program destroys the window) the
// program gets a close request and the process ends with the code of a lost
// display, whether or not the program ends by itself. Each test runs its
// window system in a child process; tests that kill an X server start one
// of their own.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "platform/internal/display.h"
#include "platform/window.h"
#include "tests/support/shell_command.h"
#include "tests/support/own_x_server.h"
#include "tests/window/window_test_support.h"

namespace window_test {
namespace {

constexpr int kExitDisplayLost = 4;
// A child that hangs is ended by SIGALRM (a hang guard, not a measure).
constexpr unsigned kChildHangGuardSeconds = 30;
constexpr COLORREF kPaintColor = 0x000000FF;  // red

bool ignoreClose = false;

LRESULT GoneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT all;
      GetClientRect(hwnd, &all);
      HBRUSH red = CreateSolidBrush(kPaintColor);
      FillRect(dc, &all, red);
      DeleteObject(red);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      std::printf("close\n");
      std::fflush(stdout);
      if (ignoreClose) return 0;
      return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// The child's program: a window on the SDL display of the X server named
// display (empty: the test run's), "created PID" once it exists, and the
// message loop once a line arrives on standard input. It ends through
// exit(), as main() does, so that the exit handlers run.
[[noreturn]] void GoneProgram(const std::string& display) {
  ::alarm(kChildHangGuardSeconds);
  if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
  host::DisplaySettings s;
  s.instances = false;
  std::string error;
  if (!host::StartWindowSystem(s, &error)) {
    std::fprintf(stderr, "start: %s\n", error.c_str());
    std::exit(100);
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = &GoneProc;
  wc.lpszClassName = u"SDL_GONE_TEST";
  RegisterClassW(&wc);
  CreateWindowExW(0, u"SDL_GONE_TEST", u"gone", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  std::printf("created %d\n", static_cast<int>(::getpid()));
  std::fflush(stdout);
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) std::exit(101);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  std::exit(0);
}

using Command = test_support::ShellResult;

Command Shell(const std::string& line) { return test_support::RunShell(line, {.quiet = true}); }

// The visible window of process pid on the X server display ("" for the
// test run's), or "" when there is none.
std::string VisibleWindow(const std::string& display, const std::string& pid) {
  std::string prefix = display.empty() ? "" : "DISPLAY=" + display + " ";
  Command c = Shell(prefix + "xdotool search --onlyvisible --pid " + pid);
  if (c.status != 0) return "";
  return c.output.substr(0, c.output.find('\n'));
}

std::string AwaitVisibleWindow(const std::string& display, const std::string& pid) {
  for (int i = 0; i < 200; ++i) {
    std::string window = VisibleWindow(display, pid);
    if (!window.empty()) return window;
    ::usleep(50 * 1000);
  }
  return "";
}

// The colour of the middle of the window, as 0xRRGGBB; -1 when it cannot
// be read.
long MiddlePixel(const std::string& window) {
  Command c = Shell("import -window " + window + " -gravity center -crop 1x1+0+0 -depth 8 txt:-");
  std::size_t hash = c.output.find('#', c.output.find('\n'));
  if (c.status != 0 || hash == std::string::npos) return -1;
  return std::strtol(c.output.substr(hash + 1, 6).c_str(), nullptr, 16);
}

class SdlDisplayGone : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  }

  // Starts the child on display and returns its pid ("" on failure).
  std::string StartChild(LiveChild& child) {
    std::string line;
    if (!child.ReadLine(&line) || line.rfind("created ", 0) != 0) return "";
    return line.substr(8);
  }
};

TEST_F(SdlDisplayGone, TheWindowIsShownOnlyOnceTheFirstPaintIsDone) {
  LiveChild child([] { GoneProgram(""); return 0; });
  std::string pid = StartChild(child);
  ASSERT_FALSE(pid.empty());
  EXPECT_EQ(VisibleWindow("", pid), "") << "the window is shown before anything was painted into it";
  child.Send("go\n");
  std::string window = AwaitVisibleWindow("", pid);
  ASSERT_FALSE(window.empty()) << "the window was never shown";
  long colour = -1;
  for (int i = 0; i < 100 && colour != 0xFF0000; ++i) {
    colour = MiddlePixel(window);
    if (colour != 0xFF0000) ::usleep(50 * 1000);
  }
  EXPECT_EQ(colour, 0xFF0000) << "the window does not show the paint";
  ASSERT_EQ(Shell("xdotool windowclose " + window).status, 0);
  child.Finish();
}

TEST_F(SdlDisplayGone, AWindowDestroyedFromOutsideClosesTheProgramAndEndsTheRun) {
  for (bool ignore : {false, true}) {
    ignoreClose = ignore;
    LiveChild child([] { GoneProgram(""); return 0; });
    std::string pid = StartChild(child);
    ASSERT_FALSE(pid.empty());
    child.Send("go\n");
    std::string window = AwaitVisibleWindow("", pid);
    ASSERT_FALSE(window.empty());
    ASSERT_EQ(Shell("xdotool windowclose " + window).status, 0);
    std::string line;
    ASSERT_TRUE(child.ReadLine(&line));
    EXPECT_EQ(line, "close") << "the program gets a close request";
    ChildResult r = child.Finish();
    EXPECT_EQ(r.exitCode, kExitDisplayLost) << (ignore ? "ignoring" : "obeying") << " the close: " << r.err;
    EXPECT_NE(r.err.find("nimbrel: the window was destroyed by another program\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
  }
}

TEST_F(SdlDisplayGone, ALostXServerClosesTheProgramAndEndsTheRun) {
  for (bool ignore : {false, true}) {
    ignoreClose = ignore;
    OwnXServer server;
    ASSERT_FALSE(server.Name().empty()) << "Xvfb did not start";
    const std::string display = server.Name();
    LiveChild child([&] { GoneProgram(display); return 0; });
    std::string pid = StartChild(child);
    ASSERT_FALSE(pid.empty());
    child.Send("go\n");
    ASSERT_FALSE(AwaitVisibleWindow(display, pid).empty());
    server.Kill();
    std::string line;
    ASSERT_TRUE(child.ReadLine(&line));
    EXPECT_EQ(line, "close") << "the program gets a close request";
    ChildResult r = child.Finish();
    EXPECT_EQ(r.exitCode, kExitDisplayLost) << (ignore ? "ignoring" : "obeying") << " the close: " << r.err;
    EXPECT_NE(r.err.find("nimbrel: the connection to the display was lost\n"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace window_test
