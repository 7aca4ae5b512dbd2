// In-process tests of the controls on the headless display.
//
// Each test starts from an empty screen (host::testing::Reset). A test
// window of its own class stands for the program's window: it records what
// reaches it (commands, scroll requests) and can run a step inside the next
// wait of a modal loop, the way a user acts while a menu or box is open:
// AtNextWait sets a timer with a procedure and the script's `wait` moves the
// virtual clock onto it. Script lines (FeedScript) drive the rest, just as
// NIMBREL_SCRIPT does for the program.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/internal/headless_testing.h"
#include "platform/internal/winsys.h"
#include "platform/win_types.h"
#include "platform/window.h"

namespace controls_test {

struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A top-level window of the test's class; messages it receives are kept
  // in received(). WM_CLOSE does not destroy it.
  HWND MakeOwner(DWORD style = WS_VISIBLE, RECT rect = RECT{0, 0, 240, 294});
  const std::vector<Received>& received() const;
  std::vector<Received> ReceivedOf(UINT message) const;
  void ClearReceived();

  // Runs step inside the next wait for input (after the script lines fed
  // before it have run): sets a timer on the owner and feeds a "wait" that
  // moves the virtual clock past it.
  void AtNextWait(std::function<void()> step);
  // Runs the message loop until the script is used up and the end of the
  // script has asked the program to quit.
  void RunScriptToEnd(const std::string& lines);

  // The first shown window of the layer's class, or null.
  static HWND FindLayerWindow(const std::string& className);
  static RECT WindowRectOf(HWND hwnd);
  // The window's WS_VSCROLL bar, in screen coordinates.
  static RECT BarOnScreen(HWND hwnd);
  // Screen y of the middle of the bar's thumb as the bar draws it (the dark
  // run in the trough between the arrows), -1 when none is drawn.
  static int ThumbMiddleOnScreen(HWND hwnd);

  HWND owner_ = nullptr;
};

// Called by a test window's procedure for each message (after recording):
// lets a test answer a message itself, e.g. read GetScrollInfo while a
// WM_VSCROLL is being handled.
using MessageHook = std::function<void(HWND, UINT, WPARAM, LPARAM)>;
void SetMessageHook(MessageHook hook);

}  // namespace controls_test
