// The files service: read-only file handles, mapping objects and views.
//
// A file handle is the layer's own object around a descriptor opened
// O_RDONLY; a mapping object keeps a duplicate of that descriptor and its
// size; a view is one mmap(PROT_READ, MAP_SHARED) of exactly the range asked
// for. Handles are looked up in a table of live objects, so a stale or
// foreign handle is refused with ERROR_INVALID_HANDLE instead of being
// dereferenced.
//
// Opening must never block and must never touch anything but a regular
// file: the path comes from the user, and a FIFO would hang the viewer on
// open, a device could be a tape. So the open is non-blocking and without a
// controlling terminal, and anything that fstat does not call a regular file
// is closed again and refused like a file that cannot be opened.
//
// A mapped file can shrink under us (another program truncates a log). The
// kernel then raises SIGBUS when a page past the new end is touched. The
// views live in a fixed table that a SIGBUS handler reads without locking or
// allocating: a fault inside one of our views is answered by mapping
// anonymous zero pages from the faulting page to the end of that view (every
// later page of the view lies past the end of the file as well), and the
// read goes on and sees zeros. A fault anywhere else goes back to the action
// that was installed before ours.
//
// The calls may come from several threads at once (the search's workers map
// views of their own while the window's thread opens and closes files): one
// lock guards the handle table and the view table's claims, held for the
// whole of each call so that no handle is closed while another thread maps
// through it. The SIGBUS handler takes no lock; it only reads the table's
// atomics, as before.
#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "platform/errors.h"
#include "platform/internal/files_internal.h"
#include "platform/text.h"

namespace {

enum class HandleKind { kFile, kMapping };

struct HostHandle {
  HandleKind kind;
  int fd;              // the descriptor (a mapping's own duplicate)
  std::uint64_t size;  // mappings: the size of the mapping object
};

// Never destroyed, so a handle closed while static objects are torn down
// at exit still finds its table.
std::unordered_set<HostHandle*>& LiveHandles() {
  static auto* handles = new std::unordered_set<HostHandle*>;
  return *handles;
}

// Held by every call that reads or changes the tables.
std::mutex& TableLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

HostHandle* FindHandle(HANDLE handle, HandleKind kind) {
  auto* object = static_cast<HostHandle*>(handle);
  auto& live = LiveHandles();
  if (live.find(object) == live.end() || object->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

HANDLE NewHandle(HandleKind kind, int fd, std::uint64_t size) {
  auto* object = new HostHandle{kind, fd, size};
  LiveHandles().insert(object);
  return object;
}

void SetLastErrorFromErrno() { SetLastError(ErrorFromErrno(errno)); }

// ---- the views, readable from the SIGBUS handler --------------------------

constexpr int kMaxViews = 64;

struct ViewSlot {
  std::atomic<std::uintptr_t> start;  // first byte of the view; 0 when free
  std::atomic<std::size_t> length;    // bytes of the view
};

ViewSlot viewSlots[kMaxViews];
std::uintptr_t pageSize = 4096;
struct sigaction previousBusAction;
bool busHandlerInstalled = false;

static_assert(std::atomic<std::uintptr_t>::is_always_lock_free, "view table must be lock-free");
static_assert(std::atomic<std::size_t>::is_always_lock_free, "view table must be lock-free");

void OnBusError(int signal, siginfo_t* info, void* context) {
  (void)context;
  int savedErrno = errno;
  auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (ViewSlot& slot : viewSlots) {
    std::uintptr_t start = slot.start.load();
    if (start == 0) continue;
    std::uintptr_t end = start + slot.length.load();
    if (address < start || address >= end) continue;
    std::uintptr_t page = address & ~(pageSize - 1);
    std::uintptr_t mappedEnd = (end + pageSize - 1) & ~(pageSize - 1);
    void* zeros = mmap(reinterpret_cast<void*>(page), mappedEnd - page, PROT_READ,
                       MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (zeros != MAP_FAILED) {
      errno = savedErrno;
      return;  // the faulting read runs again and sees zeros
    }
    break;
  }
  // Not one of ours (or no memory for zeros): hand it back. A fault raises
  // again when the instruction re-runs; a signal sent by kill is re-raised.
  sigaction(SIGBUS, &previousBusAction, nullptr);
  if (info->si_code <= 0) raise(signal);
  errno = savedErrno;
}

void InstallBusHandler() {
  if (busHandlerInstalled) return;
  long size = sysconf(_SC_PAGESIZE);
  if (size > 0) pageSize = static_cast<std::uintptr_t>(size);
  struct sigaction action = {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &previousBusAction) == 0) busHandlerInstalled = true;
}

ViewSlot* FreeViewSlot() {
  for (ViewSlot& slot : viewSlots) {
    if (slot.start.load() == 0) return &slot;
  }
  return nullptr;
}

ViewSlot* FindView(std::uintptr_t start) {
  if (start == 0) return nullptr;
  for (ViewSlot& slot : viewSlots) {
    if (slot.start.load() == start) return &slot;
  }
  return nullptr;
}

std::uint64_t Join(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

}  // namespace

int host::FileDescriptor(HANDLE file) {
  HostHandle* object = FindHandle(file, HandleKind::kFile);
  return object ? object->fd : -1;
}

HANDLE CreateFileForMappingW(LPCWSTR path, DWORD access, DWORD share, void* security,
                             DWORD creation, DWORD flags, HANDLE templateFile) {
  (void)share;         // reading never conflicts with other readers here
  (void)security;      // no security attributes on this host
  (void)flags;         // attributes only matter to files being created
  (void)templateFile;  // likewise
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if ((access & GENERIC_WRITE) || !(access & GENERIC_READ)) {
    SetLastError(ERROR_ACCESS_DENIED);  // files are only ever read
    return INVALID_HANDLE_VALUE;
  }
  if (creation != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string hostPath = host::ToUtf8(path);
  int fd;
  do {
    fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    SetLastErrorFromErrno();
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  std::lock_guard<std::mutex> hold(TableLock());
  return NewHandle(HandleKind::kFile, fd, 0);
}

DWORD GetFileAttributesW(LPCWSTR path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string hostPath = host::ToUtf8(path);
  struct stat info;
  if (stat(hostPath.c_str(), &info) != 0) {
    SetLastErrorFromErrno();
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  if (!S_ISREG(info.st_mode)) return FILE_ATTRIBUTE_DEVICE;
  return FILE_ATTRIBUTE_NORMAL;
}

DWORD GetFileSize(HANDLE file, DWORD* high) {
  std::lock_guard<std::mutex> hold(TableLock());
  HostHandle* object = FindHandle(file, HandleKind::kFile);
  if (!object) return INVALID_FILE_SIZE;
  struct stat info;
  if (fstat(object->fd, &info) != 0) {
    SetLastErrorFromErrno();
    return INVALID_FILE_SIZE;
  }
  auto size = static_cast<std::uint64_t>(info.st_size);
  if (high) *high = static_cast<DWORD>(size >> 32);
  auto low = static_cast<DWORD>(size);
  if (low == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
  return low;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, DWORD* read, void* overlapped) {
  HostHandle* object = FindHandle(file, HandleKind::kFile);
  if (!object) return FALSE;
  if (buffer == nullptr || read == nullptr || overlapped != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ssize_t got;
  do {
    got = ::read(object->fd, buffer, bytes);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    *read = 0;
    SetLastErrorFromErrno();
    return FALSE;
  }
  *read = static_cast<DWORD>(got);
  return TRUE;
}

HANDLE CreateFileMappingW(HANDLE file, void* security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) {
  std::lock_guard<std::mutex> hold(TableLock());
  (void)security;
  HostHandle* object = FindHandle(file, HandleKind::kFile);
  if (!object) return nullptr;
  if (protect != PAGE_READONLY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (name) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  std::uint64_t size = Join(maximumSizeHigh, maximumSizeLow);
  if (size == 0) {
    struct stat info;
    if (fstat(object->fd, &info) != 0) {
      SetLastErrorFromErrno();
      return nullptr;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    if (size == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);  // nothing to map
      return nullptr;
    }
  }
  // A mapping larger than the file is allowed: its pages past the end of the
  // file read as zeros, as after a truncation.
  int fd = fcntl(object->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  return NewHandle(HandleKind::kMapping, fd, size);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  std::lock_guard<std::mutex> hold(TableLock());
  HostHandle* object = FindHandle(mapping, HandleKind::kMapping);
  if (!object) return nullptr;
  if (access & FILE_MAP_WRITE) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (!(access & FILE_MAP_READ)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::uint64_t offset = Join(offsetHigh, offsetLow);
  if (offset % kMappingAllocationGranularity != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  if (offset >= object->size || bytes > object->size - offset) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (bytes == 0) bytes = static_cast<SIZE_T>(object->size - offset);

  InstallBusHandler();
  ViewSlot* slot = FreeViewSlot();
  if (!slot) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* address = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, object->fd, static_cast<off_t>(offset));
  if (address == MAP_FAILED) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  slot->length.store(bytes);
  slot->start.store(reinterpret_cast<std::uintptr_t>(address));
  return address;
}

BOOL UnmapViewOfFile(LPCVOID address) {
  std::lock_guard<std::mutex> hold(TableLock());
  ViewSlot* slot = FindView(reinterpret_cast<std::uintptr_t>(address));
  if (!slot) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  std::size_t length = slot->length.load();
  slot->start.store(0);
  if (munmap(const_cast<void*>(address), length) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  std::lock_guard<std::mutex> hold(TableLock());
  auto* object = static_cast<HostHandle*>(handle);
  auto& live = LiveHandles();
  auto it = live.find(object);
  if (it == live.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  live.erase(it);
  int result = close(object->fd);
  int closeErrno = errno;
  delete object;
  if (result != 0 && closeErrno != EINTR) {
    SetLastError(ErrorFromErrno(closeErrno));
    return FALSE;
  }
  return TRUE;
}
