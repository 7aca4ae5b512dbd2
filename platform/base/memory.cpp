// Committed pages straight from the system: anonymous private mappings, which
// the kernel fills with zeros on first touch. The sizes are kept so that
// MEM_RELEASE, which names only the address, can give the whole range back.
#include "platform/memory.h"

#include <sys/mman.h>

#include <cerrno>
#include <map>

#include "platform/errors.h"

namespace {

std::map<void*, std::size_t>& Allocations() {
  static std::map<void*, std::size_t> allocations;
  return allocations;
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, std::size_t bytes, DWORD allocationType, DWORD protect) {
  if (address != nullptr || bytes == 0 || (allocationType & MEM_COMMIT) == 0 ||
      (allocationType & ~(MEM_COMMIT | MEM_RESERVE)) != 0 || protect != PAGE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    SetLastError(ErrorFromErrno(errno));
    return nullptr;
  }
  Allocations()[memory] = bytes;
  return memory;
}

BOOL VirtualFree(LPVOID address, std::size_t bytes, DWORD freeType) {
  auto it = Allocations().find(address);
  if (freeType != MEM_RELEASE || bytes != 0 || it == Allocations().end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  munmap(it->first, it->second);
  Allocations().erase(it);
  return TRUE;
}
