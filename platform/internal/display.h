// The screen's backends: where the composed screen is shown, where input
// comes from, and what clock the layer runs on.
//
// The window system composes every window's surface into one screen surface
// and asks the Display to show the dirty part of it before the thread
// sleeps; the Display sleeps until input, a watched descriptor, a wake or
// the deadline of the next timer. Two backends implement it, one file each:
// `sdl` (a real window; the only file that includes SDL) and `headless` (no
// window, a virtual clock, input from a script). Input reaches the window
// system through QueueInput as InputEvents in screen coordinates; the window
// system turns them into messages when the program asks for its next message.
//
// Descriptors that other parts of the layer must serve while the thread
// sleeps (the sockets of the instance service) are registered here; every
// backend polls them in its wait. There are no threads: a descriptor's
// handler runs inside the wait, on the program's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/internal/surface.h"
#include "platform/resource.h"
#include "platform/win_types.h"

struct pollfd;

namespace host {

// Modifier keys held with a key or button.
constexpr unsigned kModControl = 0x1;
constexpr unsigned kModShift = 0x2;
constexpr unsigned kModAlt = 0x4;

// One input event from a display.
struct InputEvent {
  enum class Kind {
    KeyDown,     // key: virtual key; ch: the character it types, or 0
    KeyUp,       // key: virtual key
    Char,        // ch: a character typed (text input without a key of its own)
    ButtonDown,  // button at pt
    ButtonUp,    // button at pt
    Move,        // pointer moved to pt
    Wheel,       // wheel turned by wheel at pt
    Close,       // the user closed the display window
    Resize,      // the screen is now width x height
    Drop,        // files dropped at pt (the pointer's place as the display knows it)
  };
  Kind kind = Kind::KeyDown;
  WORD key = 0;             // virtual key of window.h
  WCHAR ch = 0;             // UTF-16 unit
  bool repeat = false;      // KeyDown: auto-repeat of a held key
  unsigned modifiers = 0;   // kMod* held
  int button = 0;           // 0 left (the stylus), 1 right
  POINT pt{};               // screen coordinates
  int wheel = 0;            // signed distance, 120 a notch
  int width = 0;            // Resize
  int height = 0;           // Resize
  HWND target = nullptr;    // KeyDown/KeyUp/Char: sent to this window instead of the focus
  std::vector<std::string> files;  // Drop: the names, as the file system's bytes
};

class Display {
 public:
  virtual ~Display() = default;

  virtual bool Headless() const = 0;
  // Shows the rectangle dirty (screen coordinates) of the composed screen.
  virtual void Present(const Surface& screen, const RECT& dirty) = 0;
  // Sleeps until there is input, a watched descriptor was served, Wake()
  // was called, or the clock reaches deadline (NowMs time; none: no limit).
  // Input found is handed to QueueInput before it returns. The headless
  // display runs its next script command here instead.
  virtual void WaitForEvents(std::optional<std::uint64_t> deadline) = 0;
  // Makes a wait in progress return (for handlers that run inside it).
  virtual void Wake() = 0;
  // Milliseconds since the display started: real for sdl, virtual for headless.
  virtual std::uint64_t Now() = 0;
  virtual void SetTitle(const std::string& utf8) = 0;
  virtual void SetIcon(const IconResource& icon) = 0;
  // Brings the display window in front of the other windows of the desktop.
  virtual void Raise() = 0;
  // The screen surface has a new size (the display may need new buffers).
  virtual void ScreenResized(int width, int height) = 0;
  // The window system stops (at the end of main): what the display keeps
  // for the next start is written now, while the rest of the host is there.
  virtual void Stop() {}
  // The clipboard's text (UTF-8), taken over. This base keeps it in memory
  // (the headless display); the SDL display hands it to the desktop.
  virtual bool SetClipboardText(std::string utf8) {
    clipboard_ = std::move(utf8);
    return true;
  }
  virtual std::string ClipboardText() { return clipboard_; }
  // The primary selection (UTF-8), the same way.
  virtual bool SetPrimaryText(const std::string& utf8) {
    primary_ = utf8;
    return true;
  }
  virtual std::string PrimaryText() { return primary_; }

 private:
  std::string clipboard_;
  std::string primary_;
};

// The largest screen side and the largest scale the settings take.
inline constexpr int kMaxScreenSide = 8192;
inline constexpr int kMaxScale = 16;

// Host settings, read from the environment by main().
struct DisplaySettings {
  bool headless = false;     // NIMBREL_DISPLAY: "sdl" (default) or "headless"
  int width = 240;           // NIMBREL_SCREEN=WxH
  int height = 320;
  int scale = 2;             // NIMBREL_SCALE (sdl)
  // sdl: NIMBREL_SCALE is unset, so the scale follows the display's
  // resolution (1 at 96 dpi, 2 on a HiDPI screen); scale is then replaced.
  bool scaleFromDisplay = false;
  std::string scriptPath;    // NIMBREL_SCRIPT (headless); empty: standard input
  bool scriptFromStdin = true;
  bool instances = true;     // publish and find other copies
  // sdl: the window takes the size it was last given (a host value in the
  // registry) and keeps a new one for the next start; set when
  // NIMBREL_SCREEN does not name the size.
  bool rememberWindowSize = false;
};

// Reads the NIMBREL_* variables through getenv. False, with a message for
// the user, when one of them is malformed.
bool ReadDisplaySettings(const std::function<const char*(const char*)>& getenv, DisplaySettings* settings,
                         std::string* error);

// Starts the window system on the display the settings name. False, with a
// message, when the display cannot start (no X server, unreadable script).
bool StartWindowSystem(const DisplaySettings& settings, std::string* error);
// Starts the window system lazily for programs that call it without main()
// (unit tests): a headless 240 x 320 screen, no script, no instances.
void EnsureWindowSystem();
bool WindowSystemStarted();
// Removes this copy's instance sockets; called at the end of main().
void StopWindowSystem();

Display& CurrentDisplay();
bool DisplayIsHeadless();

// Creates the backends (display_sdl.cpp, display_headless.cpp).
// The SDL display may show another screen size than settings asks for (a
// remembered window size): it writes the size it shows into *settings.
std::unique_ptr<Display> CreateSdlDisplay(DisplaySettings* settings, std::string* error);
std::unique_ptr<Display> CreateHeadlessDisplay(const DisplaySettings& settings, std::string* error);

// A display event for the window system (input.cpp).
void QueueInput(const InputEvent& event);

// The screen changes size: the screen surface, the windows that keep a
// screen role, WM_SIZE (paint.cpp / window.cpp).
void ResizeScreen(int width, int height);

// Descriptors served inside every wait.
void WatchDescriptor(int fd, std::function<void()> onReadable);
void UnwatchDescriptor(int fd);
// Appends a pollfd (POLLIN) for each watched descriptor.
void AppendWatchedDescriptors(std::vector<pollfd>* fds);
// Runs the handlers of the watched descriptors that poll found ready; true
// when at least one ran.
bool ServeWatchedDescriptors(const std::vector<pollfd>& fds);
// Serves the watched descriptors that are readable now, without waiting;
// true when a handler ran.
bool ServeReadyDescriptors();

// Message boxes shown, kept for the headless display's dump.
struct ShownMessageBox {
  std::string caption;  // UTF-8
  std::string text;     // UTF-8
};
// A message box was shown (called by the message box of the controls). On
// the headless display it is also written to standard error as
// "CAPTION: TEXT".
void RecordMessageBox(const std::string& caption, const std::string& text);
// The boxes shown since the last call.
std::vector<ShownMessageBox> TakeMessageBoxes();

// Another copy asked this one to come forward (instances.cpp): raises the
// program's main window and the display window.
void RaiseOnRequest();
// Another copy sent WM_COPYDATA (instances.cpp): the program's main window
// is sent it; while a modal window is up it is held instead.
void CopyDataOnRequest(ULONG_PTR kind, const std::string& bytes);
// Sends the held WM_COPYDATA, in the order it came (wParam kCopyDataHeld),
// when no modal window is up; GetMessageW calls it before it takes a
// message, so the program gets it in its own loop, after the handler that
// ran the modal window has returned.
void DeliverHeldCopyData();
// How many times another copy raised this one.
int ForegroundRequests();

}  // namespace host
