// Whole-process figures of the viewer in its real SDL window on an X server:
// how long from the start of the process until the window shows the first
// paint, the resident memory once it does, and the libraries it has mapped.
//
// The probe is an X client of its own. It watches the root window for the
// viewer's window to be mapped (no window manager: the viewer's window is a
// child of the root), then reads the window's pixels back as fast as the
// server answers until most of them are no longer black: the viewer paints
// a white page, so that moment is the first frame a user sees, whatever the
// window showed before it. Reading the pixels costs the server a little, so
// the figure is an upper bound to a millisecond or so. The viewer is then
// asked to end with SIGTERM (a close request) and the next run starts.
//   sdl_window_probe PROGRAM DOCUMENT RUNS [-v]    (-v: list every library)
// Run it under Xvfb (bench/app/sdl_window.sh does).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPaintedShare = 0.5;  // share of non-black pixels that counts as painted
constexpr int kGiveUpMs = 20000;

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// The share of pixels of the window that are not black; -1 when it cannot
// be read.
double PaintedShare(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return -1;
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return -1;
  long painted = 0;
  for (int y = 0; y < image->height; y += 2) {
    for (int x = 0; x < image->width; x += 2) {
      if ((XGetPixel(image, x, y) & 0xFFFFFF) != 0) ++painted;
    }
  }
  double share = static_cast<double>(painted) / (((image->width + 1) / 2) * ((image->height + 1) / 2));
  XDestroyImage(image);
  return share;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

long StatusKb(const std::string& status, const char* field) {
  std::size_t at = status.find(field);
  if (at == std::string::npos) return -1;
  return std::atol(status.c_str() + at + std::strlen(field));
}

// The shared libraries mapped into pid, by file name.
std::set<std::string> MappedLibraries(pid_t pid) {
  std::set<std::string> names;
  std::istringstream maps(ReadText("/proc/" + std::to_string(pid) + "/maps"));
  std::string line;
  while (std::getline(maps, line)) {
    std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::string path = line.substr(slash);
    std::string file = path.substr(path.rfind('/') + 1);
    if (file.find(".so") != std::string::npos) names.insert(file);
  }
  return names;
}

// A GL (or Vulkan) library, or a piece of Mesa that only a GL context
// loads. libdrm and libgbm do not count: Debian's SDL links them itself, so
// they are mapped with SDL whatever the program draws with.
bool IsGraphicsLibrary(const std::string& name) {
  for (const char* prefix : {"libGL", "libEGL", "libgallium", "libglapi", "libLLVM", "swrast_dri", "libvulkan",
                             "libOpenGL"}) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return name.find("_dri.so") != std::string::npos;
}

struct Run {
  double mappedMs = -1;
  double firstFrameMs = -1;
  long rssKb = -1;
  long anonKb = -1;
  std::set<std::string> libraries;
};

Run RunOnce(Display* display, const char* program, const char* document) {
  Run run;
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, True);
  double start = NowMs();
  pid_t pid = fork();
  if (pid == 0) {
    execl(program, program, document, static_cast<char*>(nullptr));
    _exit(127);
  }
  // The window mapped last and still up: SDL may map and drop a window of
  // its own before the real one.
  Window window = 0;
  double mappedAt = -1;
  while (NowMs() - start < kGiveUpMs) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && event.xmap.event == root) {
        window = event.xmap.window;
        mappedAt = NowMs() - start;
      } else if ((event.type == UnmapNotify && event.xunmap.window == window) ||
                 (event.type == DestroyNotify && event.xdestroywindow.window == window)) {
        window = 0;
      }
    }
    if (window && PaintedShare(display, window) >= kPaintedShare) {
      run.mappedMs = mappedAt;
      run.firstFrameMs = NowMs() - start;
      break;
    }
    if (!window) usleep(200);
  }
  XSelectInput(display, root, 0);
  // Let the start-up's last allocations land before reading the memory.
  usleep(300 * 1000);
  std::string status = ReadText("/proc/" + std::to_string(pid) + "/status");
  run.rssKb = StatusKb(status, "VmRSS:");
  run.anonKb = StatusKb(status, "RssAnon:");
  run.libraries = MappedLibraries(pid);
  kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return run;
    usleep(10 * 1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = argc == 5 && std::strcmp(argv[4], "-v") == 0;
  if (argc != 4 && !verbose) {
    std::fprintf(stderr, "usage: %s PROGRAM DOCUMENT RUNS [-v]\n", argv[0]);
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  XSetErrorHandler(IgnoreErrors);
  int runs = std::max(1, std::atoi(argv[3]));
  RunOnce(display, argv[1], argv[2]);  // warms the caches
  std::vector<double> mapped, first, rss, anon;
  Run last;
  for (int i = 0; i < runs; ++i) {
    last = RunOnce(display, argv[1], argv[2]);
    if (last.firstFrameMs < 0) {
      std::fprintf(stderr, "run %d: the window never showed a painted frame\n", i + 1);
      return 1;
    }
    mapped.push_back(last.mappedMs);
    first.push_back(last.firstFrameMs);
    rss.push_back(static_cast<double>(last.rssKb));
    anon.push_back(static_cast<double>(last.anonKb));
  }
  std::vector<std::string> graphics;
  for (const std::string& name : last.libraries) {
    if (IsGraphicsLibrary(name)) graphics.push_back(name);
  }
  std::printf("runs                         %d\n", runs);
  std::printf("window mapped (median ms)    %.1f\n", Median(mapped));
  std::printf("first frame (median ms)      %.1f\n", Median(first));
  std::printf("resident memory (median MB)  %.1f\n", Median(rss) / 1024);
  std::printf("  of it anonymous (MB)       %.1f\n", Median(anon) / 1024);
  std::printf("shared libraries mapped      %zu\n", last.libraries.size());
  std::printf("GL libraries mapped          %zu", graphics.size());
  for (const std::string& name : graphics) std::printf(" %s", name.c_str());
  std::printf("\n");
  if (verbose) {
    for (const std::string& name : last.libraries) std::printf("  %s\n", name.c_str());
  }
  XCloseDisplay(display);
  return 0;
}
