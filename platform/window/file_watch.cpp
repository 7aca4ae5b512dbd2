// The file-watch service: inotify on the open file and on its folder, a
// slow poll where inotify tells nothing, and a message to the window.
//
// One inotify descriptor serves every watch of the process. It is one of
// the descriptors the display polls in its wait (display.h), so a change
// wakes the loop, its handler runs on the program's thread, and an idle
// viewer sleeps in poll with nothing to do: no thread, no timer. The open
// file is watched through its descriptor (/proc/self/fd/N names exactly
// the file that is open, even if its name was taken by another file since),
// for writes, truncation and attribute changes; its folder is watched for
// entries made, removed or moved under the file's name, and for the folder
// itself going. A folder event is a replacement only when the path, looked
// up again, no longer names the open file, so a busy log folder costs a
// stat per event of that name and nothing for the others.
//
// Where inotify cannot be trusted the watch polls instead, once a second,
// with a thread timer of the loop: a file on a network or FUSE file system
// (another machine's writes raise no event here; told by statfs), or a
// watch inotify refused (no descriptor, the per-user limit of watches). The
// poll compares the file's size and modification time and the identity of
// what the path names with the last look.
//
// A write storm must not become a message storm: the window's message for a
// watch is posted once, and every change until the window takes it joins
// its flags (PostOrMergeFlags). And after the descriptor has been served it
// rests for 50 ms (it leaves the wait's set, and a thread timer brings it
// back): inotify merges an event identical to the last one still unread,
// so a writer appending a thousand lines a second wakes the viewer some
// twenty times a second, not a thousand, and the first change after a
// quiet spell is still seen at once.
#include "platform/filewatch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/internal/display.h"
#include "platform/internal/files_internal.h"
#include "platform/internal/headless_testing.h"
#include "platform/text.h"
#include "platform/window/winsys_private.h"

namespace host {
namespace {

constexpr UINT kPollPeriodMs = 1000;
// How long the inotify descriptor rests after it was served.
constexpr UINT kRestMs = 50;
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// File systems whose changes made elsewhere raise no inotify event here
// (statfs's f_type).
constexpr unsigned long kUnwatchedFileSystems[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x65735546,  // FUSE
    0x01021997,  // 9P
    0x00C36400,  // Ceph
    0x5346414F,  // AFS
    0x73757245,  // Coda
    0x7461636F,  // OCFS2
    0x01161970,  // GFS2
    0x564C,      // NCP
};

// What a look at the file and its path saw.
struct Look {
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  bool pathIsFile = true;  // the path names the open file
};

struct FileWatch {
  UINT_PTR id = 0;
  HWND hwnd = nullptr;
  UINT message = 0;
  int fd = -1;               // our own duplicate of the file's descriptor
  std::string path;          // as the file system's bytes
  std::string name;          // its last component
  int fileWd = -1;           // inotify watch of the file, -1 when none
  int folderWd = -1;         // of its folder
  bool polling = false;      // the poll watches this one
  Look last;                 // the poll's last look
};

struct Watches {
  std::vector<std::unique_ptr<FileWatch>> list;
  UINT_PTR nextId = 1;
  int inotifyFd = -1;        // -1 until the first watch; -2 when inotify cannot be had
  UINT_PTR pollTimer = 0;    // the thread timer of the poll, 0 while nothing polls
  UINT_PTR restTimer = 0;    // the descriptor rests until this thread timer fires; 0 when it does not
  bool forcePolling = false; // tests: every new watch polls
};

Watches& W() {
  static Watches watches;
  return watches;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool PathIsFile(const std::string& path, int fd) {
  struct stat byPath, byFd;
  return ::stat(path.c_str(), &byPath) == 0 && ::fstat(fd, &byFd) == 0 && SameFile(byPath, byFd);
}

Look LookAt(const FileWatch& w) {
  Look look;
  struct stat info;
  if (::fstat(w.fd, &info) == 0) {
    look.size = info.st_size;
    look.mtimeNs = std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
  }
  look.pathIsFile = PathIsFile(w.path, w.fd);
  return look;
}

void Notify(const FileWatch& w, WPARAM flags) {
  if (flags != 0) PostOrMergeFlags(w.hwnd, w.message, flags, static_cast<LPARAM>(w.id));
}

bool OnUnwatchedFileSystem(int fd) {
  struct statfs info;
  if (::fstatfs(fd, &info) != 0) return true;
  const auto type = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFul;
  return std::find(std::begin(kUnwatchedFileSystems), std::end(kUnwatchedFileSystems), type) !=
         std::end(kUnwatchedFileSystems);
}

// ---- the poll

void PollWatches(HWND, UINT, UINT_PTR, DWORD) {
  for (auto& w : W().list) {
    if (!w->polling) continue;
    const Look now = LookAt(*w);
    WPARAM flags = 0;
    if (now.size != w->last.size || now.mtimeNs != w->last.mtimeNs) flags |= FILE_WATCH_CHANGED;
    // Every look that finds the path naming another file (or none) says so,
    // as every inotify event of the name does.
    if (!now.pathIsFile) flags |= FILE_WATCH_REPLACED;
    w->last = now;
    Notify(*w, flags);
  }
}

void UpdatePollTimer() {
  Watches& all = W();
  const bool any = std::any_of(all.list.begin(), all.list.end(), [](const auto& w) { return w->polling; });
  if (any && all.pollTimer == 0) {
    all.pollTimer = SetTimer(nullptr, 0, kPollPeriodMs, PollWatches);
  } else if (!any && all.pollTimer != 0) {
    KillTimer(nullptr, all.pollTimer);
    all.pollTimer = 0;
  }
}

void StartPolling(FileWatch& w) {
  w.polling = true;
  w.last = LookAt(w);
  UpdatePollTimer();
}

// ---- inotify

bool WdInUse(int wd) {
  for (const auto& w : W().list) {
    if (w->fileWd == wd || w->folderWd == wd) return true;
  }
  return false;
}

// Removes a watch descriptor that no watch uses any more.
void ReleaseWd(int wd) {
  if (wd >= 0 && W().inotifyFd >= 0 && !WdInUse(wd)) ::inotify_rm_watch(W().inotifyFd, wd);
}

void ServeEvents();

void EndRest(HWND, UINT, UINT_PTR, DWORD) {
  Watches& all = W();
  if (all.restTimer != 0) KillTimer(nullptr, all.restTimer);
  all.restTimer = 0;
  if (all.inotifyFd >= 0) WatchDescriptor(all.inotifyFd, ServeEvents);
}

void Rest() {
  Watches& all = W();
  all.restTimer = SetTimer(nullptr, 0, kRestMs, EndRest);
  if (all.restTimer != 0) UnwatchDescriptor(all.inotifyFd);
}

void ServeEvents() {
  Watches& all = W();
  bool served = false;
  alignas(struct inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(all.inotifyFd, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      // Drained (EAGAIN), or nothing more to be had.
      if (served) Rest();
      return;
    }
    served = true;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      const bool overflow = (event->mask & IN_Q_OVERFLOW) != 0;
      for (auto& w : all.list) {
        WPARAM flags = 0;
        bool lost = false;
        if (overflow) {
          flags = FILE_WATCH_CHANGED | (PathIsFile(w->path, w->fd) ? 0 : FILE_WATCH_REPLACED);
        } else if (event->wd == w->fileWd) {
          if (event->mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE)) flags |= FILE_WATCH_CHANGED;
          if ((event->mask & (IN_MOVE_SELF | IN_DELETE_SELF)) && !PathIsFile(w->path, w->fd)) {
            flags |= FILE_WATCH_REPLACED;
          }
          lost = (event->mask & IN_IGNORED) != 0;
        } else if (event->wd == w->folderWd) {
          const bool ofName = event->len > 0 && w->name == event->name;
          const bool folderGone = (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
          if ((ofName || folderGone) && !PathIsFile(w->path, w->fd)) flags |= FILE_WATCH_REPLACED;
          lost = (event->mask & IN_IGNORED) != 0;
        }
        Notify(*w, flags);
        if (lost && !w->polling) {
          // The file system dropped a watch (its folder is gone): the path
          // may come back with another folder, which only the poll sees.
          if (event->wd == w->fileWd) w->fileWd = -1;
          if (event->wd == w->folderWd) w->folderWd = -1;
          StartPolling(*w);
        }
      }
    }
  }
}

int InotifyDescriptor() {
  Watches& all = W();
  if (all.inotifyFd == -1) {
    all.inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (all.inotifyFd < 0) {
      all.inotifyFd = -2;
    } else {
      WatchDescriptor(all.inotifyFd, ServeEvents);
    }
  }
  return all.inotifyFd;
}

// The inotify watches of w; false when inotify refused either.
bool WatchWithInotify(FileWatch& w) {
  const int fd = InotifyDescriptor();
  if (fd < 0) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(w.fd);
  w.fileWd = ::inotify_add_watch(fd, self.c_str(), kFileEvents | IN_MASK_ADD);
  const auto slash = w.path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : w.path.substr(0, slash));
  w.folderWd = ::inotify_add_watch(fd, folder.c_str(), kFolderEvents | IN_ONLYDIR | IN_MASK_ADD);
  if (w.fileWd >= 0 && w.folderWd >= 0) return true;
  const int fileWd = w.fileWd, folderWd = w.folderWd;
  w.fileWd = w.folderWd = -1;
  ReleaseWd(fileWd);
  ReleaseWd(folderWd);
  return false;
}

}  // namespace

namespace testing {

void PollFileWatches(bool poll) { W().forcePolling = poll; }

}  // namespace testing
}  // namespace host

UINT_PTR WatchFileW(HWND hwnd, UINT message, HANDLE file, LPCWSTR path) {
  host::EnsureWindowSystem();
  const int fd = host::FileDescriptor(file);
  if (fd < 0 || path == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto w = std::make_unique<host::FileWatch>();
  w->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (w->fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return 0;
  }
  host::Watches& all = host::W();
  w->id = all.nextId++;
  w->hwnd = hwnd;
  w->message = message;
  w->path = host::ToUtf8(path);
  const auto slash = w->path.rfind('/');
  w->name = slash == std::string::npos ? w->path : w->path.substr(slash + 1);
  host::FileWatch& watch = *w;
  all.list.push_back(std::move(w));
  if (all.forcePolling || host::OnUnwatchedFileSystem(watch.fd) || !host::WatchWithInotify(watch)) {
    host::StartPolling(watch);
  }
  return watch.id;
}

BOOL UnwatchFile(UINT_PTR watch) {
  host::Watches& all = host::W();
  auto it = std::find_if(all.list.begin(), all.list.end(), [watch](const auto& w) { return w->id == watch; });
  if (it == all.list.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::unique_ptr<host::FileWatch> gone = std::move(*it);
  all.list.erase(it);
  host::ReleaseWd(gone->fileWd);
  host::ReleaseWd(gone->folderWd);
  ::close(gone->fd);
  host::UpdatePollTimer();
  return TRUE;
}

BOOL PathNamesFile(LPCWSTR path, HANDLE file) {
  const int fd = host::FileDescriptor(file);
  if (fd < 0 || path == nullptr) return FALSE;
  return host::PathIsFile(host::ToUtf8(path), fd) ? TRUE : FALSE;
}
