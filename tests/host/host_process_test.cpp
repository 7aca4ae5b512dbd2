// The viewer's host, whole-process: what a start without a display says and
// returns, standard descriptors closed at the start, the instance socket
// under a descriptor limit and idle peers, and copies started at the same
// moment. Each test runs the built program in child processes.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/viewer_harness.h"

namespace viewer_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kProgram[] = NIMBREL_BINARY_DIR "/app/nimbrel";
constexpr int kHangGuardSeconds = 30;  // a broken build hangs; a working one is far quicker

// A run of the program through /bin/sh, which first does what prelude says
// (close descriptors, wait at a barrier, ...) and then execs the program with
// the arguments: the same process, so Pid() and the exit status are the
// program's.
RunOptions ThroughShell(const std::string& prelude, std::vector<std::string> programArgs) {
  RunOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", prelude + "\nexec \"$@\"", "sh", kProgram};
  for (std::string& a : programArgs) options.args.push_back(std::move(a));
  options.killAfterSeconds = kHangGuardSeconds;
  return options;
}

std::string ReadLink(const std::string& path) {
  std::error_code error;
  std::filesystem::path target = std::filesystem::read_symlink(path, error);
  return error ? std::string() : target.string();
}

// ---- no display ----------------------------------------------------------

TEST(NoDisplay, TheStartEndsWithCodeTwoAndSaysWhy) {
  Sandbox sandbox;
  std::string doc = sandbox.WriteFile("doc.txt", "a line\n");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;  // an empty value removes the variable
  } cases[] = {
      {"no display named", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}},
      {"an X server nobody runs", {{"DISPLAY", ":999"}, {"WAYLAND_DISPLAY", ""}}},
      {"SDL's offscreen driver asked for", {{"SDL_VIDEODRIVER", "offscreen"}, {"DISPLAY", ":999"}}},
      {"SDL's dummy driver asked for", {{"SDL_VIDEODRIVER", "dummy"}}},
  };
  // SDL's start leaves libdbus's allocations behind, which the leak checker
  // of a sanitized build would report (and end the run with its own code).
  std::string suppressions = sandbox.WriteFile("lsan.supp", "leak:libdbus-1.so\n");
  for (const Case& c : cases) {
    RunOptions options = Options({}, {doc}).WithDisplay("sdl");
    options.env = c.env;
    options.env.emplace_back("LSAN_OPTIONS", "print_suppressions=0:suppressions=" + suppressions);
    options.killAfterSeconds = kHangGuardSeconds;
    RunResult r = RunViewer(sandbox, options);
    EXPECT_FALSE(r.killed) << c.what << ": the program ran on without a display";
    EXPECT_EQ(r.exitStatus, 2) << c.what << ": " << r.errorText;
    EXPECT_EQ(r.errorText.rfind("nimbrel: cannot open the display", 0), 0u) << c.what << ": " << r.errorText;
    EXPECT_EQ(r.errorText.find('\n'), r.errorText.size() - 1) << c.what << ": one line: " << r.errorText;
  }
}

// ---- closed standard descriptors -----------------------------------------

// With standard input closed, the first file the program opens would become
// descriptor 0, and the headless display reads its script from there: a
// document that reads like a script must not be run as one.
TEST(ClosedDescriptors, ADocumentIsNeverReadAsTheScript) {
  Sandbox sandbox;
  const std::string planted = sandbox.PathOf("written-by-the-document.png");
  std::string doc = sandbox.WriteFile("doc.txt", "screenshot " + planted + "\nscreenshot " + planted + "\n");
  RunOptions options = ThroughShell("exec 0<&-", {doc});
  options.env = {{"NIMBREL_SCRIPT", ""}};  // the script is standard input
  RunResult r = RunViewer(sandbox, options);
  EXPECT_FALSE(r.killed);
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
  EXPECT_FALSE(std::filesystem::exists(planted)) << "the document was run as the script";
}

// Each closed standard descriptor is /dev/null while the program runs,
// whichever of them were closed. The script is a FIFO, so the program
// waits on it while the test looks at its descriptors.
TEST(ClosedDescriptors, EveryClosedOneIsOpenOnDevNull) {
  struct Case {
    const char* prelude;
    std::vector<int> closed;
  } cases[] = {
      {"exec 0<&-", {0}}, {"exec 1>&-", {1}}, {"exec 2>&-", {2}}, {"exec 0<&- 1>&- 2>&-", {0, 1, 2}},
  };
  for (const Case& c : cases) {
    Sandbox sandbox;
    std::string doc = sandbox.WriteFile("doc.txt", "a line\n");
    std::string fifo = sandbox.PathOf("script.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    RunOptions options = ThroughShell(c.prelude, {doc});
    options.env = {{"NIMBREL_SCRIPT", fifo}};
    ViewerProcess viewer(sandbox, options);
    // The program opens the script for reading; until then there is no
    // reader and a non-blocking open for writing fails.
    int writer = -1;
    for (auto until = Clock::now() + std::chrono::seconds(kHangGuardSeconds); writer < 0 && Clock::now() < until;) {
      writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer < 0) ::usleep(2000);
    }
    ASSERT_GE(writer, 0) << c.prelude << ": the program never opened its script";
    for (int fd : c.closed) {
      EXPECT_EQ(ReadLink("/proc/" + std::to_string(viewer.Pid()) + "/fd/" + std::to_string(fd)), "/dev/null")
          << c.prelude << ": descriptor " << fd;
    }
    ::close(writer);  // the end of the script: the program ends the normal way
    RunResult r = viewer.Finish();
    EXPECT_FALSE(r.killed) << c.prelude;
    EXPECT_EQ(r.exitStatus, 0) << c.prelude << ": " << r.errorText;
  }
}

// ---- the instance socket -------------------------------------------------

std::string SocketOf(const Sandbox& sandbox, pid_t pid) {
  return sandbox.RuntimeDir() + "/nimbrel/nimbrel_window@" + std::to_string(pid);
}

// A connection to path that sends nothing; -1 while the listener's queue is
// full.
int IdlePeer(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Connects count idle peers, waiting while the listener's queue is full.
std::vector<int> IdlePeers(const std::string& path, int count) {
  std::vector<int> peers;
  auto until = Clock::now() + std::chrono::seconds(kHangGuardSeconds);
  while (static_cast<int>(peers.size()) < count && Clock::now() < until) {
    int fd = IdlePeer(path);
    if (fd >= 0) {
      peers.push_back(fd);
    } else {
      ::usleep(5000);
    }
  }
  return peers;
}

// Waits until the program has closed every peer (each reads end of file);
// how many it left open when the hang guard struck.
int PeersLeftOpen(std::vector<int>& peers) {
  auto until = Clock::now() + std::chrono::seconds(kHangGuardSeconds);
  int open = 0;
  do {
    open = 0;
    for (int& fd : peers) {
      if (fd < 0) continue;
      char byte;
      ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN)) {
        ::close(fd);
        fd = -1;
      } else {
        ++open;
      }
    }
    if (open) ::usleep(20000);
  } while (open && Clock::now() < until);
  for (int fd : peers) {
    if (fd >= 0) ::close(fd);
  }
  return open;
}

// The processor time pid has used, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

// Whether pid spends a second sleeping: a loop that spins burns all of it
// (100 ticks), one that sleeps next to nothing. Not a measure of speed.
bool SleepsForASecond(pid_t pid) {
  long before = CpuTicks(pid);
  ::sleep(1);
  long used = CpuTicks(pid) - before;
  EXPECT_LT(used, 25) << "ticks of processor time in one second";
  return used < 25;
}

// A second copy of the viewer with a document: it raises the first and ends
// with -1.
void ExpectASecondCopyRaises(const Sandbox& sandbox, const std::string& doc) {
  RunOptions options = Options({}, {doc});
  options.killAfterSeconds = kHangGuardSeconds;
  RunResult second = RunViewer(sandbox, options);
  EXPECT_EQ(second.exitStatus, kExitStatusMinusOne) << second.errorText;
}

TEST(InstanceSocket, IdlePeersUnderADescriptorLimitAreDropped) {
  Sandbox sandbox;
  std::string doc = sandbox.WriteFile("doc.txt", "a line\n");
  // As a user with a low limit would start it.
  RunOptions options = ThroughShell("ulimit -n 40", {doc});
  ViewerProcess first(sandbox, options);
  ASSERT_FALSE(first.Dump().is_null()) << "the first copy did not start";
  std::vector<int> peers = IdlePeers(SocketOf(sandbox, first.Pid()), 42);
  ASSERT_EQ(peers.size(), 42u) << "the socket stopped taking connections";
  EXPECT_TRUE(SleepsForASecond(first.Pid()));
  EXPECT_EQ(PeersLeftOpen(peers), 0) << "peers that send nothing are dropped";
  ExpectASecondCopyRaises(sandbox, doc);
  Json after = first.Dump();
  EXPECT_EQ(after.value("foreground", -1), 1) << after.dump();
  RunResult end = first.Finish();
  EXPECT_EQ(end.exitStatus, 0) << end.errorText;
}

// With no descriptor left at all, accept fails and the waiting connection
// keeps the listener readable: the loop must still sleep, and take the
// connections once descriptors are free again.
TEST(InstanceSocket, AcceptWithoutDescriptorsDoesNotSpin) {
  Sandbox sandbox;
  std::string doc = sandbox.WriteFile("doc.txt", "a line\n");
  ViewerProcess first(sandbox, Options({}, {doc}));
  ASSERT_FALSE(first.Dump().is_null()) << "the first copy did not start";
  pid_t pid = first.Pid();
  // The lowest free descriptor as the limit: then no new one can be made.
  std::set<int> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    open.insert(std::stoi(entry.path().filename().string()));
  }
  int lowestFree = 0;
  while (open.count(lowestFree)) ++lowestFree;
  rlimit usual{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &usual), 0) << std::strerror(errno);
  rlimit none{static_cast<rlim_t>(lowestFree), usual.rlim_max};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &none, nullptr), 0) << std::strerror(errno);
  std::vector<int> peers = IdlePeers(SocketOf(sandbox, pid), 3);
  ASSERT_EQ(peers.size(), 3u);
  EXPECT_TRUE(SleepsForASecond(pid));
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &usual, nullptr), 0) << std::strerror(errno);
  EXPECT_EQ(PeersLeftOpen(peers), 0) << "once descriptors are free the waiting peers are taken and dropped";
  ExpectASecondCopyRaises(sandbox, doc);
  Json after = first.Dump();
  EXPECT_EQ(after.value("foreground", -1), 1) << after.dump();
  RunResult end = first.Finish();
  EXPECT_EQ(end.exitStatus, 0) << end.errorText;
}

// ---- copies started together ---------------------------------------------

TEST(Copies, OfSixStartedTogetherExactlyOneRuns) {
  constexpr int kCopies = 6;
  Sandbox sandbox;
  std::string doc = sandbox.WriteFile("doc.txt", "a line\n");
  // The barrier: every copy's shell blocks opening the FIFO until the test
  // opens its other end, and then all of them go on at once.
  std::string barrier = sandbox.PathOf("barrier.fifo");
  ASSERT_EQ(::mkfifo(barrier.c_str(), 0600), 0);
  std::vector<std::unique_ptr<ViewerProcess>> copies;
  for (int i = 0; i < kCopies; ++i) {
    copies.push_back(std::make_unique<ViewerProcess>(
        sandbox, ThroughShell("exec 3<'" + barrier + "'; exec 3<&-", {doc})));
  }
  int go = ::open(barrier.c_str(), O_WRONLY | O_CLOEXEC);  // held open until every copy is past it
  ASSERT_GE(go, 0);
  std::vector<int> running;
  for (int i = 0; i < kCopies; ++i) {
    if (!copies[i]->Dump().is_null()) running.push_back(i);
  }
  ::close(go);
  ASSERT_EQ(running.size(), 1u) << "copies that kept running";
  for (int i = 0; i < kCopies; ++i) {
    if (i == running[0]) continue;
    RunResult r = copies[i]->Finish();
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.exitStatus, kExitStatusMinusOne) << "copy " << i << ": " << r.errorText;
    EXPECT_EQ(r.errorText, "") << "copy " << i;
  }
  Json after = copies[running[0]]->Dump();
  EXPECT_EQ(after.value("foreground", -1), kCopies - 1) << "each other copy raised the one that runs";
  RunResult end = copies[running[0]]->Finish();
  EXPECT_EQ(end.exitStatus, 0) << end.errorText;
}

}  // namespace
}  // namespace viewer_test
