// Reserving and committing memory pages.
//
// VirtualAlloc with MEM_COMMIT hands out fresh pages that read as zero and
// cost no resident memory until they are first touched, which the heap cannot
// promise (it clears reused memory byte by byte).
#pragma once

#include <cstddef>

#include "platform/win_types.h"

constexpr DWORD MEM_COMMIT = 0x00001000;
constexpr DWORD MEM_RESERVE = 0x00002000;
constexpr DWORD MEM_RELEASE = 0x00008000;
constexpr DWORD PAGE_READWRITE = 0x04;

// Only MEM_RESERVE | MEM_COMMIT (or MEM_COMMIT) of new read-write pages at an
// address the system chooses (address null) is offered. Null on failure, with
// the last error set.
LPVOID VirtualAlloc(LPVOID address, std::size_t bytes, DWORD allocationType, DWORD protect);
// MEM_RELEASE of a whole allocation: size 0, the address VirtualAlloc gave.
BOOL VirtualFree(LPVOID address, std::size_t bytes, DWORD freeType);
