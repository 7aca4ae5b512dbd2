// What the window system's tests share: a window class that records every
// message its windows receive, readable message names, a fixture that starts
// each test from an empty headless screen, and running a piece of code in a
// child process with its own window system.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

#include "platform/internal/headless_testing.h"
#include "platform/window.h"

namespace window_test {

namespace ht = host::testing;

struct Logged {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Every message a recording window received, in order.
std::vector<Logged>& Log();
// "WM_CREATE" and so on; other numbers in hex.
std::string MessageName(UINT message);
// The names of the logged messages of hwnd (all windows when null), leaving
// out the ones listed in skip.
std::vector<std::string> Names(HWND hwnd = nullptr, const std::vector<UINT>& skip = {});
// hwnd's logged messages of one kind.
std::vector<Logged> Messages(HWND hwnd, UINT message);

// Lets a test answer a message itself: return true with *result set to
// handle it instead of DefWindowProcW.
using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT* result)>;
void SetHandler(Handler handler);

// The recording class (registered once): CS_HREDRAW | CS_VREDRAW and a
// white background brush when redraw is true, none of them otherwise.
LPCWSTR RecordingClass(bool redraw = false);

HWND MakeWindow(DWORD style, int x, int y, int width, int height, HWND parent = nullptr, bool redraw = false,
                DWORD exStyle = 0);

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

struct ChildResult {
  int exitCode = -1;   // -1 when ended by a signal
  std::string out;     // standard output
  std::string err;     // standard error
};
// Runs body in a forked child with stdin from the text given (when not
// null), returns its exit code and output. The child's window system is its
// own: the body starts it as it wishes.
ChildResult RunInChild(const std::function<int()>& body, const char* input = nullptr);

// A child process (as RunInChild) that stays alive with its standard input
// on a pipe, for tests that act while it runs.
class LiveChild {
 public:
  explicit LiveChild(const std::function<int()>& body);
  ~LiveChild();  // a child still running is killed
  LiveChild(const LiveChild&) = delete;
  LiveChild& operator=(const LiveChild&) = delete;

  void Send(const std::string& text);
  // Sends SIGTERM.
  void Terminate();
  // The next line of its standard output; false when it ended first or
  // nothing came within timeoutMs (a hang guard, not a measurement).
  bool ReadLine(std::string* line, int timeoutMs = 20000);
  // Closes its input and waits for its end.
  ChildResult Finish();

 private:
  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string buffered_;
};

// A shared library whose file name starts with prefix ("libSDL2") is
// mapped into this process, linked or loaded later.
bool LibraryLoaded(const std::string& prefix);

// A private temporary folder, removed with its contents at the end.
using ::TempDir;

}  // namespace window_test
