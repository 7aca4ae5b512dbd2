// Files, read-only file mappings and the program's own module.
//
// The viewer reads documents only through mapped views, so this service
// offers exactly that road: open an existing regular file for reading, ask
// its size, make one read-only mapping object of it, and map views of exactly
// the requested byte range (the offset a multiple of 65536). Handles are the
// layer's own objects: a file handle holds an open descriptor; a mapping
// handle holds its own duplicate of that descriptor and the mapping's size,
// so either may be closed first. Nothing here ever writes a file.
//
// Another process may truncate a file while it is mapped. Reading a mapped
// page past the new end would raise SIGBUS; the layer catches that fault for
// its own views and lets the read see zero bytes instead, so a shrinking
// file shows zeros where its text was rather than ending the viewer.
#pragma once

#include <cstddef>

#include "platform/win_types.h"

using SIZE_T = std::size_t;

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// The granularity of view offsets.
constexpr DWORD kMappingAllocationGranularity = 65536;

// Opens an existing regular file for reading (access GENERIC_READ,
// creation OPEN_EXISTING; security and template are ignored). A directory,
// FIFO, socket or device is refused with ERROR_ACCESS_DENIED, and opening
// never blocks. INVALID_HANDLE_VALUE and the last error on failure.
HANDLE CreateFileForMappingW(LPCWSTR path, DWORD access, DWORD share, void* security,
                             DWORD creation, DWORD flags, HANDLE templateFile);

// What the path names, without opening it (a symbolic link is followed):
// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_NORMAL for a regular
// file, FILE_ATTRIBUTE_DEVICE for anything else (FIFO, socket, device).
// INVALID_FILE_ATTRIBUTES and the last error when nothing can be found there.
DWORD GetFileAttributesW(LPCWSTR path);

// Reads at most bytes bytes from the file's current position into buffer
// and puts the number read in *read (0 at the end of the file); overlapped
// must be null. For a look at a file's first bytes where its size says
// nothing (the files of /proc report 0); documents are read through views.
// FALSE and the last error on failure (ERROR_BUSY when a read would wait).
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, DWORD* read, void* overlapped);

// The low 32 bits of the file's current size; the high 32 bits go to *high
// when high is not null. INVALID_FILE_SIZE and the last error on failure
// (and ERROR_SUCCESS as last error when a size's low word is 0xFFFFFFFF).
DWORD GetFileSize(HANDLE file, DWORD* high);

// A read-only mapping object (protect PAGE_READONLY) of the file, as large as
// the maximum size given, or as the file when both words are 0. Names are not
// supported. Null and the last error on failure.
HANDLE CreateFileMappingW(HANDLE file, void* security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);

// A read-only view (access FILE_MAP_READ) of exactly bytes bytes from the
// offset, or up to the end of the mapping when bytes is 0. The offset must be
// a multiple of 65536 (ERROR_MAPPED_ALIGNMENT) and the range must lie inside
// the mapping (ERROR_ACCESS_DENIED). Null and the last error on failure.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);

// Releases a view by the address MapViewOfFile returned; FALSE with
// ERROR_INVALID_ADDRESS for any other address.
BOOL UnmapViewOfFile(LPCVOID address);

// Closes a file or mapping handle; FALSE with ERROR_INVALID_HANDLE for
// anything else. Views stay valid after their mapping's handle is closed.
BOOL CloseHandle(HANDLE handle);

// The full path of the running program (from /proc/self/exe), as UTF-16.
// module is null or GetModuleHandleW(nullptr). Copies at most size - 1 units
// and a terminator; returns the units copied, or size with
// ERROR_INSUFFICIENT_BUFFER when the path was cut. 0 and the last error on
// failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

// With a null name, the program's own module (a fixed non-null handle).
// Other modules are not known here: null with ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
