// The SDL display: the screen in a real window, keyboard, mouse and wheel.
//
// This is the only file of the program that includes SDL. The screen is a
// streaming texture of the screen's size, drawn into the window at an
// integer scale with nearest-neighbour sampling; a present uploads only the
// dirty rectangle. Resizing the window resizes the screen to the window's
// size divided by the scale, and the window system then lays the screen's
// windows out again.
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
// call it.
//
// Idle costs nothing: on X11 the wait polls the X connection's descriptor
// together with the layer's watched descriptors (the instance sockets), with
// the next timer as the only timeout, and pumps SDL's events when the
// descriptor is readable. The X queue is always drained by SDL_PumpEvents
// right before the poll, so no event can sit unseen in Xlib's buffer while
// the thread sleeps. The descriptor comes from Xlib's XConnectionNumber,
// looked up in libX11 (which SDL's X11 driver has loaded by then). Without an
// X connection (another video driver, or no libX11 to ask) the wait falls
// back to SDL_WaitEventTimeout, waking at least every 250 ms to serve the
// watched descriptors.
//
// Keys become the platform's virtual keys; typed text arrives separately as
// characters (SDL_TEXTINPUT), so a key-down from this display carries no
// character of its own and TranslateMessage adds none. Text typed with the
// left Alt held is dropped: that key is a system key for the menu bar.
#include "platform/window/display_sdl.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/internal/display.h"
#include "platform/text.h"
#include "platform/window.h"

namespace host {
namespace {

constexpr int kFallbackWakeMs = 250;
constexpr char kSdlLibrary[] = "libSDL2-2.0.so.0";
constexpr char kX11Library[] = "libX11.so.6";

// Every SDL call the display makes; each one becomes a member of SdlCalls
// of the same name and type, looked up by that name.
#define NIMBREL_SDL_CALLS(X)                                                                               \
  X(SDL_CreateRGBSurfaceWithFormatFrom) X(SDL_CreateRenderer) X(SDL_CreateTexture) X(SDL_CreateWindow)     \
  X(SDL_DestroyRenderer) X(SDL_DestroyTexture) X(SDL_DestroyWindow) X(SDL_FreeSurface) X(SDL_GetError)     \
  X(SDL_GetModState) X(SDL_GetMouseState) X(SDL_GetTicks64) X(SDL_GetWindowFlags) X(SDL_GetWindowWMInfo)   \
  X(SDL_Init) X(SDL_PeepEvents) X(SDL_PumpEvents) X(SDL_Quit) X(SDL_RaiseWindow) X(SDL_RenderClear)        \
  X(SDL_RenderCopy) X(SDL_RenderPresent) X(SDL_RestoreWindow) X(SDL_SetHint) X(SDL_SetRenderDrawColor)     \
  X(SDL_SetWindowIcon) X(SDL_SetWindowTitle) X(SDL_StartTextInput) X(SDL_UpdateTexture)                    \
  X(SDL_WaitEventTimeout) X(SDL_free)

struct SdlCalls {
#define NIMBREL_SDL_MEMBER(name) decltype(&::name) name = nullptr;
  NIMBREL_SDL_CALLS(NIMBREL_SDL_MEMBER)
#undef NIMBREL_SDL_MEMBER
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

// The descriptor of an Xlib connection, or -1 when libX11 cannot be asked.
int XConnection(::Display* display) {
  static decltype(&::XConnectionNumber) connectionNumber = [] {
    decltype(&::XConnectionNumber) call = nullptr;
    std::string reason;
    if (void* library = ::dlopen(kX11Library, RTLD_NOW | RTLD_LOCAL)) {
      if (!Bind(library, "XConnectionNumber", &call, &reason)) ::dlclose(library);
    }
    return call;
  }();
  return connectionNumber ? connectionNumber(display) : -1;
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
    if (texture_) sdl_.SDL_DestroyTexture(texture_);
    if (renderer_) sdl_.SDL_DestroyRenderer(renderer_);
    if (window_) sdl_.SDL_DestroyWindow(window_);
    sdl_.SDL_Quit();
  }

  bool Start(const DisplaySettings& settings, std::string* error) {
    scale_ = settings.scale;
    width_ = settings.width;
    height_ = settings.height;
    sdl_.SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    sdl_.SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (sdl_.SDL_Init(SDL_INIT_VIDEO) != 0) {
      *error = std::string("cannot open the display: ") + sdl_.SDL_GetError();
      return false;
    }
    window_ = sdl_.SDL_CreateWindow("Nimbrel", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width_ * scale_,
                               height_ * scale_, SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (!window_) {
      *error = std::string("cannot create the window: ") + sdl_.SDL_GetError();
      return false;
    }
    renderer_ = sdl_.SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) renderer_ = sdl_.SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_ || !MakeTexture()) {
      *error = std::string("cannot draw into the window: ") + sdl_.SDL_GetError();
      return false;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl_.SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
      xConnection_ = XConnection(info.info.x11.display);
    }
    sdl_.SDL_StartTextInput();
    return true;
  }

  bool Headless() const override { return false; }

  void Present(const Surface& screen, const RECT& dirty) override {
    RECT r{std::max<LONG>(dirty.left, 0), std::max<LONG>(dirty.top, 0), std::min<LONG>(dirty.right, screen.width),
           std::min<LONG>(dirty.bottom, screen.height)};
    if (r.right <= r.left || r.bottom <= r.top || screen.width != width_ || screen.height != height_) return;
    SDL_Rect area{r.left, r.top, r.right - r.left, r.bottom - r.top};
    sdl_.SDL_UpdateTexture(texture_, &area, screen.Row(r.top) + r.left, screen.width * 4);
    Show();
  }

  void WaitForEvents(std::optional<std::uint64_t> deadline) override {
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
        sdl_.SDL_WaitEventTimeout(nullptr, wait);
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
    if (utf8 != title_) {
      title_ = utf8;
      sdl_.SDL_SetWindowTitle(window_, title_.c_str());
    }
  }

  void SetIcon(const IconResource& icon) override {
    SDL_Surface* surface = sdl_.SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(icon.pixels.data()),
                                                              icon.width, icon.height, 32, icon.width * 4,
                                                              SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    sdl_.SDL_SetWindowIcon(window_, surface);
    sdl_.SDL_FreeSurface(surface);
  }

  void Raise() override {
    if (sdl_.SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) sdl_.SDL_RestoreWindow(window_);
    sdl_.SDL_RaiseWindow(window_);
  }

  void ScreenResized(int width, int height) override {
    width_ = width;
    height_ = height;
    MakeTexture();
  }

 private:
  bool MakeTexture() {
    if (texture_) sdl_.SDL_DestroyTexture(texture_);
    texture_ = sdl_.SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width_, height_);
    return texture_ != nullptr;
  }

  void Show() {
    sdl_.SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl_.SDL_RenderClear(renderer_);
    SDL_Rect target{0, 0, width_ * scale_, height_ * scale_};
    sdl_.SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    sdl_.SDL_RenderPresent(renderer_);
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

  // Hands every pending SDL event over; true when there was any.
  bool PumpEvents() {
    sdl_.SDL_PumpEvents();
    bool any = false;
    SDL_Event ev;
    while (sdl_.SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      any = true;
      Translate(ev);
    }
    return any;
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
          InputEvent e;
          e.kind = InputEvent::Kind::Resize;
          e.width = std::max(1, ev.window.data1 / scale_);
          e.height = std::max(1, ev.window.data2 / scale_);
          QueueInput(e);
        } else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED) {
          Show();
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

  const SdlCalls& sdl_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int scale_ = 2;
  bool dropping_ = false;                  // between SDL_DROPBEGIN and SDL_DROPCOMPLETE
  std::vector<std::string> droppedFiles_;  // the files of that drop so far
  int width_ = 240;
  int height_ = 320;
  int xConnection_ = -1;
  bool woken_ = false;
  std::string title_;
};

}  // namespace

namespace testing {

void SetSdlLibrary(std::string name) { SdlLibraryName() = name.empty() ? std::string(kSdlLibrary) : std::move(name); }

}  // namespace testing

std::unique_ptr<Display> CreateSdlDisplay(const DisplaySettings& settings, std::string* error) {
  const SdlCalls* sdl = LoadSdl(error);
  if (!sdl) return nullptr;
  auto display = std::make_unique<SdlDisplay>(*sdl);
  if (!display->Start(settings, error)) return nullptr;
  return display;
}

}  // namespace host
