// The headless display: the same screen with no window, a virtual clock and
// input from a script.
//
// The clock starts at 0 and moves only when the script says `wait`, so a
// run is the same every time and tests never depend on the machine's speed.
// A `wait` is walked through timer by timer: the clock jumps to the next due
// timer inside the wait, the loop handles it, and only then goes on, so a
// 500 ms timer fires twice in `wait 1000`. Each command runs when the
// program waits for input (its queue is empty and nothing needs painting:
// this display is only ever asked to wait then), so a `dump` shows the state
// after everything before it, and modal loops keep reading the script since
// they wait here too. At the end of the script the program's main window
// gets WM_CLOSE, the normal end; if the program still waits after that, it
// gets a quit request each time it waits. While the script has no complete
// line yet (a pipe), the display sleeps in poll on the script and the
// watched descriptors, with no timeout: idle costs nothing. Inside a
// `wait` the watched descriptors that are ready are served at each step,
// before the clock moves (a file watched for changes is seen there). What a line
// means is left to the script interpreter that the automation installs
// (platform/internal/window_hooks.h); this display only reads the lines,
// keeps the clock and knows when the script has ended.
#include "platform/internal/display.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/internal/headless_testing.h"
#include "platform/internal/window_hooks.h"
#include "platform/internal/winsys.h"
#include "platform/window.h"
#include "platform/window/script_reader.h"
#include "platform/window/window_tree.h"
#include "platform/window/winsys_private.h"

namespace host {
namespace {

class HeadlessDisplay final : public Display {
 public:
  explicit HeadlessDisplay(ScriptReader script) : script_(std::move(script)) {}

  bool Headless() const override { return true; }
  void Present(const Surface&, const RECT&) override {}
  void Wake() override { woken_ = true; }
  std::uint64_t Now() override { return clock_; }
  void SetTitle(const std::string& utf8) override { title_ = utf8; }
  void SetIcon(const IconResource&) override {}
  void Raise() override {}
  void ScreenResized(int, int) override {}

  void WaitForEvents(std::optional<std::uint64_t> deadline) override {
    if (woken_) {
      woken_ = false;
      return;
    }
    for (;;) {
      if (waitUntil_) {
        // What the watched descriptors have to say (a file that changed)
        // comes in before the clock moves, once at each step of the wait.
        if (!servedThisStep_) {
          servedThisStep_ = true;
          if (ServeReadyDescriptors()) return;
        }
        servedThisStep_ = false;
        if (deadline && *deadline <= *waitUntil_) {
          if (*deadline > clock_) clock_ = *deadline;
          return;
        }
        clock_ = *waitUntil_;
        waitUntil_.reset();
      }
      const ScriptInterpreter& interpreter = Interpreter();
      if (interpreter.runPending && interpreter.runPending()) return;
      std::string line;
      if (script_.NextLine(&line)) {
        ScriptStep step;
        if (interpreter.runLine) step = interpreter.runLine(line, script_.LineNumber());
        if (step.kind == ScriptStep::Kind::Wait) {
          waitUntil_ = clock_ + step.waitMs;
          continue;
        }
        if (step.kind == ScriptStep::Kind::Ran) return;
        continue;
      }
      if (script_.AtEnd()) {
        EndOfScript();
        return;
      }
      Sleep();
      if (woken_) {
        woken_ = false;
        return;
      }
    }
  }

  void Feed(std::string_view lines) {
    script_.Feed(lines);
    endStage_ = 0;
  }
  void Advance(std::uint32_t ms) { clock_ += ms; }
  const std::string& Title() const { return title_; }
  void ResetScript() {
    script_ = ScriptReader();
    if (const auto reset = Interpreter().reset) reset();
    waitUntil_.reset();
    endStage_ = 0;
  }

 private:
  void EndOfScript() {
    HWND main = ProgramMainWindow();
    if (endStage_ == 0 && main) {
      endStage_ = 1;
      PostMessageW(main, WM_CLOSE, 0, 0);
      return;
    }
    endStage_ = 1;
    PostQuitMessage(0);
  }

  // Until the script has more or a watched descriptor needs serving.
  void Sleep() {
    std::vector<pollfd> fds;
    int scriptFd = script_.Descriptor();
    if (scriptFd >= 0) fds.push_back(pollfd{scriptFd, POLLIN, 0});
    AppendWatchedDescriptors(&fds);
    if (fds.empty()) return;
    int ready = ::poll(fds.data(), fds.size(), -1);
    if (ready < 0) {
      if (errno != EINTR) script_ = ScriptReader();  // nothing more can be read
      return;
    }
    // A handler that ran may have posted a message or set a timer: the
    // wait returns, so that the loop takes the one and sees the other.
    if (ServeWatchedDescriptors(fds)) woken_ = true;
    script_.ReadAvailable();
  }

  ScriptReader script_;
  std::uint64_t clock_ = 0;
  std::optional<std::uint64_t> waitUntil_;
  bool servedThisStep_ = false;  // this step of the wait served the descriptors
  int endStage_ = 0;
  bool woken_ = false;
  std::string title_;
};

HeadlessDisplay& Headless() {
  auto* display = dynamic_cast<HeadlessDisplay*>(&CurrentDisplay());
  if (!display) {
    std::fprintf(stderr, "nimbrel: the headless test calls need the headless display\n");
    std::abort();
  }
  return *display;
}

void QueueEvent(InputEvent::Kind kind, int x, int y, int button = 0) {
  InputEvent e;
  e.kind = kind;
  e.pt = POINT{x, y};
  e.button = button;
  QueueInput(e);
}

}  // namespace

std::unique_ptr<Display> CreateHeadlessDisplay(const DisplaySettings& settings, std::string* error) {
  ScriptReader script;
  if (!settings.scriptPath.empty()) {
    if (!ScriptReader::FromFile(settings.scriptPath, &script, error)) return nullptr;
  } else if (settings.scriptFromStdin) {
    script = ScriptReader::FromDescriptor(STDIN_FILENO);
  }
  return std::make_unique<HeadlessDisplay>(std::move(script));
}

namespace testing {

void StartHeadless() { Headless(); }

void KeyDown(WORD key, unsigned modifiers, WCHAR ch) {
  InputEvent e;
  e.kind = InputEvent::Kind::KeyDown;
  e.key = key;
  e.modifiers = modifiers;
  e.ch = ch;
  QueueInput(e);
}

void KeyUp(WORD key, unsigned modifiers) {
  InputEvent e;
  e.kind = InputEvent::Kind::KeyUp;
  e.key = key;
  e.modifiers = modifiers;
  QueueInput(e);
}

void PressKey(WORD key, unsigned modifiers) {
  KeyDown(key, modifiers, CharacterOfKey(key, modifiers));
  KeyUp(key, modifiers);
}

void TypeChar(WCHAR ch) {
  InputEvent e;
  e.kind = InputEvent::Kind::Char;
  e.ch = ch;
  QueueInput(e);
}

void MouseDown(int x, int y, int button) { QueueEvent(InputEvent::Kind::ButtonDown, x, y, button); }
void MouseUp(int x, int y, int button) { QueueEvent(InputEvent::Kind::ButtonUp, x, y, button); }
void MouseMove(int x, int y) { QueueEvent(InputEvent::Kind::Move, x, y); }

void Tap(int x, int y) {
  MouseDown(x, y);
  MouseUp(x, y);
}

void Wheel(int x, int y, int delta) {
  InputEvent e;
  e.kind = InputEvent::Kind::Wheel;
  e.pt = POINT{x, y};
  e.wheel = delta;
  QueueInput(e);
}

void CloseRequest() {
  InputEvent e;
  e.kind = InputEvent::Kind::Close;
  QueueInput(e);
}

void ResizeScreenTo(int width, int height) {
  InputEvent e;
  e.kind = InputEvent::Kind::Resize;
  e.width = width;
  e.height = height;
  QueueInput(e);
}

void AdvanceClock(std::uint32_t ms) { Headless().Advance(ms); }
std::uint64_t Clock() { return Headless().Now(); }
void FeedScript(std::string_view lines) { Headless().Feed(lines); }
std::string DisplayTitle() { return Headless().Title(); }

std::uint32_t ScreenPixel(int x, int y) {
  const Surface& screen = ScreenSurface();
  if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) return 0;
  return screen.Row(y)[x];
}

void Reset() {
  Headless().ResetScript();
  std::vector<HWND> tops = TopLevelWindows();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    if (IsWindow(*it)) DestroyWindow(*it);
  }
  ClearMessages();
  ClearInput();
  KillAllTimers();
  TakeMessageBoxes();
  ResizeScreen(240, 320);
  PresentDirty();
}

}  // namespace testing
}  // namespace host
