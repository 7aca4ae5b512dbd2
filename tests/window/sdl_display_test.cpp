// The SDL display on a real X server (run under Xvfb, label "display"):
// SDL is loaded when the display starts, the message loop sleeps between
// timer ticks instead of spinning, and resizing the window resizes the
// screen and the windows that keep a screen role, and files dropped on the
// window reach the program. Each test runs its window system in a child
// process.
#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/clipboard.h"
#include "platform/dragdrop.h"
#include "platform/internal/display.h"
#include "platform/internal/headless_testing.h"
#include "platform/internal/winsys.h"
#include "platform/text.h"
#include "platform/window.h"
#include "tests/window/window_test_support.h"

namespace window_test {
namespace {

int ticks = 0;
int tickLimit = 0;

LRESULT SdlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (++ticks == tickLimit) DestroyWindow(hwnd);
      return 0;
    case WM_SIZE:
      std::printf("size=%dx%d\n", LOWORD(lParam), HIWORD(lParam));
      std::fflush(stdout);
      if (LOWORD(lParam) == 300) DestroyWindow(hwnd);
      return 0;
    case WM_CLOSE:
      std::printf("close\n");
      std::fflush(stdout);
      return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_DROPFILES: {
      auto drop = reinterpret_cast<HDROP>(wParam);
      UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      std::printf("drop=%u", count);
      for (UINT i = 0; i < count; ++i) {
        WCHAR name[256];
        DragQueryFileW(drop, i, name, 256);
        std::printf(" [%s]", host::ToUtf8(name).c_str());
      }
      std::printf("\n");
      std::fflush(stdout);
      DragFinish(drop);
      DestroyWindow(hwnd);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

HWND StartSdl(const char16_t* title) {
  host::DisplaySettings s;
  s.scale = 2;
  s.instances = false;
  std::string error;
  if (!host::StartWindowSystem(s, &error)) {
    std::fprintf(stderr, "start: %s\n", error.c_str());
    return nullptr;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = &SdlProc;
  wc.lpszClassName = u"SDL_TEST";
  RegisterClassW(&wc);
  return CreateWindowExW(0, u"SDL_TEST", title, WS_VISIBLE, 0, 0, 240, 294, nullptr, nullptr, nullptr, nullptr);
}

int Loop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  return 0;
}

class SdlDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  }
};

TEST_F(SdlDisplay, StartingItLoadsSdl) {
  ChildResult r = RunInChild([] {
    bool before = LibraryLoaded("libSDL2");
    HWND main = StartSdl(u"load");
    if (!main) return 100;
    std::printf("before=%d after=%d\n", before, LibraryLoaded("libSDL2"));
    DestroyWindow(main);
    return Loop();
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("before=0 after=1\n"), std::string::npos) << r.out;
}

TEST_F(SdlDisplay, TheLoopSleepsBetweenTimerTicks) {
  ChildResult r = RunInChild([] {
    HWND main = StartSdl(u"idle");
    if (!main) return 100;
    tickLimit = 10;
    SetTimer(main, 1, 50, nullptr);
    Loop();
    std::printf("ticks=%d waits=%llu\n", ticks, static_cast<unsigned long long>(host::testing::IdleWaits()));
    return 0;
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  unsigned ticksSeen = 0;
  unsigned long long waits = 0;
  std::size_t at = r.out.find("ticks=");
  ASSERT_NE(at, std::string::npos) << r.out;
  ASSERT_EQ(std::sscanf(r.out.c_str() + at, "ticks=%u waits=%llu", &ticksSeen, &waits), 2) << r.out;
  EXPECT_EQ(ticksSeen, 10u);
  // Half a second of ticks: a sleeping loop waits about once per tick (and
  // for the window's own start-up events); a spinning one many thousands of times.
  EXPECT_LE(waits, 60u) << r.out;
}

TEST_F(SdlDisplay, ResizingTheWindowResizesTheScreenAndTheMainWindow) {
  std::string title = "SdlResize-" + std::to_string(::getpid());
  LiveChild child([&] {
    std::u16string wide(title.begin(), title.end());
    HWND main = StartSdl(wide.c_str());
    if (!main) return 100;
    host::SetScreenRole(main, host::ScreenRole::AboveMenuBar);
    std::printf("ready\n");
    std::fflush(stdout);
    return Loop();
  });
  std::string line;
  ASSERT_TRUE(child.ReadLine(&line));
  ASSERT_EQ(line, "size=240x294") << "the screen role gives the main window the screen less the menu bar";
  ASSERT_TRUE(child.ReadLine(&line));
  ASSERT_EQ(line, "ready");
  std::string window;
  for (int i = 0; i < 100 && window.empty(); ++i) {
    std::FILE* search = ::popen(("xdotool search --name '^" + title + "$' 2>/dev/null").c_str(), "r");
    char id[64] = {};
    if (search && std::fgets(id, sizeof id, search)) window = std::string(id, std::strcspn(id, "\n"));
    if (search) ::pclose(search);
    if (window.empty()) ::usleep(50 * 1000);
  }
  ASSERT_FALSE(window.empty()) << "no window titled " << title;
  ASSERT_EQ(std::system(("xdotool windowsize " + window + " 600 800").c_str()), 0);
  // 600 x 800 at scale 2 is a 300 x 400 screen; the main window keeps all
  // of it but the menu bar's 26 rows.
  ASSERT_TRUE(child.ReadLine(&line));
  EXPECT_EQ(line, "size=300x374");
  ChildResult r = child.Finish();
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(SdlDisplay, ATerminationRequestClosesTheMainWindowTheNormalWay) {
  LiveChild child([] {
    if (!StartSdl(u"close")) return 100;
    std::printf("ready\n");
    std::fflush(stdout);
    return Loop();
  });
  std::string line;
  ASSERT_TRUE(child.ReadLine(&line));  // the creation's size
  ASSERT_TRUE(child.ReadLine(&line));
  ASSERT_EQ(line, "ready");
  child.Terminate();
  ASSERT_TRUE(child.ReadLine(&line));
  EXPECT_EQ(line, "close") << "the display's quit request is WM_CLOSE to the main window";
  ChildResult r = child.Finish();
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// A drop on the SDL window comes as SDL events, one a file between
// SDL_DROPBEGIN and SDL_DROPCOMPLETE (a dropped text is no file); the
// program gets them as one WM_DROPFILES. The events are put in SDL's queue
// as its X11 driver puts them after a drag from a file manager.
TEST_F(SdlDisplay, FilesDroppedOnTheWindowAreOneDrop) {
  ChildResult r = RunInChild([] {
    HWND main = StartSdl(u"drop");
    if (!main) return 100;
    DragAcceptFiles(main, TRUE);
    void* sdl = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!sdl) return 101;
    auto push = reinterpret_cast<int (*)(SDL_Event*)>(::dlsym(sdl, "SDL_PushEvent"));
    auto copy = reinterpret_cast<char* (*)(const char*)>(::dlsym(sdl, "SDL_strdup"));
    if (!push || !copy) return 102;
    struct Pushed {
      Uint32 type;
      const char* file;
    } events[] = {
        {SDL_DROPBEGIN, nullptr},
        {SDL_DROPFILE, "/tmp/one.txt"},
        {SDL_DROPTEXT, "some text"},
        {SDL_DROPFILE, "/tmp/two words.log"},
        {SDL_DROPCOMPLETE, nullptr},
    };
    for (const Pushed& p : events) {
      SDL_Event e{};
      e.drop.type = p.type;
      e.drop.file = p.file ? copy(p.file) : nullptr;
      if (push(&e) != 1) return 103;
    }
    return Loop();
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("drop=2 [/tmp/one.txt] [/tmp/two words.log]\n"), std::string::npos) << r.out;
}

// The primary selection (what a middle click pastes) is the desktop's own,
// apart from the clipboard: SDL reads back what the display offered.
TEST_F(SdlDisplay, ThePrimarySelectionIsTheDesktopsAndNotTheClipboard) {
  ChildResult r = RunInChild([] {
    HWND main = StartSdl(u"primary");
    if (!main) return 100;
    void* sdl = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!sdl) return 101;
    auto primary = reinterpret_cast<char* (*)()>(::dlsym(sdl, "SDL_GetPrimarySelectionText"));
    auto clipboard = reinterpret_cast<char* (*)()>(::dlsym(sdl, "SDL_GetClipboardText"));
    auto release = reinterpret_cast<void (*)(void*)>(::dlsym(sdl, "SDL_free"));
    if (!primary || !clipboard || !release) return 102;
    const bool offered = host::SetPrimarySelectionText("selected caf\xC3\xA9");
    const bool copied = host::SetClipboardText("copied");
    char* p = primary();
    char* c = clipboard();
    std::printf("offered=%d copied=%d primary=[%s] clipboard=[%s]\n", offered, copied, p ? p : "", c ? c : "");
    release(p);
    release(c);
    DestroyWindow(main);
    return Loop();
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("offered=1 copied=1 primary=[selected caf\xC3\xA9] clipboard=[copied]\n"), std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace window_test
