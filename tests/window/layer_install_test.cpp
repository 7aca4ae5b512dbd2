// The layer is put together explicitly (host::InstallLayer): a window
// system started without the controls' table stops at once with a message
// that names the call, rather than running without scroll bars and menu
// keys.
#include <gtest/gtest.h>

#include "platform/internal/display.h"
#include "platform/internal/window_hooks.h"
#include "platform/window.h"

namespace {

TEST(LayerInstall, AWindowSystemWithoutItsControlsStopsWithAMessage) {
  // Run in a fresh copy of the test program, whose window system has not
  // started yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        host::InstallControlHooks(host::ControlHooks{});
        CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      },
      "started without its controls; call host::InstallLayer\\(\\)");
  EXPECT_DEATH(
      {
        host::InstallControlHooks(host::ControlHooks{});
        host::DisplaySettings settings;
        settings.headless = true;
        settings.scriptFromStdin = false;
        settings.instances = false;
        std::string error;
        host::StartWindowSystem(settings, &error);
      },
      "started without its controls");
}

}  // namespace
