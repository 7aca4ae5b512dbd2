// The viewer in its real SDL window on an X server, as the host runs it:
// what it loads (no GL library: the window surface needs none) and how many
// threads it runs (one: nothing starts audio), and how it ends when the
// display goes away under it (the X server killed, or the window destroyed
// by another program): with the exit code of a lost display and a line that
// says why, instead of an X error or a process that spins.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/support/own_x_server.h"
#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

constexpr int kExitDisplayLost = 4;
constexpr int kPolls = 200;
constexpr useconds_t kPollInterval = 50 * 1000;

std::string Shell(const std::string& line, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen((line + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int s = pclose(pipe);
  if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return output.substr(0, output.find('\n'));
}

// The viewer's visible window on the X server display ("": the test run's).
std::string AwaitWindow(const std::string& display, pid_t pid) {
  std::string prefix = display.empty() ? "" : "DISPLAY=" + display + " ";
  for (int i = 0; i < kPolls; ++i) {
    std::string window = Shell(prefix + "xdotool search --onlyvisible --pid " + std::to_string(pid));
    if (!window.empty()) return window;
    usleep(kPollInterval);
  }
  return "";
}

// The file names of the shared objects mapped into pid.
std::set<std::string> MappedLibraries(pid_t pid) {
  std::set<std::string> names;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::string file = std::filesystem::path(line.substr(slash)).filename().string();
    if (file.find(".so") != std::string::npos) names.insert(file);
  }
  return names;
}

bool IsGlLibrary(const std::string& file) {
  for (const char* prefix : {"libGL", "libEGL", "libOpenGL", "libglapi", "libgallium", "libLLVM", "libvulkan"}) {
    if (file.rfind(prefix, 0) == 0) return true;
  }
  return file.find("_dri.so") != std::string::npos;
}

class SdlHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    doc_ = sandbox_.WriteFile("doc.txt", NumberedLines(200, "A line of the test document, number "));
  }

  RunOptions WindowOptions(const std::string& display) {
    RunOptions options = Options({}, {doc_}).WithDisplay("sdl");
    if (!display.empty()) options.WithEnv("DISPLAY", display);
    options.killAfterSeconds = 30;
    return options;
  }

  Sandbox sandbox_;
  std::string doc_;
};

TEST_F(SdlHost, TheWindowLoadsNoGlLibraryAndRunsOneThread) {
  ViewerProcess viewer(sandbox_, WindowOptions(""));
  std::string window = AwaitWindow("", viewer.Pid());
  ASSERT_FALSE(window.empty()) << "no window appeared";
  std::set<std::string> libraries = MappedLibraries(viewer.Pid());
  ASSERT_FALSE(libraries.empty());
  EXPECT_NE(std::find_if(libraries.begin(), libraries.end(),
                         [](const std::string& f) { return f.rfind("libSDL2", 0) == 0; }),
            libraries.end())
      << "SDL is not even loaded";
  std::string gl;
  for (const std::string& file : libraries) {
    if (IsGlLibrary(file)) gl += " " + file;
  }
  EXPECT_EQ(gl, "") << "GL libraries mapped";
  std::size_t threads = 0;
  for ([[maybe_unused]] const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(viewer.Pid()) + "/task")) {
    ++threads;
  }
  EXPECT_EQ(threads, 1u) << "an audio device (or anything else) started a thread";
  kill(viewer.Pid(), SIGTERM);
  RunResult r = viewer.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
}

TEST_F(SdlHost, TheDisplayGoingAwayEndsTheViewerWithItsCode) {
  struct Case {
    const char* what;
    bool killServer;  // else the window is destroyed by another program
    const char* message;
  } cases[] = {
      {"the X server killed", true, "nimbrel: the connection to the display was lost\n"},
      {"the window destroyed from outside", false, "nimbrel: the window was destroyed by another program\n"},
  };
  for (const Case& c : cases) {
    Sandbox sandbox;  // a registry of the case's own
    OwnXServer server;
    ASSERT_FALSE(server.Name().empty()) << "Xvfb did not start";
    ViewerProcess viewer(sandbox, WindowOptions(server.Name()));
    std::string window = AwaitWindow(server.Name(), viewer.Pid());
    ASSERT_FALSE(window.empty()) << c.what << ": no window appeared";
    if (c.killServer) {
      server.Kill();
    } else {
      int status = -1;
      Shell("DISPLAY=" + server.Name() + " xdotool windowclose " + window, &status);
      ASSERT_EQ(status, 0);
    }
    RunResult r = viewer.Finish();
    EXPECT_FALSE(r.killed) << c.what << ": the viewer did not end";
    EXPECT_EQ(r.exitStatus, kExitDisplayLost) << c.what << ": " << r.errorText;
    EXPECT_NE(r.errorText.find(c.message), std::string::npos) << c.what << ": " << r.errorText;
    EXPECT_EQ(r.errorText.find("X Error"), std::string::npos) << c.what << ": " << r.errorText;
    // The close request did its work: the remembered position was saved.
    std::string saved = Shell("NIMBREL_REGISTRY=" + sandbox.Registry() + " " NIMBREL_BINARY_DIR
                              "/app/nimbrel-reg export | grep -c -F -e '(default)]' -e '" + doc_ + "'");
    EXPECT_EQ(saved, "2") << c.what << ": the bookmark \"(default)\" of the document";
  }
}

// Unless NIMBREL_SCALE names it, the scale follows the display's
// resolution: a 96 dpi screen draws the screen's pixels one to one, a
// 192 dpi one at twice the size. With no size named or kept, the first
// window is a page of the desktop: 60% of its height, four fifths of that
// wide (in the window's pixels, whatever the scale).
TEST_F(SdlHost, TheScaleAndTheFirstWindowFollowTheDisplay) {
  const struct {
    int dpi;              // the X screen's
    const char* xftDpi;   // the desktop's Xft.dpi, "" for none
    const char* scale;    // NIMBREL_SCALE, "" for none
    const char* screen;   // NIMBREL_SCREEN, "" for none
    const char* geometry;
  } cases[] = {
      {96, "", "", "200x150", "200x150"},    {192, "", "", "200x150", "400x300"},
      {192, "", "3", "200x150", "600x450"},  {288, "", "", "200x150", "600x450"},
      {96, "192", "", "200x150", "400x300"}, {192, "96", "", "200x150", "200x150"},
      {96, "", "", "", "384x480"},           {192, "", "", "", "384x480"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " dpi, Xft.dpi \"" + c.xftDpi + "\", scale \"" + c.scale +
                 "\", screen \"" + c.screen + "\"");
    Sandbox sandbox;  // a registry of the case's own: no size kept
    OwnXServer server("1280x800x24", c.dpi);
    ASSERT_FALSE(server.Name().empty()) << "Xvfb did not start";
    if (*c.xftDpi) {
      int status = -1;
      Shell("DISPLAY=" + server.Name() + " xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER 'Xft.dpi:\t" +
                c.xftDpi + "\n'",
            &status);
      ASSERT_EQ(status, 0) << "xprop could not set the desktop's resources";
    }
    RunOptions options = WindowOptions(server.Name());
    if (*c.scale) options.WithEnv("NIMBREL_SCALE", c.scale);
    if (*c.screen) options.WithScreen(c.screen);
    ViewerProcess viewer(sandbox, options);
    std::string window = AwaitWindow(server.Name(), viewer.Pid());
    ASSERT_FALSE(window.empty()) << "no window appeared";
    std::string geometry;
    for (int i = 0; i < kPolls && geometry != c.geometry; ++i) {
      geometry = Shell("DISPLAY=" + server.Name() + " xdotool getwindowgeometry " + window +
                       " | sed -n 's/.*Geometry: //p'");
      if (geometry != c.geometry) usleep(kPollInterval);
    }
    EXPECT_EQ(geometry, c.geometry);
    ASSERT_EQ(::kill(viewer.Pid(), SIGTERM), 0);
    EXPECT_EQ(viewer.Finish().exitStatus, 0);
  }
}

}  // namespace
}  // namespace viewer_test
