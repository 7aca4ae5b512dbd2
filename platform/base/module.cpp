// The program's own module: its handle and the path of its file.
//
// The program asks for its module only to find the folder it was started
// from (the bundled "readme.txt" lies beside it). A process here has exactly
// one module of interest, so GetModuleHandleW(nullptr) is a fixed token and
// GetModuleFileNameW reads the kernel's link to the running executable,
// which holds whatever path the program was started by.
#include "platform/files.h"
#include "platform/host.h"

#include <cerrno>
#include <string>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/text.h"

namespace {

// Its address is the program module's handle.
char programModule;

HMODULE ProgramModule() { return reinterpret_cast<HMODULE>(&programModule); }

// The executable's path, or "" with the last error set.
std::string ExecutablePath() {
  std::string path(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) {
      SetLastError(ErrorFromErrno(errno));
      return {};
    }
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  if (moduleName) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return ProgramModule();
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  if (module && module != ProgramModule()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::string path = ExecutablePath();
  if (path.empty()) return 0;
  std::u16string wide = host::ToUtf16(path);
  if (wide.size() < size) {
    wide.copy(fileName, wide.size());
    fileName[wide.size()] = 0;
    return static_cast<DWORD>(wide.size());
  }
  wide.copy(fileName, size - 1);
  fileName[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

namespace {

HostOptions& StartOptions() {
  static HostOptions options;
  return options;
}

}  // namespace

const HostOptions& HostStartOptions() { return StartOptions(); }

void SetHostStartOptions(const HostOptions& options) { StartOptions() = options; }
