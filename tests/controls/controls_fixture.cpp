// The controls tests' shared fixture: one window class for the test's own
// window, a record of what reaches it, and a timer procedure that runs a
// test's step inside a modal loop's wait (see controls_fixture.h).
#include "tests/controls/controls_fixture.h"

#include <utility>

#include "platform/scrollbar.h"
#include "platform/text.h"

namespace controls_test {
namespace {

constexpr char16_t kOwnerClass[] = u"controls_test_owner";
constexpr UINT_PTR kStepTimer = 77;

// The window and timer procedures are plain functions with no test object at hand, so what they
// share with the fixture lives in function-local statics. These outlast a single test, which is
// why SetUp clears them.
std::vector<Received>& Log() {
  static std::vector<Received> log;
  return log;
}

MessageHook& Hook() {
  static MessageHook hook;
  return hook;
}

// There is room for one step only: a second AtNextWait before the first step has run replaces it.
std::function<void()>& PendingStep() {
  static std::function<void()> step;
  return step;
}

// A message is recorded before the hook runs, so the hook finds it already in the record. The hook
// cannot change the result, as default handling follows whatever it does. WM_CLOSE stops here
// because DefWindowProcW would destroy the window.
LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Log().push_back(Received{message, wParam, lParam});
  if (Hook()) Hook()(hwnd, message, wParam, lParam);
  if (message == WM_CLOSE) return 0;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A timer repeats until it is killed, so it is stopped before the step can run a message loop of
// its own. The slot is emptied before the call as well, which lets a step arrange the next one
// through AtNextWait.
void RunStep(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  KillTimer(hwnd, id);
  std::function<void()> step = std::move(PendingStep());
  PendingStep() = nullptr;
  if (step) step();
}

}  // namespace

void SetMessageHook(MessageHook hook) { Hook() = std::move(hook); }

void ControlsTest::SetUp() {
  host::testing::StartHeadless();
  host::testing::Reset();
  Log().clear();
  Hook() = nullptr;
  PendingStep() = nullptr;
  // The window class stays registered for the whole process and a second registration would fail,
  // so only the first test does it.
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &OwnerProc;
    wc.lpszClassName = kOwnerClass;
    ASSERT_NE(RegisterClassW(&wc), 0);
    registered = true;
  }
}

void ControlsTest::TearDown() {
  // The hook and the step may hold references to locals of the finished test, so both are dropped
  // before Reset can cause further messages.
  Hook() = nullptr;
  PendingStep() = nullptr;
  host::testing::Reset();
}

HWND ControlsTest::MakeOwner(DWORD style, RECT rect) {
  owner_ = CreateWindowExW(0, kOwnerClass, u"owner", style, rect.left, rect.top, rect.right - rect.left,
                           rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(owner_, nullptr);
  host::testing::RunUntilIdle();
  Log().clear();
  return owner_;
}

const std::vector<Received>& ControlsTest::received() const { return Log(); }

// Returns copies, which stay valid when more messages arrive or the record is cleared, unlike the
// reference from received().
std::vector<Received> ControlsTest::ReceivedOf(UINT message) const {
  std::vector<Received> found;
  for (const Received& r : Log()) {
    if (r.message == message) found.push_back(r);
  }
  return found;
}

void ControlsTest::ClearReceived() { Log().clear(); }

void ControlsTest::AtNextWait(std::function<void()> step) {
  ASSERT_NE(owner_, nullptr) << "AtNextWait needs the owner window for its timer";
  PendingStep() = std::move(step);
  // The timer is due after 1 ms, well within the wait fed below. A failed ASSERT above returns
  // from this function only, and the calling test goes on.
  SetTimer(owner_, kStepTimer, 1, &RunStep);
  host::testing::FeedScript("wait 100\n");
}

void ControlsTest::RunScriptToEnd(const std::string& lines) {
  host::testing::FeedScript(lines);
  MSG msg{};
  int guard = 0;
  // GetMessageW returns 0 for the quit message and -1 on an error, and both end the loop. The
  // guard stops it after 100000 messages, so a script that never leads to a quit cannot hang the
  // test.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0 && ++guard < 100000) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Leftover messages are dropped so that a test can run another script afterwards.
  host::testing::ClearMessages();
}

HWND ControlsTest::FindLayerWindow(const std::string& className) {
  for (HWND hwnd : host::AllWindows()) {
    if (host::WindowClassName(hwnd) == className && IsWindowVisible(hwnd)) return hwnd;
  }
  return nullptr;
}

RECT ControlsTest::WindowRectOf(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

RECT ControlsTest::BarOnScreen(HWND hwnd) {
  // The bar's rectangle is relative to the window, so the window's corner is added to get screen
  // coordinates.
  RECT bar = host::VerticalScrollBarRect(hwnd);
  RECT window = WindowRectOf(hwnd);
  return RECT{window.left + bar.left, window.top + bar.top, window.left + bar.right, window.top + bar.bottom};
}

// Scans the bar's middle column, leaving out one arrow's length at each end. Only the first and
// last black pixels count, so gaps between them do not matter: black at 50 and at 69 gives (50 +
// 69) / 2 = 59.
int ControlsTest::ThumbMiddleOnScreen(HWND hwnd) {
  RECT bar = BarOnScreen(hwnd);
  int x = (bar.left + bar.right) / 2;
  int first = -1, last = -1;
  for (int y = bar.top + host::kScrollBarWidth; y < bar.bottom - host::kScrollBarWidth; ++y) {
    if (host::testing::ScreenPixel(x, y) == 0) {
      if (first < 0) first = y;
      last = y;
    }
  }
  return first < 0 ? -1 : (first + last) / 2;
}

}  // namespace controls_test
