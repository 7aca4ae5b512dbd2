// The thread's message queue and the message loop's calls.
//
// There is one thread and so one queue. GetMessageW takes, in this order:
// posted messages; the quit request of PostQuitMessage; the next input event
// of the display, routed to its window as it is taken (so a press that sets
// the capture decides where the release goes); a due timer; WM_PAINT for the
// first shown window that needs painting, parents before children. With
// none of those it composes the screen's dirty parts, presents them, and
// lets the display sleep until input, a watched descriptor or the next
// timer: the loop never spins while idle. WM_QUIT is a flag, not a queue
// entry, as on the platform, so posting it twice ends one loop only once.
//
// Other threads (a search's workers) may post, as on the platform: their
// messages wait in a list of their own under a lock and an eventfd wakes the
// window system's thread, whose wait serves it and moves them to the queue,
// where a message for a window that no longer exists is dropped. Nothing
// else of the window system may be called from another thread.
#include "platform/window.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <algorithm>
#include <deque>

#include "platform/errors.h"
#include "platform/internal/display.h"
#include "platform/internal/headless_testing.h"
#include "platform/internal/winsys.h"
#include "platform/window/window_tree.h"
#include "platform/window/winsys_private.h"

namespace host {
namespace {

struct Queue {
  std::deque<MSG> posted;
  bool quitPending = false;
  int quitCode = 0;
  std::uint64_t idleWaits = 0;
};

Queue& MessageQueue() {
  static Queue queue;
  return queue;
}

MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = NowMs();
  m.pt = PointerPosition();
  return m;
}

bool QuitMatches(const MessageFilter& f) {
  return (f.min == 0 && f.max == 0) || (WM_QUIT >= f.min && WM_QUIT <= f.max);
}

bool NextMessage(MSG* msg, const MessageFilter& filter, bool remove) {
  Queue& q = MessageQueue();
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (it->hwnd && !FindRecord(it->hwnd)) continue;
    if (!filter.Matches(it->hwnd, it->message)) continue;
    *msg = *it;
    if (remove) q.posted.erase(it);
    return true;
  }
  if (q.quitPending && QuitMatches(filter)) {
    *msg = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0);
    if (remove) q.quitPending = false;
    return true;
  }
  if (TakeInputMessage(filter, remove, msg)) return true;
  if (TakeDueTimer(filter, remove, msg)) return true;
  return TakePaintMessage(filter, msg);
}

}  // namespace

bool MessageFilter::Matches(HWND target, UINT message) const {
  if (hwnd && !(target && IsInChildTree(target, hwnd))) return false;
  if ((min != 0 || max != 0) && (message < min || message > max)) return false;
  return true;
}

LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* w = FindRecord(hwnd);
  if (!w || !w->proc) return 0;
  WNDPROC proc = w->proc;
  return proc(hwnd, message, wParam, lParam);
}

void DropPostedMessages(HWND hwnd) {
  auto& posted = MessageQueue().posted;
  posted.erase(std::remove_if(posted.begin(), posted.end(), [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
               posted.end());
}

void PostOrMergeFlags(HWND hwnd, UINT message, WPARAM flags, LPARAM lParam) {
  for (MSG& m : MessageQueue().posted) {
    if (m.hwnd == hwnd && m.message == message && m.lParam == lParam) {
      m.wParam |= flags;
      return;
    }
  }
  PostMessageW(hwnd, message, flags, lParam);
}

DWORD NowMs() { return static_cast<DWORD>(CurrentDisplay().Now()); }

void RunModalLoop(HWND modal, const std::function<bool()>& done) {
  PushModal(modal);
  MSG msg;
  while (IsWindow(modal) && !done()) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // The outer loop must end too.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (got < 0) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  PopModal(modal);
}

namespace testing {

std::uint64_t IdleWaits() { return MessageQueue().idleWaits; }

bool RunUntilIdle(int maxMessages) {
  EnsureWindowSystem();
  MSG msg;
  for (int i = 0; i < maxMessages; ++i) {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return true;
    if (msg.message == WM_QUIT) {
      // Left for the test to see: the request stays pending.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return true;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return false;
}

bool QuitRequested(int* code) {
  if (code) *code = MessageQueue().quitCode;
  return MessageQueue().quitPending;
}

void ClearMessages() {
  MessageQueue().posted.clear();
  MessageQueue().quitPending = false;
  MessageQueue().quitCode = 0;
}

}  // namespace testing
}  // namespace host

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  host::EnsureWindowSystem();
  host::MessageFilter filter{hwnd, filterMin, filterMax};
  for (;;) {
    host::DeliverHeldCopyData();
    if (host::NextMessage(msg, filter, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    host::PresentDirty();
    ++host::MessageQueue().idleWaits;
    host::CurrentDisplay().WaitForEvents(host::NextTimerDue());
  }
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
  if (!msg) return FALSE;
  host::EnsureWindowSystem();
  if (host::NextMessage(msg, host::MessageFilter{hwnd, filterMin, filterMax}, (remove & PM_REMOVE) != 0)) {
    return TRUE;
  }
  host::PresentDirty();
  return FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  WCHAR ch = host::CharacterForKeyDown(*msg);
  if (!ch) return FALSE;
  return PostMessageW(msg->hwnd, WM_CHAR, ch, msg->lParam);
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    // Only a procedure that a live timer was set with is called; a forged
    // lParam is not a function to jump to.
    if (host::TimerHasProcedure(msg->hwnd, msg->wParam, proc)) {
      proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    }
    return 0;
  }
  if (!msg->hwnd) return 0;
  return host::CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

namespace {

struct CrossThreadPosts {
  std::thread::id owner;  // the window system's thread
  int wake = -1;          // eventfd, watched by the window system's waits
  std::mutex lock;
  std::vector<MSG> waiting;
};

CrossThreadPosts& Posts() {
  static auto* posts = new CrossThreadPosts;  // never destroyed: a thread may post at exit
  return *posts;
}

// In the window system's wait: the messages of other threads join the queue.
void TakeCrossThreadPosts() {
  CrossThreadPosts& p = Posts();
  std::uint64_t count = 0;
  if (read(p.wake, &count, sizeof count) < 0) {
    // Nothing to read (another wait took it): the list may still hold some.
  }
  std::vector<MSG> taken;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    taken.swap(p.waiting);
  }
  for (const MSG& msg : taken) {
    if (msg.hwnd && !host::FindRecord(msg.hwnd)) continue;
    host::MessageQueue().posted.push_back(host::MakeMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam));
  }
}

}  // namespace

namespace host {

void StartCrossThreadPosts() {
  CrossThreadPosts& p = Posts();
  p.owner = std::this_thread::get_id();
  if (p.wake < 0) p.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (p.wake >= 0) WatchDescriptor(p.wake, TakeCrossThreadPosts);
}

bool ClockIsVirtual() {
  EnsureWindowSystem();
  return CurrentDisplay().Headless();
}

}  // namespace host

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CrossThreadPosts& posts = Posts();
  if (posts.wake >= 0 && std::this_thread::get_id() != posts.owner) {
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    {
      std::lock_guard<std::mutex> hold(posts.lock);
      posts.waiting.push_back(msg);
    }
    const std::uint64_t one = 1;
    return write(posts.wake, &one, sizeof one) == sizeof one ? TRUE : FALSE;
  }
  host::EnsureWindowSystem();
  if (hwnd && !host::FindRecord(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  host::MessageQueue().posted.push_back(host::MakeMessage(hwnd, message, wParam, lParam));
  host::CurrentDisplay().Wake();
  return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (host::IsOtherCopyHandle(hwnd)) {
    // Of the messages only data goes over to another copy.
    if (message == WM_COPYDATA && lParam != 0) {
      return host::SendCopyDataToOtherCopy(hwnd, *reinterpret_cast<const COPYDATASTRUCT*>(lParam)) ? TRUE : FALSE;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!host::FindRecord(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return host::CallProcedure(hwnd, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
  host::EnsureWindowSystem();
  host::MessageQueue().quitPending = true;
  host::MessageQueue().quitCode = exitCode;
  host::CurrentDisplay().Wake();
}

DWORD GetTickCount() {
  host::EnsureWindowSystem();
  return host::NowMs();
}
