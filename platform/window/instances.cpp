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
#include "platform/window/winsys_private.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

struct Published {
  std::string name;  // encoded class name
  std::string path;
  int fd = -1;
};

struct Remote {
  HWND handle = nullptr;
  std::string path;
};

struct Instances {
  bool enabled = false;
  std::string folder;
  std::vector<Published> published;
  std::vector<Remote> remotes;
  std::map<int, std::string> connections;  // accepted socket -> what it sent so far
  std::uintptr_t nextRemote = std::uintptr_t{1} << 46;
};

Instances& I() {
  static Instances instances;
  return instances;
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

bool FillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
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

void CloseConnection(int fd) {
  UnwatchDescriptor(fd);
  ::close(fd);
  I().connections.erase(fd);
}

void ServeConnection(int fd) {
  char chunk[64];
  ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  std::string& received = I().connections[fd];
  if (n > 0) received.append(chunk, static_cast<std::size_t>(n));
  bool raise = received.find(kRaiseRequest) != std::string::npos;
  if (raise || n <= 0 || received.size() > 256) {
    CloseConnection(fd);
    if (raise) RaiseOnRequest();
  }
}

void AcceptConnections(int listener) {
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    I().connections[fd];
    WatchDescriptor(fd, [fd] { ServeConnection(fd); });
    // A request usually arrives with its connection: serve it before
    // anything else the same wake-up brings.
    ServeConnection(fd);
  }
}

bool FolderIsPrivate(const std::string& folder) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

void StartInstances() {
  Instances& in = I();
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
  in.enabled = true;
}

void StopInstances() {
  Instances& in = I();
  for (const Published& p : in.published) {
    UnwatchDescriptor(p.fd);
    ::close(p.fd);
    ::unlink(p.path.c_str());
  }
  in.published.clear();
  while (!in.connections.empty()) CloseConnection(in.connections.begin()->first);
  in.enabled = false;
}

void PublishClass(const std::u16string& className) {
  Instances& in = I();
  if (!in.enabled) return;
  std::string name = EncodeClassName(className);
  for (const Published& p : in.published) {
    if (p.name == name) return;
  }
  std::string path = in.folder + "/" + name + "@" + std::to_string(::getpid());
  sockaddr_un address;
  if (!FillAddress(path, &address)) return;  // too long a name to publish
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ::unlink(path.c_str());  // left by an earlier process with this pid
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return;
  }
  in.published.push_back(Published{name, path, fd});
  WatchDescriptor(fd, [fd] { AcceptConnections(fd); });
}

void UnpublishClass(const std::u16string& className) {
  Instances& in = I();
  std::string name = EncodeClassName(className);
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
  Instances& in = I();
  if (!in.enabled) return nullptr;
  std::string prefix = EncodeClassName(className) + "@";
  std::string own = std::to_string(::getpid());
  std::vector<std::string> candidates;
  if (DIR* dir = ::opendir(in.folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      std::string pid = name.substr(prefix.size());
      if (pid.empty() || pid == own || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      candidates.push_back(in.folder + "/" + name);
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

bool IsOtherCopyHandle(HWND hwnd) {
  for (const Remote& r : I().remotes) {
    if (r.handle == hwnd) return true;
  }
  return false;
}

bool RaiseOtherCopy(HWND hwnd) {
  for (const Remote& r : I().remotes) {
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

}  // namespace host
