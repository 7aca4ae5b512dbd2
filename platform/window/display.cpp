// Starting the window system on a display, the host settings, the
// descriptors every display serves while the thread sleeps, and the record
// of the message boxes shown that the headless display's dump reports.
//
// main() reads the NIMBREL_* variables and starts the display they name;
// a display started so also takes SIGTERM, SIGINT and SIGHUP as requests to
// close the main window.
// Code that uses the window system without main() (the unit tests of the
// layer) gets it started on first use with a headless 240 x 320 screen, no
// script and no instance sockets, so a test never opens a window, never
// reads standard input and never meets a running copy of the viewer.
// Starting runs the start of the controls installed above (their window
// classes); classes registered during that call are marked as the layer's,
// which is how the window system tells the program's windows from the
// layer's menu bar, menus and boxes.
#include "platform/internal/display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/gdi.h"
#include "platform/internal/winsys.h"
#include "platform/text.h"
#include "platform/window.h"
#include "platform/window/window_tree.h"
#include "platform/window/winsys_private.h"

namespace host {
namespace {

struct Watch {
  int fd = -1;
  std::function<void()> handler;
};

// WM_COPYDATA from another copy that came while a modal window was up.
struct HeldCopyData {
  ULONG_PTR kind = 0;
  std::string bytes;
};
// At most this many are held (the oldest go first, with a message).
constexpr std::size_t kMostHeldCopyData = 16;

struct WindowSystemState {
  std::unique_ptr<Display> display;
  bool started = false;
  bool instances = false;
  bool stopped = false;  // the display's Stop has run
  std::vector<Watch> watches;
  int foregroundRequests = 0;
  std::vector<ShownMessageBox> messageBoxes;
  std::deque<HeldCopyData> heldCopyData;
};

WindowSystemState& WindowSystem() {
  static WindowSystemState state;
  return state;
}

// Close requests from outside the window: SIGTERM, SIGINT and SIGHUP (the
// terminal that started the program went away) each ask the main window to
// close, as the window's own close button does, so what closing saves is
// saved. The handler only writes a byte to a pipe that every wait watches.
int closeSignalPipe[2] = {-1, -1};

void OnCloseSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(closeSignalPipe[1], &byte, 1);
  errno = saved;
}

// Installs the handlers once per process; false when the pipe cannot be made.
bool CatchCloseSignals() {
  if (closeSignalPipe[0] >= 0) return true;
  if (::pipe2(closeSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = &OnCloseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  WatchDescriptor(closeSignalPipe[0], [] {
    char bytes[16];
    while (::read(closeSignalPipe[0], bytes, sizeof bytes) > 0) {
      InputEvent close;
      close.kind = InputEvent::Kind::Close;
      QueueInput(close);
      // The wait returns to take it (the headless display's sleep would not
      // look at the input otherwise).
      WindowSystem().display->Wake();
    }
  });
  return true;
}

// A decimal number in [1, limit] that is the whole of text.
bool ParseBounded(std::string_view text, int limit, int* value) {
  if (text.empty() || text.size() > 6) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > limit) return false;
  *value = v;
  return true;
}

void StopAtExit() { StopWindowSystem(); }

// A window system without the controls' table would run without scroll
// bars, menu keys or the layer's classes, and nothing would say why: it
// does not start (the program, or a test that makes windows, has not
// called host::InstallLayer).
void RequireInstalledControls() {
  if (Controls().start != nullptr) return;
  std::fputs(
      "nimbrel: the window system was started without its controls; call host::InstallLayer() "
      "(platform/layer.h) before the first window call\n",
      stderr);
  std::abort();
}

void FinishStart(const DisplaySettings& settings) {
  WindowSystemState& h = WindowSystem();
  h.started = true;
  StartCrossThreadPosts();
  ResizeScreenSurface(settings.width, settings.height);
  if (settings.instances) {
    h.instances = true;
    StartInstances();
    std::atexit(StopAtExit);
  }
  StartInstalledControls();
}

}  // namespace

bool ReadDisplaySettings(const std::function<const char*(const char*)>& getenv, DisplaySettings* settings,
                         std::string* error) {
  DisplaySettings s;
  const char* display = getenv("NIMBREL_DISPLAY");
  if (display && *display) {
    if (std::strcmp(display, "headless") == 0) {
      s.headless = true;
    } else if (std::strcmp(display, "sdl") != 0) {
      *error = std::string("NIMBREL_DISPLAY must be \"sdl\" or \"headless\", not \"") + display + "\"";
      return false;
    }
  }
  const char* screen = getenv("NIMBREL_SCREEN");
  s.rememberWindowSize = !(screen && *screen);
  if (screen && *screen) {
    std::string_view text(screen);
    std::size_t x = text.find('x');
    if (x == std::string_view::npos || !ParseBounded(text.substr(0, x), kMaxScreenSide, &s.width) ||
        !ParseBounded(text.substr(x + 1), kMaxScreenSide, &s.height)) {
      *error = std::string("NIMBREL_SCREEN must be WIDTHxHEIGHT (1 to 8192 each), not \"") + screen + "\"";
      return false;
    }
  }
  const char* scale = getenv("NIMBREL_SCALE");
  s.scaleFromDisplay = !(scale && *scale);
  if (scale && *scale && !ParseBounded(scale, kMaxScale, &s.scale)) {
    *error = std::string("NIMBREL_SCALE must be a whole number from 1 to 16, not \"") + scale + "\"";
    return false;
  }
  const char* script = getenv("NIMBREL_SCRIPT");
  if (script && *script) {
    s.scriptPath = script;
    s.scriptFromStdin = false;
  }
  *settings = s;
  return true;
}

bool StartWindowSystem(const DisplaySettings& settings, std::string* error) {
  WindowSystemState& h = WindowSystem();
  if (h.started) {
    *error = "the window system is already running";
    return false;
  }
  RequireInstalledControls();
  DisplaySettings shown = settings;  // with the screen size the display shows
  std::unique_ptr<Display> display =
      settings.headless ? CreateHeadlessDisplay(settings, error) : CreateSdlDisplay(&shown, error);
  if (!display) return false;
  // Every window draws its text with a font: without one (a font
  // configuration that lists none) the screen would stay blank, menus and
  // all. The system font is the one the first device context takes anyway,
  // so asking for it here costs nothing more.
  if (GetStockObject(SYSTEM_FONT) == nullptr) {
    *error = "no font can be found (the font configuration lists none), so no text could be shown";
    return false;
  }
  if (!CatchCloseSignals()) {
    *error = std::string("cannot watch for close requests: ") + std::strerror(errno);
    return false;
  }
  h.display = std::move(display);
  FinishStart(shown);
  return true;
}

void EnsureWindowSystem() {
  WindowSystemState& h = WindowSystem();
  if (h.started) return;
  RequireInstalledControls();
  DisplaySettings settings;
  settings.headless = true;
  settings.scriptFromStdin = false;
  settings.instances = false;
  std::string error;
  h.display = CreateHeadlessDisplay(settings, &error);
  if (!h.display) {
    std::fprintf(stderr, "nimbrel: cannot start the headless display: %s\n", error.c_str());
    std::abort();
  }
  FinishStart(settings);
}

bool WindowSystemStarted() { return WindowSystem().started; }

void StopWindowSystem() {
  WindowSystemState& h = WindowSystem();
  if (h.instances) {
    h.instances = false;
    StopInstances();
  }
  if (h.display && !h.stopped) {
    h.stopped = true;
    h.display->Stop();
  }
}

Display& CurrentDisplay() {
  EnsureWindowSystem();
  return *WindowSystem().display;
}

bool DisplayIsHeadless() { return CurrentDisplay().Headless(); }

void WatchDescriptor(int fd, std::function<void()> onReadable) {
  auto& watches = WindowSystem().watches;
  for (Watch& w : watches) {
    if (w.fd == fd) {
      w.handler = std::move(onReadable);
      return;
    }
  }
  watches.push_back(Watch{fd, std::move(onReadable)});
}

void UnwatchDescriptor(int fd) {
  auto& watches = WindowSystem().watches;
  watches.erase(std::remove_if(watches.begin(), watches.end(), [fd](const Watch& w) { return w.fd == fd; }),
                watches.end());
}

void AppendWatchedDescriptors(std::vector<pollfd>* fds) {
  for (const Watch& w : WindowSystem().watches) fds->push_back(pollfd{w.fd, POLLIN, 0});
}

bool ServeWatchedDescriptors(const std::vector<pollfd>& fds) {
  bool served = false;
  for (const pollfd& p : fds) {
    if (!(p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    // A handler may add or remove watches: look each one up afresh.
    std::function<void()> handler;
    for (const Watch& w : WindowSystem().watches) {
      if (w.fd == p.fd) handler = w.handler;
    }
    if (!handler) continue;
    handler();
    served = true;
  }
  return served;
}

bool ServeReadyDescriptors() {
  std::vector<pollfd> fds;
  AppendWatchedDescriptors(&fds);
  if (fds.empty()) return false;
  int ready;
  do {
    ready = ::poll(fds.data(), fds.size(), 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && ServeWatchedDescriptors(fds);
}

void RaiseOnRequest() {
  ++WindowSystem().foregroundRequests;
  if (HWND main = ProgramMainWindow()) SetForegroundWindow(main);
  CurrentDisplay().Raise();
}

void CopyDataOnRequest(ULONG_PTR kind, const std::string& bytes) {
  HWND main = ProgramMainWindow();
  if (main == nullptr) return;
  if (TopModal() != nullptr) {
    // The windows behind a box or a dialog take nothing now: the data waits
    // until the last modal window has closed (DeliverHeldCopyData).
    auto& held = WindowSystem().heldCopyData;
    if (held.size() == kMostHeldCopyData) {
      held.pop_front();
      std::fprintf(stderr, "nimbrel: too much data from other copies while a modal window is up; the oldest went\n");
    }
    held.push_back(HeldCopyData{kind, bytes});
    return;
  }
  std::string copy = bytes;  // lpData is not const: the receiver gets its own copy
  COPYDATASTRUCT data{kind, static_cast<DWORD>(copy.size()), copy.data()};
  SendMessageW(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

void DeliverHeldCopyData() {
  auto& held = WindowSystem().heldCopyData;
  while (!held.empty() && TopModal() == nullptr) {
    HWND main = ProgramMainWindow();
    if (main == nullptr) {
      held.clear();
      return;
    }
    HeldCopyData next = std::move(held.front());
    held.pop_front();
    COPYDATASTRUCT data{next.kind, static_cast<DWORD>(next.bytes.size()), next.bytes.data()};
    SendMessageW(main, WM_COPYDATA, kCopyDataHeld, reinterpret_cast<LPARAM>(&data));
  }
}

std::size_t HeldCopyDataCount() { return WindowSystem().heldCopyData.size(); }

int ForegroundRequests() { return WindowSystem().foregroundRequests; }

void RecordMessageBox(const std::string& caption, const std::string& text) {
  WindowSystem().messageBoxes.push_back(ShownMessageBox{caption, text});
  if (WindowSystemStarted() && DisplayIsHeadless()) {
    // Shown as the box shows it, but with no control character from a
    // file name or a typed text reaching the terminal.
    WriteForTerminal(stderr, caption);
    std::fputs(": ", stderr);
    WriteForTerminal(stderr, text);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
}

std::vector<ShownMessageBox> TakeMessageBoxes() {
  std::vector<ShownMessageBox> taken;
  taken.swap(WindowSystem().messageBoxes);
  return taken;
}

}  // namespace host
