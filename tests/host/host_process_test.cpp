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
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// A font configuration that lists no font at all: the start says so and
// ends with code 2 instead of showing a blank screen.
TEST(NoFonts, TheStartEndsWithCodeTwoAndSaysWhy) {
  Sandbox sandbox;
  const std::string config = sandbox.WriteFile(
      "fonts.conf", "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                    "<fontconfig><cachedir>" + sandbox.PathOf("fc-cache") + "</cachedir></fontconfig>\n");
  RunOptions options = Options({"dump"}, {sandbox.WriteFile("doc.txt", "text\n")});
  options.WithEnv("FONTCONFIG_FILE", config).WithEnv("XDG_CACHE_HOME", sandbox.PathOf("cache"));
  options.killAfterSeconds = kHangGuardSeconds;
  const RunResult r = RunViewer(sandbox, options);
  EXPECT_EQ(r.exitStatus, 2) << r.errorText;
  EXPECT_TRUE(r.dumps.empty());
  EXPECT_NE(r.errorText.find(
                "nimbrel: no font can be found (the font configuration lists none), so no text could be shown\n"),
            std::string::npos)
      << r.errorText;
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

// A runtime folder whose path leaves no room in a socket address (107
// bytes): the first copy still publishes its socket and a second one finds
// it at once, hands its document over and ends with -1, instead of waiting
// for a socket that never comes and then running as well.
TEST(InstanceSocket, ARuntimeFolderWithALongPathStillFindsTheFirstCopy) {
  Sandbox sandbox;
  const std::string runtime = sandbox.PathOf(std::string(150, 'r'));
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  const std::string doc = sandbox.WriteFile("doc.txt", "first document\n");
  const std::string other = sandbox.WriteFile("other.txt", "second document\n");
  RunOptions options = Options({}, {doc});
  options.WithEnv("XDG_RUNTIME_DIR", runtime);
  options.killAfterSeconds = kHangGuardSeconds;
  ViewerProcess first(sandbox, options);
  ASSERT_FALSE(first.Dump().is_null()) << "the first copy did not start";

  RunOptions secondOptions = Options({}, {other});
  secondOptions.WithEnv("XDG_RUNTIME_DIR", runtime);
  secondOptions.killAfterSeconds = kHangGuardSeconds;
  const RunResult second = RunViewer(sandbox, secondOptions);
  EXPECT_EQ(second.exitStatus, kExitStatusMinusOne) << second.errorText;
  EXPECT_EQ(second.errorText, "");
  const Json after = first.Dump();
  EXPECT_EQ(after.value("title", ""), "Nimbrel - " + other);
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

// ---- close requests from signals ------------------------------------------

// Waits until the process has ended, without reaping it (Finish does), for
// at most kHangGuardSeconds; false when it is still running then.
bool EndsOnItsOwn(pid_t pid) {
  const auto deadline = Clock::now() + std::chrono::seconds(kHangGuardSeconds);
  while (Clock::now() < deadline) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      return true;
    }
    usleep(10000);
  }
  return false;
}

// The sandbox's registry gets AutoSavePos 0, so only a close saves the
// remembered position.
void SaveNoPositionWhileScrolling(const Sandbox& sandbox) {
  const std::string seed = sandbox.WriteFile(
      "seed.reg", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Harvoln\\Nimbrel\\Settings]\n"
                  "\"AutoSavePos\"=dword:00000000\n");
  const std::string command =
      "NIMBREL_REGISTRY='" + sandbox.Registry() + "' '" NIMBREL_BINARY_DIR "/app/nimbrel-reg' import '" + seed + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

// SIGTERM, SIGINT and SIGHUP are each a request to close the window, in the
// headless display too: the program ends normally, and the position it had
// is the one the next start opens.
TEST(CloseSignals, EachEndsTheRunAsAClose) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    Sandbox sandbox;
    SaveNoPositionWhileScrolling(sandbox);
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "line " + std::to_string(i) + "\n";
    const std::string doc = sandbox.WriteFile("doc.txt", lines);
    ViewerProcess viewer(sandbox, Options({"key Next", "key Next"}, {doc}));
    const Json moved = viewer.Dump();
    ASSERT_FALSE(moved.is_null());
    ASSERT_NE(RowTexts(moved).at(0), "line 0");
    ASSERT_EQ(::kill(viewer.Pid(), signal), 0);
    const bool ended = EndsOnItsOwn(viewer.Pid());
    const RunResult r = viewer.Finish();
    EXPECT_TRUE(ended) << "the signal did not end the run";
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitStatus, 0) << r.errorText;
    const RunResult next = RunViewer(sandbox, Options({"dump"}));
    ASSERT_EQ(next.dumps.size(), 1u) << next.errorText;
    EXPECT_EQ(RowTexts(next.dumps[0]), RowTexts(moved)) << "the position was not saved";
  }
}

// ---- headless screenshots ----------------------------------------------------

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A screenshot replaces a regular file whole, keeping its mode, or makes a
// new one; anything else at the path (a FIFO, a folder, a link) is refused
// with a message and left as it was; no temporary file is left behind.
TEST(HeadlessScreenshot, ReplacesOnlyARegularFileAndLeavesTheRestAlone) {
  Sandbox sandbox;
  const std::string doc = sandbox.WriteFile("doc.txt", "text\n");
  const std::string shots = sandbox.PathOf("shots");
  ASSERT_EQ(mkdir(shots.c_str(), 0755), 0);
  const std::string old = sandbox.WriteFile("shots/old.png", "old bytes");
  ASSERT_EQ(chmod(old.c_str(), 0640), 0);
  const std::string fifo = shots + "/fifo.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = shots + "/folder.png";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string kept = sandbox.WriteFile("shots/kept", "kept bytes");
  const std::string link = shots + "/link.png";
  ASSERT_EQ(symlink(kept.c_str(), link.c_str()), 0);
  const std::string fresh = shots + "/new.png";

  RunOptions options = Options({"screenshot " + old, "screenshot " + fresh, "screenshot " + fifo,
                                "screenshot " + folder, "screenshot " + link, "dump"},
                               {doc});
  options.killAfterSeconds = kHangGuardSeconds;
  const RunResult r = RunViewer(sandbox, options);
  EXPECT_FALSE(r.killed) << "a screenshot hung";
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
  EXPECT_EQ(r.dumps.size(), 1u);

  EXPECT_EQ(Contents(old).substr(0, 4), "\x89PNG");
  struct stat info {};
  ASSERT_EQ(stat(old.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(Contents(fresh), Contents(old));
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(Contents(kept), "kept bytes");
  for (const std::string& path : {fifo, folder, link}) {
    EXPECT_NE(r.errorText.find("nimbrel script: screenshot: cannot write \"" + path + "\": it is not a regular file"),
              std::string::npos)
        << r.errorText;
  }
  EXPECT_EQ(Names(shots), (std::vector<std::string>{"fifo.png", "folder.png", "kept", "link.png", "new.png",
                                                    "old.png"}));
}

// Under a file size limit (ulimit -f) a write past it fails (SIGXFSZ is
// ignored): the screenshot says so, the file it would have replaced keeps
// its bytes, its temporary file is gone, and the run goes on to its end.
TEST(HeadlessScreenshot, AWriteBeyondTheFileSizeLimitFailsAndKeepsTheTarget) {
  Sandbox sandbox;
  const std::string doc = sandbox.WriteFile("doc.txt", "text\n");
  const std::string shots = sandbox.PathOf("shots");
  ASSERT_EQ(mkdir(shots.c_str(), 0755), 0);
  const std::string target = sandbox.WriteFile("shots/shot.png", "the picture before");
  const std::string script = sandbox.WriteFile("script", "screenshot " + target + "\ndump\n");
  RunOptions options = ThroughShell("ulimit -f 1", {doc});
  options.WithEnv("NIMBREL_SCRIPT", script);
  const RunResult r = RunViewer(sandbox, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitStatus, 0) << r.errorText;
  EXPECT_EQ(r.dumps.size(), 1u);
  EXPECT_NE(r.errorText.find("nimbrel script: screenshot: cannot write \"" + target + "\""), std::string::npos)
      << r.errorText;
  EXPECT_EQ(Contents(target), "the picture before");
  EXPECT_EQ(Names(shots), std::vector<std::string>{"shot.png"});
}

}  // namespace
}  // namespace viewer_test
