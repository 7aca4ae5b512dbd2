// The errors service: the thread's last error, the texts of the codes, the
// local heap and the end of the thread.
//
// Every failing call of the layer leaves one of the platform's codes as the
// last error, because the program shows that code and its text in its fatal
// error box. Host errno values are translated through one table. The text of
// a code is the host's own words (strerror) for the errno behind it: the
// errno that set the thread's last error when the code asked about is that
// one (so a folder opened as a file reads "Is a directory"), else the errno
// the code stands for first in the table ("No such file or directory" for
// ERROR_FILE_NOT_FOUND). Codes that no errno gives (the window system's, the
// registry's) have a text of their own; a code without either gives an
// empty message, as the platform does for codes it does not know.
// ExitThread is the program's one way out of a fatal condition: it must not
// run destructors or atexit handlers (nothing of the program may run after
// the box), so it flushes the standard streams and calls _exit.
#include "platform/errors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/text.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;
// The errno that set lastError, or 0 when it was set otherwise.
thread_local int lastErrno = 0;
// The last translation of ErrorFromErrno, which the SetLastError of its
// result takes up.
thread_local int translatedErrno = 0;
thread_local DWORD translatedCode = ERROR_SUCCESS;

struct ErrnoMapping {
  int err;
  DWORD code;
};

// The first errno of each code is the one the code stands for.
constexpr ErrnoMapping kErrnoMappings[] = {
    {0, ERROR_SUCCESS},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EIO, ERROR_GEN_FAILURE},
    {ENODEV, ERROR_BAD_UNIT},
    {ENXIO, ERROR_BAD_UNIT},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {E2BIG, ERROR_INVALID_PARAMETER},
    {EBADF, ERROR_INVALID_HANDLE},
    {EBUSY, ERROR_BUSY},
    {EAGAIN, ERROR_BUSY},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EFAULT, ERROR_INVALID_ADDRESS},
    {EEXIST, ERROR_FILE_EXISTS},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {EOVERFLOW, ERROR_FILE_TOO_LARGE},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EROFS, ERROR_WRITE_PROTECT},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {ENOSYS, ERROR_NOT_SUPPORTED},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ELOOP, ERROR_BAD_PATHNAME},
};

// Codes that no errno translates to but that stand for one all the same.
constexpr ErrnoMapping kCodesOfAnErrno[] = {
    {ENOMEM, ERROR_OUTOFMEMORY},
    {EEXIST, ERROR_ALREADY_EXISTS},
};

struct MessageText {
  DWORD code;
  const WCHAR* text;
};

// The texts of the codes that stand for no errno.
constexpr MessageText kMessageTexts[] = {
    {ERROR_INVALID_FUNCTION, u"Incorrect function."},
    {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, u"The specified module could not be found."},
    {ERROR_MORE_DATA, u"More data is available."},
    {ERROR_NO_MORE_ITEMS, u"No more data is available."},
    {ERROR_MR_MID_NOT_FOUND, u"The system cannot find message text for the message number."},
    {ERROR_BADDB, u"The configuration registry database is corrupt."},
    {ERROR_BADKEY, u"The configuration registry key is invalid."},
    {ERROR_CANTOPEN, u"The configuration registry key could not be opened."},
    {ERROR_CANTREAD, u"The configuration registry key could not be read."},
    {ERROR_CANTWRITE, u"The configuration registry key could not be written."},
    {ERROR_MAPPED_ALIGNMENT,
     u"The base address or the file offset specified does not have the proper alignment."},
    {ERROR_INVALID_WINDOW_HANDLE, u"Invalid window handle."},
    {ERROR_CANNOT_FIND_WND_CLASS, u"Cannot find window class."},
    {ERROR_CLASS_ALREADY_EXISTS, u"Class already exists."},
    {ERROR_CLASS_DOES_NOT_EXIST, u"Class does not exist."},
};

// The errno that the code stands for, or -1.
int ErrnoOfCode(DWORD code) {
  for (const ErrnoMapping& m : kErrnoMappings) {
    if (m.code == code) return m.err;
  }
  for (const ErrnoMapping& m : kCodesOfAnErrno) {
    if (m.code == code) return m.err;
  }
  return -1;
}

// The code's text; empty when it has none.
std::u16string MessageTextOf(DWORD code) {
  int err = code == lastError && lastErrno != 0 ? lastErrno : ErrnoOfCode(code);
  if (err >= 0) {
    char buffer[256];
    return host::ToUtf16(::strerror_r(err, buffer, sizeof buffer));
  }
  for (const MessageText& m : kMessageTexts) {
    if (m.code == code) return m.text;
  }
  return {};
}

}  // namespace

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD code) {
  lastError = code;
  lastErrno = code == translatedCode ? translatedErrno : 0;
  translatedErrno = 0;
  translatedCode = ERROR_SUCCESS;
}

DWORD ErrorFromErrno(int err) {
  DWORD code = ERROR_INVALID_FUNCTION;
  for (const ErrnoMapping& m : kErrnoMappings) {
    if (m.err == err) {
      code = m.code;
      break;
    }
  }
  translatedErrno = err;
  translatedCode = code;
  return code;
}

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, void* arguments) {
  (void)source;      // only the system's own texts are known here
  (void)languageId;  // and they come in one language
  (void)arguments;   // the system's texts are used without inserts
  bool allocate = (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0;
  if (allocate && buffer) *reinterpret_cast<WCHAR**>(buffer) = nullptr;
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string text = MessageTextOf(messageId);
  if (text.empty()) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  const auto length = static_cast<DWORD>(text.size());
  WCHAR* out;
  if (allocate) {
    DWORD units = length + 1 > size ? length + 1 : size;
    out = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, units * sizeof(WCHAR)));
    if (!out) return 0;  // LocalAlloc set the last error
    *reinterpret_cast<WCHAR**>(buffer) = out;
  } else {
    if (length + 1 > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    out = buffer;
  }
  for (DWORD i = 0; i <= length; ++i) out[i] = text[i];
  return length;
}

HLOCAL LocalAlloc(UINT flags, std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* memory = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes) : std::malloc(bytes);
  if (!memory) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return memory;
}

HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}

void ExitThread(DWORD exitCode) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(static_cast<int>(exitCode));
}
