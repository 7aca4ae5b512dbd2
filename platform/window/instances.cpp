// Finding and raising the other running copies of the program.
//
// Each copy publishes the classes of its top-level windows as listening
// Unix sockets named "<class>@<pid>" in one folder per user:
// $XDG_RUNTIME_DIR/nimbrel, or /tmp/nimbrel-<uid> without a runtime folder.
// The folder must be a real folder owned by the user with no access for
// anyone else (it is created with mode 0700); when it is not, this copy
// neither publishes nor looks, rather than talk to sockets others control.
// FindWindowW looks here after its own windows: a socket that accepts a
// connection belongs to a live copy and is answered with a handle standing
// for it; one that refuses belongs to a copy that died and is removed.
// SetForegroundWindow on such a handle connects again and sends "raise";
// the owner serves its sockets inside its wait for input (no threads) and
// brings its window forward. A copy removes its sockets when the last
// window of the class goes and at exit; a copy that was killed leaves them
// behind for the next finder to remove.
//
// Copies started at the same moment must not all miss one another: between
// a copy's FindWindowW and the window that publishes its socket there is
// time for the others to look too. So a FindWindowW that finds no copy
// claims the class: it takes an exclusive flock on "<class>.lock" in the
// folder and holds it until the class is unpublished or the process ends
// (the system drops the lock of a copy that dies). A copy that finds the
// claim taken knows another copy is starting, and looks again for its
// socket until it appears (or the claim is dropped, and it can take it
// itself). Lock files are never removed: removing one that another copy
// has just opened would let a third copy lock a new file beside it. A
// claim is never held without its socket: a class that cannot be published
// drops its claim at once. A socket address holds a path of at most 107
// bytes; in a folder with a longer path the sockets are bound and reached
// through the folder's descriptor (/proc/self/fd/N/NAME).
//
// Serving the sockets never makes the loop spin and never lets peers hold
// it: at most kMaxConnections are open at once (a new one pushes out the
// oldest), a peer must send a whole request within kRequestTimeoutMs of its
// connection, and when accept fails for want of descriptors (or memory) the
// listener is left unwatched for kAcceptPauseMs, since the waiting
// connection would make it readable again at once. The deadlines run on
// one timerfd that the wait watches like the sockets.
//
// A request is one line: "raise", or "copydata KIND SIZE" followed by SIZE
// bytes (WM_COPYDATA sent to the handle: KIND is its dwData, SIZE at most
// kMaxCopyDataBytes), which the main window is then sent. A connection that
// sends anything else, more than kMaxRequestBytes without a line end, or
// not all of its data before its deadline, is closed. Only a peer of this
// user is heard (SO_PEERCRED); the private folder keeps others out already,
// and this holds even where that folder was made by someone else's mistake.
#include "platform/window/winsys_private.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/internal/display.h"
#include "platform/text.h"

namespace host {
namespace {

constexpr char kRaiseRequest[] = "raise\n";
constexpr char kCopyDataRequest[] = "copydata ";
constexpr int kListenBacklog = 16;
constexpr std::size_t kMaxConnections = 4;
constexpr std::uint64_t kRequestTimeoutMs = 1000;
constexpr std::uint64_t kAcceptPauseMs = 250;
constexpr std::size_t kMaxRequestBytes = 4096;
// One serving of a listener accepts at most this many connections, so that
// peers connecting without pause cannot keep the program in it.
constexpr int kAcceptsPerServe = 64;
// How long a copy that found the class claimed waits for the claiming
// copy's socket, and how often it looks.
constexpr std::uint64_t kClaimWaitMs = 5000;
constexpr useconds_t kClaimLookIntervalUs = 10 * 1000;

struct Published {
  std::string name;  // encoded class name
  std::string path;
  int fd = -1;
  std::uint64_t pausedUntil = 0;  // accept failed: unwatched until then (0: watched)
};

struct Remote {
  HWND handle = nullptr;
  std::string path;
};

struct Connection {
  std::string received;  // what it sent so far, short of a line end
  std::uint64_t deadline = 0;
};

struct Claim {
  std::string name;  // encoded class name
  int fd = -1;       // the lock file, flocked
};

struct Instances {
  bool enabled = false;
  std::string folder;
  int folderFd = -1;  // the folder (O_PATH), for socket addresses relative to it
  int timer = -1;  // timerfd for the deadlines of connections and paused listeners
  std::vector<Published> published;
  std::vector<Remote> remotes;
  std::vector<Claim> claims;
  std::map<int, Connection> connections;  // accepted socket -> its state
  std::uintptr_t nextRemote = std::uintptr_t{1} << 46;
};

Instances& InstanceState() {
  static Instances instances;
  return instances;
}

std::uint64_t MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

// Class names compare without regard to case; the file name keeps letters,
// digits, '_' and '-' and writes every other byte as %XX.
std::string EncodeClassName(const std::u16string& className) {
  std::string out;
  for (unsigned char c : ToUtf8(className)) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out.append(hex);
    }
  }
  return out;
}

// The address of the socket at path. A socket address holds at most 107
// bytes of path: a socket in a folder whose path is longer is reached
// through the folder's open descriptor, as /proc/self/fd/N/NAME, which the
// system resolves like the path itself.
bool FillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::string target = path;
  const Instances& in = InstanceState();
  const std::string folder = in.folder + "/";
  if (target.size() >= sizeof address->sun_path && in.folderFd >= 0 &&
      target.compare(0, folder.size(), folder) == 0) {
    target = "/proc/self/fd/" + std::to_string(in.folderFd) + "/" + target.substr(folder.size());
  }
  if (target.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, target.c_str(), target.size() + 1);
  return true;
}

// A connected socket to path, -1 when nobody listens there (errno says why).
int Connect(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, &address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A copy that is busy accepts a little later; never hang on it.
  timeval timeout{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

void AcceptConnections(int listener);

// Sets the timer to the earliest deadline of a connection or a paused
// listener, or stops it.
void ArmTimer() {
  Instances& in = InstanceState();
  std::uint64_t next = 0;
  for (const auto& [fd, c] : in.connections) {
    if (!next || c.deadline < next) next = c.deadline;
  }
  for (const Published& p : in.published) {
    if (p.pausedUntil && (!next || p.pausedUntil < next)) next = p.pausedUntil;
  }
  itimerspec when{};
  if (next) {
    when.it_value.tv_sec = static_cast<time_t>(next / 1000);
    when.it_value.tv_nsec = static_cast<long>(next % 1000) * 1000000;
  }
  ::timerfd_settime(in.timer, TFD_TIMER_ABSTIME, &when, nullptr);
}

void CloseConnection(int fd) {
  UnwatchDescriptor(fd);
  ::close(fd);
  InstanceState().connections.erase(fd);
}

void CloseOldestConnection() {
  auto& connections = InstanceState().connections;
  auto oldest = std::min_element(connections.begin(), connections.end(),
                                 [](const auto& a, const auto& b) { return a.second.deadline < b.second.deadline; });
  if (oldest != connections.end()) CloseConnection(oldest->first);
}

// A decimal number of digits only, at most max; false otherwise.
bool ParseCount(const std::string& text, std::uint64_t max, std::uint64_t* value) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || v > max) return false;
  *value = v;
  return true;
}

// The connection's request, once its line (and any data after it) has come:
// carried out, and the connection closed. False while the data is still to
// come (the connection's deadline bounds the wait).
bool HandleRequest(int fd, const std::string& received, std::size_t lineEnd) {
  const std::string line = received.substr(0, lineEnd);
  if (line + "\n" == kRaiseRequest) {
    CloseConnection(fd);
    RaiseOnRequest();
    return true;
  }
  const std::size_t prefix = sizeof kCopyDataRequest - 1;
  std::uint64_t kind = 0, size = 0;
  std::size_t space = line.find(' ', prefix);
  if (line.compare(0, prefix, kCopyDataRequest) != 0 || space == std::string::npos ||
      !ParseCount(line.substr(prefix, space - prefix), UINTPTR_MAX, &kind) ||
      !ParseCount(line.substr(space + 1), kMaxCopyDataBytes, &size)) {
    CloseConnection(fd);
    return true;
  }
  const std::size_t have = received.size() - lineEnd - 1;
  if (have < size) return false;
  std::string data = received.substr(lineEnd + 1, static_cast<std::size_t>(size));
  const bool whole = have == size;  // anything after the data is not a request of ours
  CloseConnection(fd);
  if (whole) CopyDataOnRequest(static_cast<ULONG_PTR>(kind), data);
  return true;
}

// True when the peer of a connected socket is a process of this user.
bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
         peer.uid == ::getuid();
}

void ServeConnection(int fd) {
  auto it = InstanceState().connections.find(fd);
  if (it == InstanceState().connections.end()) return;
  char chunk[256];
  ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    CloseConnection(fd);  // the peer is done, or the connection failed
    return;
  }
  std::string& received = it->second.received;
  received.append(chunk, static_cast<std::size_t>(n));
  std::size_t end = received.find('\n');
  if (end != std::string::npos && end <= kMaxRequestBytes) {
    HandleRequest(fd, received, end);  // or its data is still to come
  } else if (end != std::string::npos || received.size() > kMaxRequestBytes) {
    CloseConnection(fd);
  }
}

void WatchListener(Published& p) {
  int fd = p.fd;
  p.pausedUntil = 0;
  WatchDescriptor(fd, [fd] { AcceptConnections(fd); });
}

void AcceptConnections(int listener) {
  Instances& in = InstanceState();
  for (int accepted = 0; accepted < kAcceptsPerServe;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      if ((errno == EMFILE || errno == ENFILE) && !in.connections.empty()) {
        CloseOldestConnection();  // a descriptor for the newcomer
        continue;
      }
      // Nothing to free: the connection stays queued, and the listener
      // rests until the timer.
      for (Published& p : in.published) {
        if (p.fd != listener) continue;
        UnwatchDescriptor(listener);
        p.pausedUntil = MonotonicMs() + kAcceptPauseMs;
      }
      break;
    }
    ++accepted;
    if (!PeerIsThisUser(fd)) {
      ::close(fd);
      continue;
    }
    in.connections[fd].deadline = MonotonicMs() + kRequestTimeoutMs;
    WatchDescriptor(fd, [fd] { ServeConnection(fd); });
    if (in.connections.size() > kMaxConnections) CloseOldestConnection();
    // A request usually arrives with its connection: serve it before
    // anything else the same wake-up brings.
    ServeConnection(fd);
  }
  ArmTimer();
}

// The timer: connections past their deadline are closed, paused listeners
// are watched again.
void OnTimer() {
  Instances& in = InstanceState();
  std::uint64_t expirations = 0;
  while (::read(in.timer, &expirations, sizeof expirations) > 0) {
  }
  std::uint64_t now = MonotonicMs();
  std::vector<int> late;
  for (const auto& [fd, c] : in.connections) {
    if (c.deadline <= now) late.push_back(fd);
  }
  for (int fd : late) CloseConnection(fd);
  for (Published& p : in.published) {
    if (p.pausedUntil && p.pausedUntil <= now) WatchListener(p);
  }
  ArmTimer();
}

// Takes the claim of a class for this copy: 1 when taken (or already held),
// 0 when another live copy holds it, -1 when there is no lock file to take.
int TakeClaim(const std::string& name) {
  Instances& in = InstanceState();
  for (const Claim& c : in.claims) {
    if (c.name == name) return 1;
  }
  std::string path = in.folder + "/" + name + ".lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // a FIFO or a device is nobody's claim
    ::close(fd);
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    in.claims.push_back(Claim{name, fd});
    return 1;
  }
  int saved = errno;
  ::close(fd);
  return saved == EWOULDBLOCK ? 0 : -1;
}

void DropClaim(const std::string& name) {
  auto& claims = InstanceState().claims;
  for (auto it = claims.begin(); it != claims.end(); ++it) {
    if (it->name != name) continue;
    ::close(it->fd);  // closing the last descriptor of the file drops the lock
    claims.erase(it);
    return;
  }
}

// A handle for a live copy that publishes the class (encoded name), or null.
// Sockets of copies that died are removed on the way.
HWND ConnectToPublished(const std::string& name) {
  Instances& in = InstanceState();
  std::string prefix = name + "@";
  std::string own = std::to_string(::getpid());
  std::vector<std::string> candidates;
  if (DIR* dir = ::opendir(in.folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string file = entry->d_name;
      if (file.compare(0, prefix.size(), prefix) != 0) continue;
      std::string pid = file.substr(prefix.size());
      if (pid.empty() || pid == own || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      candidates.push_back(in.folder + "/" + file);
    }
    ::closedir(dir);
  }
  std::sort(candidates.begin(), candidates.end());
  for (const std::string& path : candidates) {
    int fd = Connect(path);
    if (fd < 0) {
      if (errno == ECONNREFUSED || errno == ENOENT) ::unlink(path.c_str());  // its copy is gone
      continue;
    }
    ::close(fd);
    for (const Remote& r : in.remotes) {
      if (r.path == path) return r.handle;
    }
    HWND handle = reinterpret_cast<HWND>(in.nextRemote);
    in.nextRemote += 4;
    in.remotes.push_back(Remote{handle, path});
    return handle;
  }
  return nullptr;
}

bool FolderIsPrivate(const std::string& folder) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

void StartInstances() {
  Instances& in = InstanceState();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    in.folder = std::string(runtime) + "/nimbrel";
  } else {
    in.folder = "/tmp/nimbrel-" + std::to_string(::getuid());
  }
  if (::mkdir(in.folder.c_str(), 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "nimbrel: cannot create %s (%s); other copies are not looked for\n", in.folder.c_str(),
                 std::strerror(errno));
    return;
  }
  if (!FolderIsPrivate(in.folder)) {
    std::fprintf(stderr, "nimbrel: %s is not a private folder of this user; other copies are not looked for\n",
                 in.folder.c_str());
    return;
  }
  in.timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (in.timer < 0) {
    std::fprintf(stderr, "nimbrel: cannot make a timer (%s); other copies are not looked for\n",
                 std::strerror(errno));
    return;
  }
  WatchDescriptor(in.timer, [] { OnTimer(); });
  in.folderFd = ::open(in.folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  in.enabled = true;
}

void StopInstances() {
  Instances& in = InstanceState();
  for (const Published& p : in.published) {
    UnwatchDescriptor(p.fd);
    ::close(p.fd);
    ::unlink(p.path.c_str());
  }
  in.published.clear();
  while (!in.connections.empty()) CloseConnection(in.connections.begin()->first);
  while (!in.claims.empty()) DropClaim(in.claims.front().name);
  if (in.timer >= 0) {
    UnwatchDescriptor(in.timer);
    ::close(in.timer);
    in.timer = -1;
  }
  if (in.folderFd >= 0) {
    ::close(in.folderFd);
    in.folderFd = -1;
  }
  in.enabled = false;
}

void PublishClass(const std::u16string& className) {
  Instances& in = InstanceState();
  if (!in.enabled) return;
  std::string name = EncodeClassName(className);
  for (const Published& p : in.published) {
    if (p.name == name) return;
  }
  std::string path = in.folder + "/" + name + "@" + std::to_string(::getpid());
  // A class that cannot be published lets go of its claim at once: a copy
  // starting later must not wait for a socket that never comes.
  sockaddr_un address;
  if (!FillAddress(path, &address)) {  // too long a name to publish
    DropClaim(name);
    return;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    DropClaim(name);
    return;
  }
  ::unlink(path.c_str());  // left by an earlier process with this pid
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, kListenBacklog) != 0) {
    ::close(fd);
    DropClaim(name);
    return;
  }
  in.published.push_back(Published{name, path, fd});
  WatchListener(in.published.back());
}

void UnpublishClass(const std::u16string& className) {
  Instances& in = InstanceState();
  std::string name = EncodeClassName(className);
  DropClaim(name);
  for (auto it = in.published.begin(); it != in.published.end(); ++it) {
    if (it->name != name) continue;
    UnwatchDescriptor(it->fd);
    ::close(it->fd);
    ::unlink(it->path.c_str());
    in.published.erase(it);
    return;
  }
}

HWND FindOtherCopy(const std::u16string& className) {
  Instances& in = InstanceState();
  if (!in.enabled) return nullptr;
  std::string name = EncodeClassName(className);
  std::uint64_t giveUpAt = MonotonicMs() + kClaimWaitMs;
  for (;;) {
    if (HWND found = ConnectToPublished(name)) return found;
    // No copy publishes the class: this one claims it, unless another copy
    // has claimed it and is about to publish.
    if (TakeClaim(name) != 0) return nullptr;
    if (MonotonicMs() >= giveUpAt) {
      std::fprintf(stderr, "nimbrel: another copy is starting but does not answer; this one runs too\n");
      return nullptr;
    }
    ::usleep(kClaimLookIntervalUs);
  }
}

bool IsOtherCopyHandle(HWND hwnd) {
  for (const Remote& r : InstanceState().remotes) {
    if (r.handle == hwnd) return true;
  }
  return false;
}

bool RaiseOtherCopy(HWND hwnd) {
  for (const Remote& r : InstanceState().remotes) {
    if (r.handle != hwnd) continue;
    int fd = Connect(r.path);
    if (fd < 0) return false;
    bool sent = ::send(fd, kRaiseRequest, sizeof kRaiseRequest - 1, MSG_NOSIGNAL) ==
                static_cast<ssize_t>(sizeof kRaiseRequest - 1);
    ::close(fd);
    return sent;
  }
  return false;
}

bool SendCopyDataToOtherCopy(HWND hwnd, const COPYDATASTRUCT& data) {
  if (data.cbData > kMaxCopyDataBytes || (data.cbData > 0 && data.lpData == nullptr)) return false;
  for (const Remote& r : InstanceState().remotes) {
    if (r.handle != hwnd) continue;
    std::string request = kCopyDataRequest + std::to_string(data.dwData) + " " + std::to_string(data.cbData) + "\n";
    request.append(static_cast<const char*>(data.lpData), data.cbData);
    int fd = Connect(r.path);
    if (fd < 0) return false;
    std::size_t sent = 0;
    while (sent < request.size()) {
      ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return sent == request.size();
  }
  return false;
}

}  // namespace host
