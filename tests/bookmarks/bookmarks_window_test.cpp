// The bookmark menu in the real SDL window on an X server (Xvfb), driven
// with xdotool: a right click on the text opens the menu, a click on an item
// opens its file. Where the item lies is learnt from the headless display,
// given the same registry and the same input; the window's title (the SDL
// window's name) tells which document is open.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/support/shell_command.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

constexpr int kScale = 2;
constexpr int kPolls = 100;                   // tries before a step fails
constexpr useconds_t kPollInterval = 100000;  // between tries

using Command = test_support::ShellResult;

Command Shell(const std::string& line) { return test_support::RunShell(line, {.quiet = true, .trim = true}); }

std::string Screen(int x) { return std::to_string(x * kScale + kScale / 2); }

TEST(BookmarkWindow, ARightClickOpensTheMenuAndAClickOnAnItemOpensItsFile) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  Sandbox sandbox;
  const std::string doc = sandbox.WriteFile("doc.txt", NumberedLines(200, "first document, line "));
  const std::string marked = sandbox.WriteFile("marked.txt", NumberedLines(200, "marked document, line "));
  const std::string seed = sandbox.WriteFile(
      "seed.reg", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Harvoln\\Nimbrel\\Bookmarks\\" +
                      marked + "]\n\"Filename\"=\"" + marked + "\"\n\"Offset\"=hex:00,01,00,00,00,00,00,00\n");
  const std::string headlessRegistry = sandbox.PathOf("headless.sqlite3");
  for (const std::string& registry : {sandbox.Registry(), headlessRegistry}) {
    ASSERT_EQ(Shell("NIMBREL_REGISTRY='" + registry + "' '" NIMBREL_BINARY_DIR "/app/nimbrel-reg' import '" + seed +
                    "'")
                  .status,
              0);
  }

  // Headless, on a registry of its own: where the menu and its only
  // bookmark (the first item) come up for a right click at (100, 100).
  RunResult ref = RunViewer(sandbox, Options({"rdown 100 100", "rup 100 100", "dump", "cancel"}, {doc})
                                         .WithEnv("NIMBREL_REGISTRY", headlessRegistry));
  ASSERT_EQ(ref.exitStatus, 0) << ref.errorText;
  ASSERT_EQ(ref.dumps.size(), 1u);
  const Json* popup = FindWindowOfClass(ref.dumps[0], "popup_list");
  ASSERT_NE(popup, nullptr) << ref.dumps[0].dump();
  const Json& r = (*popup)["rect"];
  const int itemX = (r[0].get<int>() + r[2].get<int>()) / 2;
  const int itemY = r[1].get<int>() + (r[3].get<int>() - r[1].get<int>()) / 4;  // upper of two items

  // The headless screen's size (its default), where the popup came up.
  RunOptions options =
      Options({}, {doc}).WithDisplay("sdl").WithScreen("240x320").WithEnv("NIMBREL_SCALE", std::to_string(kScale));
  options.killAfterSeconds = 60;
  ViewerProcess viewer(sandbox, options);
  std::string window;
  const std::string search =
      "xdotool search --all --onlyvisible --pid " + std::to_string(viewer.Pid()) + " --name '^Nimbrel'";
  for (int i = 0; i < kPolls && window.empty(); ++i) {
    Command c = Shell(search);
    if (c.status == 0 && !c.output.empty()) {
      window = c.output.substr(0, c.output.find('\n'));
    } else {
      usleep(kPollInterval);
    }
  }
  ASSERT_FALSE(window.empty()) << "no visible window named Nimbrel appeared";

  // The window has drawn its first screen: the document's text is there.
  const std::string shot = sandbox.PathOf("x-window.png");
  bool drawn = false;
  for (int i = 0; i < kPolls && !drawn; ++i) {
    Image now;
    if (Shell("import -window " + window + " png:" + shot).status == 0 && ReadPng(shot, &now)) {
      for (std::size_t p = 0; p < now.pixels.size() && !drawn; ++p) drawn = (now.pixels[p] & 0xFFFFFF) == 0;
    }
    if (!drawn) usleep(kPollInterval);
  }
  ASSERT_TRUE(drawn) << "the window never showed the document";

  // The right click: the menu opens as a window of its own on the screen.
  ASSERT_EQ(Shell("xdotool mousemove --window " + window + " " + Screen(100) + " " + Screen(100) + " click 3").status,
            0);
  bool opened = false;
  for (int i = 0; i < kPolls && !opened; ++i) {
    Image now;
    if (Shell("import -window " + window + " png:" + shot).status == 0 && ReadPng(shot, &now)) {
      // The menu's frame: its left edge black from top to bottom, where the
      // document shows white background and text.
      const int frameX = r[0].get<int>() * kScale;
      opened = frameX < now.width && r[3].get<int>() * kScale <= now.height;
      for (int y = r[1].get<int>() * kScale; opened && y < r[3].get<int>() * kScale; ++y) {
        opened = (now.At(frameX, y) & 0xFFFFFF) == 0;
      }
    }
    if (!opened) usleep(kPollInterval);
  }
  ASSERT_TRUE(opened) << "no menu frame where the headless menu stood, " << r.dump();

  // A click on the item opens the bookmark's file, named in the title.
  ASSERT_EQ(Shell("xdotool mousemove --window " + window + " " + Screen(itemX) + " " + Screen(itemY) + " click 1").status,
            0);
  std::string title;
  for (int i = 0; i < kPolls && title != "Nimbrel - " + marked; ++i) {
    title = Shell("xdotool getwindowname " + window).output;
    if (title != "Nimbrel - " + marked) usleep(kPollInterval);
  }
  EXPECT_EQ(title, "Nimbrel - " + marked);
}

}  // namespace
}  // namespace viewer_test
