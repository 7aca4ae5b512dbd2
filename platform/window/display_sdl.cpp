// The SDL display: the screen in a real window, keyboard, mouse and wheel.
//
// This is the only file of the program that includes SDL. The screen is
// drawn into the window's own surface (SDL_GetWindowSurface): on X11 that is
// an image in memory shared with the server, so neither a renderer nor any
// GL library is ever loaded (a GL renderer maps Mesa and LLVM, tens of
// megabytes, to show a 240 x 320 picture). Each present scales the dirty
// rectangle up by the integer scale, nearest-neighbour, into the surface and
// sends just that rectangle. Resizing the window resizes the screen to the
// window's size divided by the scale; the window system then lays the
// screen's windows out again and presents all of it. The window stays
// hidden until the first present, which the window system makes once the
// first paint is done, so it never shows an empty frame.
//
// SDL is not linked into the program: the display loads libSDL2 with dlopen
// when it starts and calls it through a table of function pointers (SDL's
// headers still give the types, constants and signatures). Linking it would
// make the dynamic loader map SDL and everything SDL links (X11, Wayland,
// sound servers, codecs, ...) at every start of the program, including the
// headless runs and --version, which never show a window, and that mapping
// was most of the program's start-up time. A library that cannot be loaded,
// or that lacks one of the calls, fails the start with the loader's reason,
// as any other display that cannot start. Once loaded, SDL stays loaded for
// the life of the process, so the display's destructor at exit can still
// call it. Only SDL's video (and with it its events) is started; nothing
// starts audio. Only the video drivers that show a window to a user count
// (x11, wayland): where SDL reaches neither an X server nor a Wayland
// compositor the start fails, rather than run on a driver that draws
// nowhere.
//
// Idle costs nothing: on X11 the wait polls the X connection's descriptor
// together with the layer's watched descriptors (the instance sockets, the
// termination requests), with the next timer as the only timeout, and pumps
// SDL's events when the descriptor is readable. The X queue is always
// drained by SDL_PumpEvents right before the poll, so no event can sit
// unseen in Xlib's buffer while the thread sleeps. The descriptor comes from
// Xlib's XConnectionNumber, looked up in libX11 (which SDL's X11 driver has
// loaded by then). Without an X connection (Wayland, or no libX11 to ask)
// the wait falls back to SDL_WaitEventTimeout, waking at least every 250 ms
// to serve the watched descriptors.
//
// SIGTERM, SIGINT and SIGHUP are the window system's (display.cpp; SDL is
// told to leave signals alone, so that no signal waits for an SDL that can
// no longer be called): each one is a close request to the program's main
// window, by way of a pipe that the wait watches.
//
// The display can go away under the program: the X server ends (killed, or
// the session is over), or another program destroys the window. Xlib's own
// answer to a broken connection is to print a line and call exit() from
// inside whatever SDL call noticed it, and the exit then runs the display's
// destructor, whose SDL calls wait for replies that never come. So the
// display installs its own Xlib handlers: a broken connection jumps back out
// of the SDL call it happened in (every SDL call that can talk to the server
// is made through Guarded; the frames between the jump and its target are
// SDL's and Xlib's C code and lambdas that own nothing), a protocol error
// about the window, or the window's DestroyNotify, marks the window gone,
// and other protocol errors are ignored instead of ending the process. From
// then on SDL is never called again, not even at exit. The program is asked
// to end the normal way: the next wait hands it a close request (WM_CLOSE
// to its main window, so its closing work still runs); a wait after that,
// or the program's end, ends the process with kExitDisplayLost, since the
// program did not choose to end.
//
// The scale follows the display unless NIMBREL_SCALE names it: the
// resolution the display is drawn for (on X11 the desktop's Xft.dpi where
// it sets one, else SDL's resolution of the first display, else the X
// screen's), to the nearest multiple of 96 dpi: 1 on a common screen, 2 on
// a HiDPI one (DisplayDpi).
//
// The window remembers its size: unless NIMBREL_SCREEN names the screen, the
// window starts at the size it had when the last run ended, kept as a host
// value in the registry (HKEY_CURRENT_USER\Host\Window: Width and Height,
// REG_DWORD, in the window's pixels), and the screen is that size divided by
// the scale. With no size kept, the first window is a desktop's page: 60% of
// the usable height, four fifths of that wide (FirstWindowSize). A stored size is used only when it is a pair of whole DWORDs
// and at least kMinWindowSide screen pixels (scaled) each way; one larger
// than the desktop's usable area is cut to it. A run whose window was
// resized writes the size when the window system stops; a run whose window
// was never resized writes nothing.
//
// Keys become the platform's virtual keys; typed text arrives separately as
// characters (SDL_TEXTINPUT), so a key-down from this display carries no
// character of its own and TranslateMessage adds none. Text typed with the
// left Alt held is dropped: that key is a system key for the menu bar.
#include "platform/window/display_sdl.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/internal/display.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/window.h"

namespace host {
namespace {

constexpr int kFallbackWakeMs = 250;
constexpr char kSdlLibrary[] = "libSDL2-2.0.so.0";
constexpr char kX11Library[] = "libX11.so.6";
// The exit code of a run whose display went away under it (the X server
// ended, or the window was destroyed from outside).
constexpr int kExitDisplayLost = 4;
// The video drivers that show a window to a user, in SDL's order of
// preference; SDL's others (offscreen, dummy, the console's KMS) are not a
// display for this program. SDL_VIDEODRIVER in the environment still wins
// over this list, but only these are accepted.
constexpr char kVideoDriverList[] = "x11,wayland";
constexpr const char* kRealVideoDrivers[] = {"x11", "wayland"};
// Starts of the video tried when the X server refuses the connection, and
// the wait before the first retry (doubled for each one after it).
constexpr int kDisplayAttempts = 5;
constexpr useconds_t kFirstRetryDelayUs = 25 * 1000;
// Where the window's size is kept, and the smallest screen side (before
// scaling) a remembered size may give.
constexpr char16_t kWindowSizeKey[] = u"Host\\Window";
constexpr int kMinWindowSide = 120;
// The resolution of a screen at scale 1.
constexpr float kBaseDpi = 96.0f;

// Every SDL call the display makes; each one becomes a member of SdlCalls
// of the same name and type, looked up by that name.
#define NIMBREL_SDL_CALLS(X)                                                                               \
  X(SDL_ConvertPixels) X(SDL_CreateRGBSurfaceWithFormatFrom) X(SDL_CreateWindow) X(SDL_DestroyWindow)      \
  X(SDL_EventState) X(SDL_FillRect) X(SDL_FreeSurface) X(SDL_GetCurrentVideoDriver) X(SDL_GetError)        \
  X(SDL_GetClipboardText) X(SDL_GetDisplayDPI) X(SDL_GetDisplayUsableBounds) X(SDL_SetClipboardText)       \
  X(SDL_GetModState) X(SDL_GetMouseState) X(SDL_GetTicks64) X(SDL_GetWindowFlags) X(SDL_GetWindowSurface)  \
  X(SDL_GetWindowWMInfo) X(SDL_Init) X(SDL_PeepEvents) X(SDL_PumpEvents) X(SDL_Quit) X(SDL_RaiseWindow)    \
  X(SDL_RestoreWindow) X(SDL_SetHint) X(SDL_SetWindowIcon) X(SDL_SetWindowTitle) X(SDL_ShowWindow)         \
  X(SDL_StartTextInput) X(SDL_UpdateWindowSurface) X(SDL_UpdateWindowSurfaceRects) X(SDL_WaitEventTimeout) \
  X(SDL_free)

struct SdlCalls {
#define NIMBREL_SDL_MEMBER(name) decltype(&::name) name = nullptr;
  NIMBREL_SDL_CALLS(NIMBREL_SDL_MEMBER)
#undef NIMBREL_SDL_MEMBER
  // Calls of later SDL versions, null when the library has none: the
  // primary selection (2.26).
  decltype(&::SDL_SetPrimarySelectionText) SDL_SetPrimarySelectionText = nullptr;
};

std::string& SdlLibraryName() {
  static std::string name = kSdlLibrary;
  return name;
}

// Looks name up in library into *slot; false, with the loader's reason, when
// the library lacks it.
template <typename Function>
bool Bind(void* library, const char* name, Function* slot, std::string* error) {
  ::dlerror();
  void* address = ::dlsym(library, name);
  if (!address) {
    const char* reason = ::dlerror();
    *error = reason ? reason : std::string("no ") + name;
    return false;
  }
  *slot = reinterpret_cast<Function>(address);
  return true;
}

// The SDL calls, loaded on the first call; null, with a message for the
// user, when the library cannot be loaded or lacks a call (a later call
// tries again).
const SdlCalls* LoadSdl(std::string* error) {
  static SdlCalls calls;
  static bool loaded = false;
  if (loaded) return &calls;
  const std::string& name = SdlLibraryName();
  std::string reason;
  void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* text = ::dlerror();
    reason = text ? text : "not found";
  } else {
    SdlCalls found;
#define NIMBREL_SDL_BIND(name) &&Bind(library, #name, &found.name, &reason)
    bool complete = true NIMBREL_SDL_CALLS(NIMBREL_SDL_BIND);
#undef NIMBREL_SDL_BIND
    if (complete) {
      std::string ignored;
      Bind(library, "SDL_SetPrimarySelectionText", &found.SDL_SetPrimarySelectionText, &ignored);
      calls = found;
      loaded = true;
      return &calls;
    }
    ::dlclose(library);
  }
  *error = "cannot load the SDL library \"" + name + "\": " + reason;
  return nullptr;
}

#undef NIMBREL_SDL_CALLS

// The Xlib calls of the display, from the libX11 that SDL's X11 driver
// uses; null when libX11 cannot be asked.
struct XlibCalls {
  decltype(&::XConnectionNumber) XConnectionNumber = nullptr;
  decltype(&::XSetErrorHandler) XSetErrorHandler = nullptr;
  decltype(&::XSetIOErrorHandler) XSetIOErrorHandler = nullptr;
  decltype(&::XInternAtom) XInternAtom = nullptr;
  decltype(&::XChangeProperty) XChangeProperty = nullptr;
  decltype(&::XFlush) XFlush = nullptr;
  // For the display's resolution, on a connection of its own.
  decltype(&::XOpenDisplay) XOpenDisplay = nullptr;
  decltype(&::XCloseDisplay) XCloseDisplay = nullptr;
  decltype(&::XResourceManagerString) XResourceManagerString = nullptr;
  decltype(&::XDefaultScreen) XDefaultScreen = nullptr;
  decltype(&::XDisplayWidth) XDisplayWidth = nullptr;
  decltype(&::XDisplayWidthMM) XDisplayWidthMM = nullptr;
};

const XlibCalls* LoadXlib() {
  static const XlibCalls* loaded = []() -> const XlibCalls* {
    static XlibCalls calls;
    void* library = ::dlopen(kX11Library, RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    std::string reason;
    if (!Bind(library, "XConnectionNumber", &calls.XConnectionNumber, &reason) ||
        !Bind(library, "XSetErrorHandler", &calls.XSetErrorHandler, &reason) ||
        !Bind(library, "XSetIOErrorHandler", &calls.XSetIOErrorHandler, &reason) ||
        !Bind(library, "XInternAtom", &calls.XInternAtom, &reason) ||
        !Bind(library, "XChangeProperty", &calls.XChangeProperty, &reason) ||
        !Bind(library, "XFlush", &calls.XFlush, &reason) ||
        !Bind(library, "XOpenDisplay", &calls.XOpenDisplay, &reason) ||
        !Bind(library, "XCloseDisplay", &calls.XCloseDisplay, &reason) ||
        !Bind(library, "XResourceManagerString", &calls.XResourceManagerString, &reason) ||
        !Bind(library, "XDefaultScreen", &calls.XDefaultScreen, &reason) ||
        !Bind(library, "XDisplayWidth", &calls.XDisplayWidth, &reason) ||
        !Bind(library, "XDisplayWidthMM", &calls.XDisplayWidthMM, &reason)) {
      ::dlclose(library);
      return nullptr;
    }
    return &calls;
  }();
  return loaded;
}

// The value of Xft.dpi in the X resources text (lines of "name: value"),
// the resolution the desktop asks its programs to draw at; 0 when it is
// not set or not a positive number.
float XftDpi(const char* resources) {
  if (!resources) return 0;
  constexpr std::string_view kName = "Xft.dpi:";
  std::string_view text(resources);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.substr(0, kName.size()) != kName) continue;
    const std::string value(line.substr(kName.size()));
    const float dpi = std::strtof(value.c_str(), nullptr);
    return dpi > 0 ? dpi : 0;
  }
  return 0;
}

// The X display's resolution: Xft.dpi when the desktop sets it, else the
// default screen's width over its size in millimetres; 0 when the server
// cannot be reached. A connection of its own, for the moment it takes: the
// window's is not there before the window is made.
float XResolution(const XlibCalls& x, float* fromScreen) {
  *fromScreen = 0;
  ::Display* display = x.XOpenDisplay(nullptr);
  if (!display) return 0;
  const float xft = XftDpi(x.XResourceManagerString(display));
  const int screen = x.XDefaultScreen(display);
  const int millimetres = x.XDisplayWidthMM(display, screen);
  if (millimetres > 0) *fromScreen = static_cast<float>(x.XDisplayWidth(display, screen)) * 25.4f / millimetres;
  x.XCloseDisplay(display);
  return xft;
}

// What Xlib's handlers found, and where a broken connection jumps to. Xlib
// calls its handlers with no context of ours, so this is file state; there
// is one display and one thread.
struct XlibWatch {
  std::jmp_buf* escape = nullptr;  // inside a Guarded call: where to go
  bool connectionBroken = false;
  unsigned long window = 0;        // the display window's X id
  bool windowDestroyed = false;
};

XlibWatch& Watch() {
  static XlibWatch watch;
  return watch;
}

// The end of a run whose display has gone: what the end of main() and the
// exit handlers would do that still matters (this copy's instance sockets,
// the buffered output), then the process ends without its static
// destructors, the display's among them.
[[noreturn]] void EndForLostDisplay() {
  StopWindowSystem();
  std::fflush(nullptr);
  std::_Exit(kExitDisplayLost);
}

// Xlib calls this when the connection is gone; it must not return (Xlib
// would exit). Outside a Guarded call there is nowhere safe to go back to,
// so the process ends here.
int OnConnectionBroken(::Display*) {
  XlibWatch& w = Watch();
  w.connectionBroken = true;
  if (w.escape) std::longjmp(*w.escape, 1);
  std::fputs("nimbrel: the connection to the display was lost\n", stderr);
  EndForLostDisplay();
}

// Protocol errors arrive here instead of ending the process. One about the
// display window means another program destroyed it; SDL copes with its
// other requests that fail.
int OnProtocolError(::Display*, XErrorEvent* error) {
  XlibWatch& w = Watch();
  if (w.window && error->resourceid == w.window &&
      (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    w.windowDestroyed = true;
  }
  return 0;
}

void QueueClose() {
  InputEvent e;
  e.kind = InputEvent::Kind::Close;
  QueueInput(e);
}

// "DISPLAY is ":0", WAYLAND_DISPLAY is not set", for the message of a start
// that found no display.
std::string DisplayVariables() {
  std::string text;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (!text.empty()) text += ", ";
    const char* value = std::getenv(name);
    text += std::string(name) + (value ? std::string(" is \"") + value + "\"" : std::string(" is not set"));
  }
  return text;
}

WORD VirtualKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<WORD>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<WORD>('0' + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<WORD>(VK_F1 + (key - SDLK_F1));
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_TAB: return VK_TAB;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    default: return 0;
  }
}

unsigned Modifiers(Uint16 mod) {
  unsigned m = 0;
  if (mod & KMOD_CTRL) m |= kModControl;
  if (mod & KMOD_SHIFT) m |= kModShift;
  if (mod & KMOD_ALT) m |= kModAlt;
  return m;
}

class SdlDisplay final : public Display {
 public:
  explicit SdlDisplay(const SdlCalls& sdl) : sdl_(sdl) {}

  ~SdlDisplay() override {
    if (lost_) return;
    ending_ = true;  // a connection broken now only skips the rest
    Guarded([this] {
      if (window_) sdl_.SDL_DestroyWindow(window_);
      sdl_.SDL_Quit();
    });
  }

  bool Start(DisplaySettings* shown, std::string* error) {
    const DisplaySettings& settings = *shown;
    scale_ = settings.scale;
    width_ = settings.width;
    height_ = settings.height;
    rememberSize_ = settings.rememberWindowSize;
    // (SDL_Quit clears the hints: they are set before every start.)
    auto setHints = [this](bool retry) {
      sdl_.SDL_SetHint(SDL_HINT_VIDEODRIVER, retry ? "x11" : kVideoDriverList);
      // The window surface as the server's own image, never a texture of a
      // GL renderer.
      sdl_.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      sdl_.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
      sdl_.SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    };
    // An X server that is busy refuses new connections for a moment (its
    // queue of them is full, and connect says "try again"): a failed start
    // with an X display named tries X again a few times.
    for (int attempt = 0; setHints(attempt > 0), sdl_.SDL_Init(SDL_INIT_VIDEO) != 0; ++attempt) {
      const char* x = std::getenv("DISPLAY");
      if (!x || !*x || attempt == kDisplayAttempts - 1) {
        *error = std::string("cannot open the display: no X server or Wayland compositor answered (") +
                 DisplayVariables() + "; SDL: " + sdl_.SDL_GetError() + ")";
        return false;
      }
      sdl_.SDL_Quit();
      ::usleep(kFirstRetryDelayUs << attempt);
    }
    const char* driver = sdl_.SDL_GetCurrentVideoDriver();
    if (!driver || std::none_of(std::begin(kRealVideoDrivers), std::end(kRealVideoDrivers),
                                [driver](const char* real) { return std::strcmp(driver, real) == 0; })) {
      *error = std::string("cannot open the display: SDL's video driver \"") + (driver ? driver : "") +
               "\" shows no window (" + DisplayVariables() + ")";
      sdl_.SDL_Quit();
      return false;
    }
    bool x11 = std::strcmp(driver, "x11") == 0;
    const XlibCalls* xlib = x11 ? LoadXlib() : nullptr;
    if (xlib) {
      xlib->XSetIOErrorHandler(&OnConnectionBroken);
      xlib->XSetErrorHandler(&OnProtocolError);
    }
    if (settings.scaleFromDisplay) scale_ = shown->scale = ScaleForDpi(DisplayDpi(xlib), kMaxScale);
    int windowWidth = width_ * scale_;
    int windowHeight = height_ * scale_;
    if (rememberSize_) {
      if (!RememberedSize(&windowWidth, &windowHeight)) {
        const SDL_Rect usable = UsableBounds();
        FirstWindowSize(usable.w, usable.h, kMinWindowSide * scale_, &windowWidth, &windowHeight);
      }
      width_ = shown->width = std::max(1, windowWidth / scale_);
      height_ = shown->height = std::max(1, windowHeight / scale_);
    }
    window_ = sdl_.SDL_CreateWindow("Nimbrel", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, windowWidth,
                                    windowHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!window_) {
      *error = std::string("cannot create the window: ") + sdl_.SDL_GetError();
      return false;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (xlib && sdl_.SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
      xConnection_ = xlib->XConnectionNumber(info.info.x11.display);
      xlib_ = xlib;
      xDisplay_ = info.info.x11.display;
      Watch().window = info.info.x11.window;
      // The raw X events, for the window's DestroyNotify.
      sdl_.SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    sdl_.SDL_StartTextInput();
    return true;
  }

  bool Headless() const override { return false; }

  void Stop() override {
    if (!rememberSize_ || !resized_) return;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kWindowSizeKey, 0, nullptr, REG_OPTION_NON_VOLATILE, 0, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return;
    }
    for (const auto& [name, value] : {std::pair{u"Width", resizedWidth_}, std::pair{u"Height", resizedHeight_}}) {
      const DWORD v = static_cast<DWORD>(value);
      RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    }
    RegCloseKey(key);
  }

  void Present(const Surface& screen, const RECT& dirty) override {
    if (lost_ || screen.width != width_ || screen.height != height_) return;
    screen_ = &screen;
    RECT r{std::max<LONG>(dirty.left, 0), std::max<LONG>(dirty.top, 0), std::min<LONG>(dirty.right, screen.width),
           std::min<LONG>(dirty.bottom, screen.height)};
    if (r.right <= r.left || r.bottom <= r.top) return;
    SDL_Surface* target = nullptr;
    if (!Guarded([&] { target = sdl_.SDL_GetWindowSurface(window_); }) || !target) return;
    // A new surface (the first, or one made after the window changed size)
    // holds nothing yet: all of the screen goes into it, and what lies
    // beyond the scaled screen is black.
    bool whole = !shown_ || surfaceStale_ || target != surface_;
    if (whole) {
      r = RECT{0, 0, screen.width, screen.height};
      sdl_.SDL_FillRect(target, nullptr, 0);
    }
    surface_ = target;
    surfaceStale_ = false;
    SDL_Rect area = CopyScaled(screen, r, target);
    if (!shown_) {
      shown_ = true;
      Guarded([this] {
        sdl_.SDL_ShowWindow(window_);
        sdl_.SDL_UpdateWindowSurface(window_);
      });
    } else if (whole) {
      Guarded([this] { sdl_.SDL_UpdateWindowSurface(window_); });
    } else if (area.w > 0 && area.h > 0) {
      Guarded([&] { sdl_.SDL_UpdateWindowSurfaceRects(window_, &area, 1); });
    }
  }

  void WaitForEvents(std::optional<std::uint64_t> deadline) override {
    if (lost_) {
      // The close request went out and the program still waits: it is
      // not going to end by itself.
      if (lossHandedOver_) EndForLostDisplay();
      lossHandedOver_ = true;
      return;
    }
    if (surfaceStale_ && shown_ && screen_) Present(*screen_, RECT{0, 0, screen_->width, screen_->height});
    if (woken_) {
      woken_ = false;
      return;
    }
    if (PumpEvents()) return;
    for (;;) {
      int timeout = -1;
      if (deadline) {
        std::uint64_t now = Now();
        if (*deadline <= now) return;
        timeout = static_cast<int>(std::min<std::uint64_t>(*deadline - now, 1u << 30));
      }
      std::vector<pollfd> fds;
      if (xConnection_ >= 0) fds.push_back(pollfd{xConnection_, POLLIN, 0});
      AppendWatchedDescriptors(&fds);
      bool served = false;
      if (xConnection_ >= 0) {
        if (::poll(fds.data(), fds.size(), timeout) > 0) served = ServeWatchedDescriptors(fds);
      } else {
        int wait = timeout < 0 ? kFallbackWakeMs : std::min(timeout, kFallbackWakeMs);
        Guarded([&] { sdl_.SDL_WaitEventTimeout(nullptr, wait); });
        if (!fds.empty() && ::poll(fds.data(), fds.size(), 0) > 0) served = ServeWatchedDescriptors(fds);
      }
      if (PumpEvents() || served || woken_) {
        woken_ = false;
        return;
      }
    }
  }

  void Wake() override { woken_ = true; }

  std::uint64_t Now() override { return sdl_.SDL_GetTicks64(); }

  void SetTitle(const std::string& utf8) override {
    if (utf8 == title_) return;
    title_ = utf8;
    Guarded([this] {
      sdl_.SDL_SetWindowTitle(window_, title_.c_str());
      if (xDisplay_) SetX11Title();
    });
  }

  // SDL's X11 driver converts the title through the process's locale: in a
  // locale that is not UTF-8 (the C locale of a program that never calls
  // setlocale) it leaves _NET_WM_NAME as it was and writes the UTF-8 bytes
  // into WM_NAME typed as Latin-1. So the title is written here as UTF-8
  // whatever the locale: _NET_WM_NAME always, WM_NAME when it holds more
  // than ASCII (ASCII is the same in SDL's STRING).
  void SetX11Title() {
    auto* display = static_cast<::Display*>(xDisplay_);
    const Atom utf8String = xlib_->XInternAtom(display, "UTF8_STRING", False);
    const auto* bytes = reinterpret_cast<const unsigned char*>(title_.data());
    const int length = static_cast<int>(title_.size());
    xlib_->XChangeProperty(display, Watch().window, xlib_->XInternAtom(display, "_NET_WM_NAME", False), utf8String,
                           8, PropModeReplace, bytes, length);
    if (std::any_of(title_.begin(), title_.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      xlib_->XChangeProperty(display, Watch().window, XA_WM_NAME, utf8String, 8, PropModeReplace, bytes, length);
    }
    xlib_->XFlush(display);
  }

  void SetIcon(const IconResource& icon) override {
    if (lost_) return;
    SDL_Surface* surface = sdl_.SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(icon.pixels.data()),
                                                                   icon.width, icon.height, 32, icon.width * 4,
                                                                   SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    Guarded([&] { sdl_.SDL_SetWindowIcon(window_, surface); });
    sdl_.SDL_FreeSurface(surface);
  }

  void Raise() override {
    Guarded([this] {
      if (sdl_.SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) sdl_.SDL_RestoreWindow(window_);
      sdl_.SDL_RaiseWindow(window_);
    });
  }

  // SDL takes a C string: the text ends at its first zero byte, if any.
  bool SetClipboardText(std::string utf8) override {
    int result = -1;
    if (!Guarded([&] { result = sdl_.SDL_SetClipboardText(utf8.c_str()); })) return false;
    return result == 0;
  }

  bool SetPrimaryText(const std::string& utf8) override {
    if (sdl_.SDL_SetPrimarySelectionText == nullptr) return false;
    int result = -1;
    if (!Guarded([&] { result = sdl_.SDL_SetPrimarySelectionText(utf8.c_str()); })) return false;
    return result == 0;
  }

  std::string ClipboardText() override {
    std::string text;
    Guarded([&] {
      if (char* held = sdl_.SDL_GetClipboardText()) {
        text = held;
        sdl_.SDL_free(held);
      }
    });
    return text;
  }

  void ScreenResized(int width, int height) override {
    width_ = width;
    height_ = height;
  }

 private:
  // Runs call, which makes SDL calls that may talk to the display server.
  // When the connection breaks inside it, Xlib's handler jumps back here;
  // when it is gone, or the window is, the display is marked lost and SDL is
  // not called again. False once the display is lost. call must own nothing
  // that needs destroying: a jump out of it skips its destructors.
  template <typename Call>
  bool Guarded(const Call& call) {
    if (lost_) return false;
    XlibWatch& w = Watch();
    std::jmp_buf* const outer = w.escape;
    std::jmp_buf here;
    w.escape = &here;
    if (setjmp(here) == 0) call();
    w.escape = outer;
    if (w.connectionBroken) {
      MarkLost("the connection to the display was lost");
    } else if (w.windowDestroyed) {
      MarkLost("the window was destroyed by another program");
    }
    return !lost_;
  }

  // The display is gone: a close request to the program, and the exit code
  // of a lost display however the program then ends.
  void MarkLost(const char* why) {
    if (lost_) return;
    lost_ = true;
    if (ending_) return;
    std::fprintf(stderr, "nimbrel: %s\n", why);
    std::fflush(stderr);
    // Registered last, so it runs first when the program's end calls exit().
    std::atexit([] { EndForLostDisplay(); });
    QueueClose();
  }

  // Copies the screen's rectangle r, scaled up, into target; returns the
  // area of target it covers.
  SDL_Rect CopyScaled(const Surface& screen, const RECT& r, SDL_Surface* target) {
    const int s = scale_;
    const int x0 = static_cast<int>(r.left) * s;
    const int y0 = static_cast<int>(r.top) * s;
    const int columns = std::min(static_cast<int>(r.right) * s, target->w) - x0;
    const int rows = std::min(static_cast<int>(r.bottom) * s, target->h) - y0;
    if (columns <= 0 || rows <= 0) return SDL_Rect{0, 0, 0, 0};
    const Uint32 format = target->format->format;
    const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
    const std::uint32_t opaque = format == SDL_PIXELFORMAT_ARGB8888 ? 0xFF000000u : 0;
    const int bytesPerPixel = target->format->BytesPerPixel;
    auto* pixels = static_cast<std::uint8_t*>(target->pixels);
    if (!direct) row_.resize(static_cast<std::size_t>(columns));
    for (int dy = 0; dy < rows; dy += s) {
      std::uint8_t* line = pixels + static_cast<std::size_t>(y0 + dy) * target->pitch +
                           static_cast<std::size_t>(x0) * bytesPerPixel;
      std::uint32_t* out = direct ? reinterpret_cast<std::uint32_t*>(line) : row_.data();
      const std::uint32_t* in = screen.Row(r.top + dy / s) + r.left;
      for (int dx = 0; dx < columns; ++dx) out[dx] = in[dx / s] | opaque;
      if (!direct) {
        sdl_.SDL_ConvertPixels(columns, 1, SDL_PIXELFORMAT_RGB888, row_.data(), columns * 4, format, line,
                               target->pitch);
      }
      for (int k = 1; k < s && dy + k < rows; ++k) {
        std::memcpy(line + static_cast<std::size_t>(k) * target->pitch, line,
                    static_cast<std::size_t>(columns) * bytesPerPixel);
      }
    }
    return SDL_Rect{x0, y0, columns, rows};
  }

  POINT ScreenPoint(int x, int y) const { return POINT{x / scale_, y / scale_}; }

  void QueueKey(const SDL_KeyboardEvent& key, bool down) {
    WORD vk = VirtualKey(key.keysym.sym);
    if (!vk) return;
    InputEvent e;
    e.kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
    e.key = vk;
    e.repeat = key.repeat != 0;
    e.modifiers = Modifiers(key.keysym.mod);
    QueueInput(e);
  }

  void QueueMouse(InputEvent::Kind kind, int x, int y, int button) {
    InputEvent e;
    e.kind = kind;
    e.pt = ScreenPoint(x, y);
    e.button = button;
    e.modifiers = Modifiers(static_cast<Uint16>(sdl_.SDL_GetModState()));
    QueueInput(e);
  }

  // Hands every pending SDL event over; true when there was any, or when
  // the display was found gone (the close request is then queued).
  bool PumpEvents() {
    if (!Guarded([this] { sdl_.SDL_PumpEvents(); })) return HandOverLoss();
    bool any = false;
    SDL_Event ev;
    while (sdl_.SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      any = true;
      Translate(ev);
    }
    if (Watch().windowDestroyed) MarkLost("the window was destroyed by another program");
    if (lost_) return HandOverLoss();
    return any;
  }

  // The wait returns with the close request of a lost display.
  bool HandOverLoss() {
    lossHandedOver_ = true;
    return true;
  }

  void Translate(const SDL_Event& ev) {
    switch (ev.type) {
      case SDL_QUIT: {
        InputEvent e;
        e.kind = InputEvent::Kind::Close;
        QueueInput(e);
        break;
      }
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
          InputEvent e;
          e.kind = InputEvent::Kind::Close;
          QueueInput(e);
        } else if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          surfaceStale_ = true;
          resized_ = true;
          resizedWidth_ = ev.window.data1;
          resizedHeight_ = ev.window.data2;
          InputEvent e;
          e.kind = InputEvent::Kind::Resize;
          e.width = std::max(1, ev.window.data1 / scale_);
          e.height = std::max(1, ev.window.data2 / scale_);
          QueueInput(e);
        } else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED && shown_ && !surfaceStale_) {
          Guarded([this] { sdl_.SDL_UpdateWindowSurface(window_); });
        }
        break;
      case SDL_SYSWMEVENT:
        if (ev.syswm.msg && ev.syswm.msg->subsystem == SDL_SYSWM_X11) {
          const XEvent& x = ev.syswm.msg->msg.x11.event;
          if (x.type == DestroyNotify && x.xdestroywindow.window == Watch().window) Watch().windowDestroyed = true;
        }
        break;
      case SDL_KEYDOWN:
        QueueKey(ev.key, true);
        break;
      case SDL_KEYUP:
        QueueKey(ev.key, false);
        break;
      case SDL_TEXTINPUT:
        // Left Alt with a letter is a menu key (a system key-down), not
        // typing; AltGr (right Alt) still types.
        if ((sdl_.SDL_GetModState() & (KMOD_LALT | KMOD_CTRL)) == KMOD_LALT) break;
        for (char16_t unit : ToUtf16(ev.text.text)) {
          InputEvent e;
          e.kind = InputEvent::Kind::Char;
          e.ch = unit;
          QueueInput(e);
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (ev.button.button == SDL_BUTTON_LEFT || ev.button.button == SDL_BUTTON_RIGHT) {
          QueueMouse(ev.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Kind::ButtonDown : InputEvent::Kind::ButtonUp,
                     ev.button.x, ev.button.y, ev.button.button == SDL_BUTTON_LEFT ? 0 : 1);
        }
        break;
      case SDL_MOUSEMOTION:
        QueueMouse(InputEvent::Kind::Move, ev.motion.x, ev.motion.y, 0);
        break;
      case SDL_MOUSEWHEEL: {
        int notches = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
        if (notches == 0) break;
        int x = 0;
        int y = 0;
        sdl_.SDL_GetMouseState(&x, &y);
        InputEvent e;
        e.kind = InputEvent::Kind::Wheel;
        e.pt = ScreenPoint(x, y);
        e.wheel = std::clamp(notches * WHEEL_DELTA, -32768, 32767);
        e.modifiers = Modifiers(static_cast<Uint16>(sdl_.SDL_GetModState()));
        QueueInput(e);
        break;
      }
      case SDL_DROPBEGIN:
        dropping_ = true;
        break;
      case SDL_DROPFILE:
        // The name is SDL's to free; the files of one drop (between
        // SDL_DROPBEGIN and SDL_DROPCOMPLETE) arrive one event each and
        // are handed on together.
        if (ev.drop.file != nullptr) {
          droppedFiles_.emplace_back(ev.drop.file);
          sdl_.SDL_free(ev.drop.file);
        }
        if (!dropping_) QueueDrop();
        break;
      case SDL_DROPTEXT:
        if (ev.drop.file != nullptr) sdl_.SDL_free(ev.drop.file);
        break;
      case SDL_DROPCOMPLETE:
        dropping_ = false;
        QueueDrop();
        break;
      default:
        break;
    }
  }

  // The files dropped so far, as one drop at the pointer.
  void QueueDrop() {
    if (droppedFiles_.empty()) return;
    int x = 0;
    int y = 0;
    sdl_.SDL_GetMouseState(&x, &y);
    InputEvent e;
    e.kind = InputEvent::Kind::Drop;
    e.pt = ScreenPoint(x, y);
    e.files = std::move(droppedFiles_);
    droppedFiles_.clear();
    QueueInput(e);
  }

  // The resolution the window is drawn for: on X11 the desktop's Xft.dpi
  // when it sets one, else SDL's resolution of the first display, else (an
  // X server whose RandR outputs tell no size, as Xvfb's) the X screen's
  // own; 0 when none is known.
  float DisplayDpi(const XlibCalls* xlib) {
    float fromScreen = 0;
    const float xft = xlib ? XResolution(*xlib, &fromScreen) : 0;
    if (xft > 0) return xft;
    float dpi = 0;
    if (sdl_.SDL_GetDisplayDPI(0, nullptr, &dpi, nullptr) == 0 && dpi > 0) return dpi;
    return fromScreen;
  }

  // The desktop's usable area on the first display; with no desktop to
  // measure, the largest screen.
  SDL_Rect UsableBounds() {
    SDL_Rect usable{0, 0, 0, 0};
    if (sdl_.SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w < 1 || usable.h < 1) {
      usable = SDL_Rect{0, 0, kMaxScreenSide, kMaxScreenSide};
    }
    return usable;
  }

  // The size kept from the last run, checked: false when there is none or
  // it is too small; one larger than the desktop's usable area is cut to it.
  bool RememberedSize(int* width, int* height) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kWindowSizeKey, 0, 0, &key) != ERROR_SUCCESS) return false;
    DWORD values[2] = {0, 0};
    bool read = true;
    for (int i = 0; i < 2; ++i) {
      DWORD type = REG_NONE;
      DWORD size = sizeof values[i];
      read = read && RegQueryValueExW(key, i == 0 ? u"Width" : u"Height", nullptr, &type,
                                      reinterpret_cast<BYTE*>(&values[i]), &size) == ERROR_SUCCESS &&
             type == REG_DWORD && size == sizeof values[i];
    }
    RegCloseKey(key);
    const DWORD least = static_cast<DWORD>(kMinWindowSide * scale_);
    if (!read || values[0] < least || values[1] < least) return false;
    const SDL_Rect usable = UsableBounds();
    *width = static_cast<int>(std::min<DWORD>(values[0], static_cast<DWORD>(usable.w)));
    *height = static_cast<int>(std::min<DWORD>(values[1], static_cast<DWORD>(usable.h)));
    return *width >= scale_ && *height >= scale_;
  }

  const SdlCalls& sdl_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;   // the window surface the last present drew into
  bool surfaceStale_ = false;        // the window changed size: SDL makes a new surface
  bool shown_ = false;               // the window is mapped (at the first present)
  const Surface* screen_ = nullptr;  // the screen of the last present
  std::vector<std::uint32_t> row_;   // one scaled row, for surfaces of other formats
  int scale_ = 2;
  bool dropping_ = false;                  // between SDL_DROPBEGIN and SDL_DROPCOMPLETE
  std::vector<std::string> droppedFiles_;  // the files of that drop so far
  int width_ = 240;
  int height_ = 320;
  bool rememberSize_ = false;  // the window's size is kept for the next start
  bool resized_ = false;       // the window changed size in this run, to...
  int resizedWidth_ = 0;       // ...this many pixels
  int resizedHeight_ = 0;
  int xConnection_ = -1;
  const XlibCalls* xlib_ = nullptr;  // with xDisplay_, on X11 only
  void* xDisplay_ = nullptr;         // Xlib's Display of SDL's window
  bool woken_ = false;
  bool lost_ = false;            // the display is gone; SDL is not called again
  bool lossHandedOver_ = false;  // a wait has returned since
  bool ending_ = false;          // the destructor runs: nothing is left to tell
  std::string title_;
};

}  // namespace

int ScaleForDpi(float dpi, int maxScale) {
  if (!(dpi > 0)) return 1;
  const float nearest = dpi / kBaseDpi + 0.5f;
  if (nearest >= static_cast<float>(maxScale)) return maxScale;
  return std::max(1, static_cast<int>(nearest));
}

void FirstWindowSize(int usableWidth, int usableHeight, int least, int* width, int* height) {
  const int h = std::max(usableHeight * 3 / 5, least);
  const int w = std::max(h * 4 / 5, least);
  *height = std::max(1, std::min(h, usableHeight));
  *width = std::max(1, std::min(w, usableWidth));
}

namespace testing {

void SetSdlLibrary(std::string name) { SdlLibraryName() = name.empty() ? std::string(kSdlLibrary) : std::move(name); }

}  // namespace testing

std::unique_ptr<Display> CreateSdlDisplay(DisplaySettings* settings, std::string* error) {
  const SdlCalls* sdl = LoadSdl(error);
  if (!sdl) return nullptr;
  auto display = std::make_unique<SdlDisplay>(*sdl);
  if (!display->Start(settings, error)) return nullptr;
  return display;
}

}  // namespace host
