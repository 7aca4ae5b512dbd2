// The recording window class keeps every message in one list that the
// tests read back as names; child processes are plain forks, each with its
// own standard streams on pipes, so that a child's window system, display
// and sockets are its own and its output can be checked line by line.
#include "tests/window/window_test_support.h"

#include <link.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>

#include "platform/gdi.h"

namespace window_test {
namespace {

// The one handler that SetHandler stores and RecordingProc calls; as a function-local static it is
// built on first use, whatever the order of static initialization.
Handler& CurrentHandler() {
  static Handler handler;
  return handler;
}

// Logs the message before handling it, so messages sent from inside the handler or the default
// procedure come later in the list. A handler that returns true supplies the result; false falls
// through to DefWindowProcW.
LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Log().push_back(Logged{hwnd, message, wParam, lParam});
  if (CurrentHandler()) {
    LRESULT result = 0;
    // Runs a copy, because the handler may itself call SetHandler, which would destroy the
    // function object while it is executing.
    Handler handler = CurrentHandler();
    if (handler(hwnd, message, wParam, lParam, &result)) return result;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Reads until end of file, which comes only once every write end of the pipe is closed; a read
// error also ends it, with the text so far.
std::string ReadAll(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  return text;
}

}  // namespace

// RecordingProc appends here, so an iterator or element reference does not survive a call that
// delivers messages.
std::vector<Logged>& Log() {
  static std::vector<Logged> log;
  return log;
}

std::string MessageName(UINT message) {
  static const std::map<UINT, const char*> kNames{
      {WM_CREATE, "WM_CREATE"},     {WM_DESTROY, "WM_DESTROY"},       {WM_MOVE, "WM_MOVE"},
      {WM_SIZE, "WM_SIZE"},         {WM_ACTIVATE, "WM_ACTIVATE"},     {WM_SETFOCUS, "WM_SETFOCUS"},
      {WM_KILLFOCUS, "WM_KILLFOCUS"}, {WM_ENABLE, "WM_ENABLE"},       {WM_SETTEXT, "WM_SETTEXT"},
      {WM_GETTEXT, "WM_GETTEXT"},   {WM_PAINT, "WM_PAINT"},           {WM_CLOSE, "WM_CLOSE"},
      {WM_ERASEBKGND, "WM_ERASEBKGND"}, {WM_SHOWWINDOW, "WM_SHOWWINDOW"}, {WM_NCPAINT, "WM_NCPAINT"},
      {WM_KEYDOWN, "WM_KEYDOWN"},   {WM_KEYUP, "WM_KEYUP"},           {WM_CHAR, "WM_CHAR"},
      {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"}, {WM_SYSKEYUP, "WM_SYSKEYUP"},
      {WM_COMMAND, "WM_COMMAND"},   {WM_TIMER, "WM_TIMER"},           {WM_VSCROLL, "WM_VSCROLL"},
      {WM_MOUSEMOVE, "WM_MOUSEMOVE"}, {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"}, {WM_LBUTTONUP, "WM_LBUTTONUP"},
      {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"}, {WM_RBUTTONUP, "WM_RBUTTONUP"}, {WM_MOUSEWHEEL, "WM_MOUSEWHEEL"},
      {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"}, {WM_USER, "WM_USER"}, {WM_USER + 1, "WM_USER+1"},
      {WM_USER + 2, "WM_USER+2"},
  };
  auto it = kNames.find(message);
  if (it != kNames.end()) return it->second;
  // A message outside the table becomes at least four hex digits: WM_USER + 3 gives "0x0403".
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%04X", message);
  return hex;
}

// A null hwnd selects the messages of every window, in the order they arrived.
std::vector<std::string> Names(HWND hwnd, const std::vector<UINT>& skip) {
  std::vector<std::string> names;
  for (const Logged& m : Log()) {
    if (hwnd && m.hwnd != hwnd) continue;
    if (std::find(skip.begin(), skip.end(), m.message) != skip.end()) continue;
    names.push_back(MessageName(m.message));
  }
  return names;
}

// Unlike in Names, a null hwnd is no wildcard here: it is compared like any other handle.
std::vector<Logged> Messages(HWND hwnd, UINT message) {
  std::vector<Logged> found;
  for (const Logged& m : Log()) {
    if (m.hwnd == hwnd && m.message == message) found.push_back(m);
  }
  return found;
}

void SetHandler(Handler handler) { CurrentHandler() = std::move(handler); }

// The first call registers both classes, whichever one is asked for; the flag keeps later calls
// from registering them again.
LPCWSTR RecordingClass(bool redraw) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW plain{};
    plain.lpfnWndProc = &RecordingProc;
    plain.lpszClassName = u"RECORDING";
    RegisterClassW(&plain);
    WNDCLASSW redrawn = plain;
    redrawn.style = CS_HREDRAW | CS_VREDRAW;
    redrawn.hbrBackground = GetStockObject(WHITE_BRUSH);
    redrawn.lpszClassName = u"RECORDING_REDRAW";
    RegisterClassW(&redrawn);
    registered = true;
  }
  return redraw ? u"RECORDING_REDRAW" : u"RECORDING";
}

HWND MakeWindow(DWORD style, int x, int y, int width, int height, HWND parent, bool redraw, DWORD exStyle) {
  return CreateWindowExW(exStyle, RecordingClass(redraw), u"test", style, x, y, width, height, parent, nullptr,
                         nullptr, nullptr);
}

void WindowTest::SetUp() {
  ht::StartHeadless();
  ht::Reset();
  SetHandler(nullptr);
  RecordingClass();
  Log().clear();
}

// The handler goes before the reset, since it may hold references to locals of the test body,
// which has already returned.
void WindowTest::TearDown() {
  SetHandler(nullptr);
  ht::Reset();
  Log().clear();
}

ChildResult RunInChild(const std::function<int()>& body, const char* input) {
  LiveChild child(body);
  if (input) child.Send(input);
  return child.Finish();
}

LiveChild::LiveChild(const std::function<int()>& body) {
  // Text still buffered at the fork would be copied into the child and written by both processes.
  std::fflush(stdout);
  std::fflush(stderr);
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) std::abort();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // The child must drop its copy of in[1] too: while it holds a write end of its own input, it
    // can never read end of file there.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    int code = body();
    // _exit neither flushes stdio nor runs exit handlers, so the output is flushed by hand. A body
    // that calls std::exit does not get this far.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  input_ = in[1];
  output_ = out[0];
  errors_ = err[0];
}

LiveChild::~LiveChild() {
  // Finish sets pid_ to -1, so only a child that was not finished is killed and reaped. The test
  // also matters because kill with -1 would signal every process it may.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {input_, output_, errors_}) {
    if (fd >= 0) ::close(fd);
  }
}

void LiveChild::Send(const std::string& text) {
  ssize_t written = ::write(input_, text.data(), text.size());
  (void)written;
}

void LiveChild::Terminate() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

// One read may bring several lines: from "size=240x294\nready\n" the first call returns the size
// and "ready\n" stays in buffered_ for the next. The timeout applies to each poll, not to the
// whole call. On failure a partial line stays buffered.
bool LiveChild::ReadLine(std::string* line, int timeoutMs) {
  for (;;) {
    std::size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      *line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return true;
    }
    pollfd p{output_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char chunk[4096];
    ssize_t n = ::read(output_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

ChildResult LiveChild::Finish() {
  ChildResult result;
  ::close(input_);
  // Closing the input lets a child that waits for a line see end of file; -1 keeps the destructor
  // from closing the descriptor again.
  input_ = -1;
  // Holds only what ReadLine has not already handed out. Reading comes before waitpid because a
  // child blocked on a full pipe would not exit.
  result.out = buffered_ + ReadAll(output_);
  result.err = ReadAll(errors_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // A child ended by a signal, such as SIGALRM, reports -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool LibraryLoaded(const std::string& prefix) {
  struct Search {
    const std::string* prefix;
    bool found;
  } search{&prefix, false};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        std::string_view path = info->dlpi_name ? info->dlpi_name : "";
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
        // name. "/usr/lib/libSDL2-2.0.so.0" becomes "libSDL2-2.0.so.0", which the prefix "libSDL2"
        // matches.
        std::string_view file = path.substr(path.find_last_of('/') + 1);
        if (file.substr(0, s->prefix->size()) == *s->prefix) s->found = true;
        // A nonzero result stops dl_iterate_phdr at the first match.
        return s->found ? 1 : 0;
      },
      &search);
  return search.found;
}

}  // namespace window_test
