// Last error, errno mapping, the texts of the codes, the local heap and
// ExitThread.
#include "platform/errors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

// Checks the error layer through its public calls. Two tables compare ErrorFromErrno and
// FormatMessageW with the expected codes and texts; the other tests cover the last error of each
// thread, the caller's own buffer, LocalAlloc and LocalFree, and the end through ExitThread.
// SystemText is the common path of the text tests: it asks for an allocated message, copies it and
// frees it, so its callers handle only a string and a length. The last test runs its statement in
// a child process and looks for a marker file afterwards.
struct ErrnoCase {
  int err;
  DWORD code;
};

TEST(ErrorsTest, ErrnoMapsToThePlatformsCodes) {
  const ErrnoCase cases[] = {
      {0, ERROR_SUCCESS},
      {ENOENT, ERROR_FILE_NOT_FOUND},
      {ENOTDIR, ERROR_PATH_NOT_FOUND},
      {EACCES, ERROR_ACCESS_DENIED},
      {EPERM, ERROR_ACCESS_DENIED},
      {EISDIR, ERROR_ACCESS_DENIED},
      {EBADF, ERROR_INVALID_HANDLE},
      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
      {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
      {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
      {EEXIST, ERROR_FILE_EXISTS},
      {EINVAL, ERROR_INVALID_PARAMETER},
      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
      {ENOSPC, ERROR_DISK_FULL},
      {EROFS, ERROR_WRITE_PROTECT},
      {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
      {9999, ERROR_INVALID_FUNCTION},  // no closer match
  };
  // The errno value is printed because several rows share one code: EACCES, EPERM and EISDIR all
  // expect ERROR_ACCESS_DENIED, so the code alone would not tell which row failed.
  for (const ErrnoCase& c : cases) EXPECT_EQ(ErrorFromErrno(c.err), c.code) << "errno " << c.err;
}

TEST(ErrorsTest, LastErrorBelongsToTheThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Neither code used in this test is 12345, so ERROR_SUCCESS can get here only through the read
  // in the other thread.
  DWORD seenByOther = 12345;
  std::thread other([&] {
    seenByOther = GetLastError();
    // If the two threads shared one slot, this value would replace ERROR_ACCESS_DENIED and the
    // last check would fail.
    SetLastError(ERROR_FILE_NOT_FOUND);
  });
  other.join();
  EXPECT_EQ(seenByOther, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SetLastError(ERROR_SUCCESS);
}

std::u16string SystemText(DWORD code, DWORD* length) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is the address of a pointer that
  // receives the allocated text, hence the cast of &text below.
  WCHAR* text = reinterpret_cast<WCHAR*>(0x1);  // must be overwritten
  *length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_ALLOCATE_BUFFER,
                           nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  // A failed call has to store null. Had it left 0x1 in place, the string constructor below would
  // read from that address.
  if (!text) return u"<null>";
  std::u16string result(text);
  EXPECT_EQ(LocalFree(text), nullptr);
  return result;
}

// The texts are the host's words for the errno a code stands for; the codes
// of the window system and the registry have texts of their own.
TEST(ErrorsTest, KnownCodesHaveTheirTexts) {
  const struct {
    DWORD code;
    std::u16string text;
  } cases[] = {
      {ERROR_SUCCESS, u"Success"},
      {ERROR_FILE_NOT_FOUND, u"No such file or directory"},
      {ERROR_PATH_NOT_FOUND, u"Not a directory"},
      {ERROR_ACCESS_DENIED, u"Permission denied"},
      {ERROR_INVALID_HANDLE, u"Bad file descriptor"},
      {ERROR_NOT_ENOUGH_MEMORY, u"Cannot allocate memory"},
      {ERROR_OUTOFMEMORY, u"Cannot allocate memory"},
      {ERROR_INVALID_PARAMETER, u"Invalid argument"},
      {ERROR_TOO_MANY_OPEN_FILES, u"Too many open files"},
      {ERROR_MAPPED_ALIGNMENT,
       u"The base address or the file offset specified does not have the proper alignment."},
      {ERROR_CLASS_ALREADY_EXISTS, u"Class already exists."},
  };
  SetLastError(ERROR_SUCCESS);
  for (const auto& c : cases) {
    DWORD length = 0;
    EXPECT_EQ(SystemText(c.code, &length), c.text) << c.code;
    EXPECT_EQ(length, c.text.size()) << c.code;
  }
}

// The last error set from an errno reads as that errno, also where several
// errno values share one code; the same code set otherwise, or a code other
// than the last error, reads as the errno the code stands for.
TEST(ErrorsTest, TheLastErrorReadsAsTheErrnoBehindIt) {
  const struct {
    int err;
    std::u16string text;
  } cases[] = {
      {EISDIR, u"Is a directory"},
      {EPERM, u"Operation not permitted"},
      {EACCES, u"Permission denied"},
      {ENOENT, u"No such file or directory"},
      {9999, u"Unknown error 9999"},
  };
  for (const auto& c : cases) {
    SetLastError(ErrorFromErrno(c.err));
    DWORD code = GetLastError();
    DWORD length = 0;
    EXPECT_EQ(SystemText(code, &length), c.text) << c.err;
  }
  SetLastError(ErrorFromErrno(EISDIR));
  DWORD length = 0;
  EXPECT_EQ(SystemText(ERROR_FILE_NOT_FOUND, &length), u"No such file or directory") << "not the last error";
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(SystemText(ERROR_ACCESS_DENIED, &length), u"Permission denied") << "set without an errno";
  SetLastError(ERROR_SUCCESS);
}

TEST(ErrorsTest, UnknownCodesGiveAnEmptyResult) {
  for (DWORD code : {DWORD{7}, DWORD{0xDEAD}, DWORD{99999}, DWORD{0xFFFFFFFF}}) {
    DWORD length = 1;
    EXPECT_EQ(SystemText(code, &length), u"<null>") << code;
    EXPECT_EQ(length, 0u) << code;
    // SystemText returns early on null, without calling LocalFree, so this is still the code that
    // FormatMessageW set.
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND) << code;
  }
}

TEST(ErrorsTest, EveryCodeThatErrnoMapsToHasAText) {
  // A fatal box after a failed host call never shows an empty system text.
  for (int err = 0; err < 200; ++err) {
    // The range runs past the errno numbers that Linux defines, so the code given for an unknown
    // number needs a text too.
    DWORD code = ErrorFromErrno(err);
    DWORD length = 0;
    SystemText(code, &length);
    EXPECT_GT(length, 0u) << "errno " << err << " -> " << code;
  }
}

TEST(ErrorsTest, FormatIntoTheCallersBuffer) {
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  WCHAR buffer[64];
  EXPECT_EQ(FormatMessageW(flags, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 64, nullptr), 17u);
  EXPECT_EQ(std::u16string(buffer), u"Permission denied");

  WCHAR small[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
  EXPECT_EQ(FormatMessageW(flags, nullptr, ERROR_ACCESS_DENIED, 0, small, 8, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small[0], u'#');
}

TEST(ErrorsTest, LocalAllocZeroesOnRequest) {
  // LPTR asks for fixed, zeroed memory; with a fixed block the returned handle is the pointer
  // itself, so it can be cast and read directly.
  auto* memory = static_cast<unsigned char*>(LocalAlloc(LPTR, 256));
  ASSERT_NE(memory, nullptr);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(memory[i], 0) << i;
  EXPECT_EQ(LocalFree(memory), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

// A destructor of a static object and an atexit handler both leave a mark;
// ExitThread must run neither, and must flush what is buffered.
std::string markerPath;

// The mark is an empty file because a file outlives the child process that made it.
void LeaveMark() {
  if (FILE* f = std::fopen(markerPath.c_str(), "w")) std::fclose(f);
}

struct MarksOnDestruction {
  ~MarksOnDestruction() { LeaveMark(); }
};

TEST(ErrorsDeathTest, ExitThreadEndsAtOnceWithTheCode) {
  TempDir dir;
  markerPath = dir.Path("ran");
  // The child gives stderr a full buffer, static so that it stays valid while the stream uses it.
  // The text is shorter than 256 bytes, so it reaches the parent only if ExitThread flushes, and
  // the anchors in the expression allow no other output.
  EXPECT_EXIT(
      {
        static char buffer[256];
        std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);  // hold it until a flush
        std::atexit(LeaveMark);
        static MarksOnDestruction marks;
        (void)marks;
        std::fputs("buffered before the end", stderr);
        ExitThread(7);
      },
      testing::ExitedWithCode(7), "^buffered before the end$");
  struct stat info;
  // The parent never runs the block above, so its own exit handlers cannot make this file.
  EXPECT_NE(stat(markerPath.c_str(), &info), 0) << "an atexit handler or destructor ran";
}

}  // namespace
