// The fatal error box, the checked conversions and the out-of-memory end.
//
// The box of a program without the window system is written to standard
// error as "<caption>: <text>", so each death test reads the whole box there
// and checks the exit code.
#include "core/fatal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/internal/msgbox_hook.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "tests/base/fatal_guard.h"
#include "tests/support/temp_dir.h"

NIMBREL_INSTALL_FATAL_GUARD();

namespace {

// The whole console form of the fatal box.
std::string FatalBox(const std::string& message, const std::string& codeLine) {
  return FatalBoxRegex(message, codeLine);
}

const std::string kLostData = "Lost data during int64 to int32 conversion";

TEST(NarrowToInt32Test, ValuesInsideTheRange) {
  const struct {
    std::int64_t value;
    std::int32_t expected;
  } cases[] = {
      {0, 0},
      {1, 1},
      {65536, 65536},
      {2147483647, 2147483647},
      {2147483648LL, std::numeric_limits<std::int32_t>::min()},  // the bit pattern 0x80000000
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NarrowToInt32(c.value), c.expected) << c.value;
    EXPECT_EQ(NarrowToInt32Upper(c.value), c.expected) << c.value;
  }
  EXPECT_EQ(static_cast<std::uint32_t>(NarrowToInt32(2147483648LL)), 0x80000000u);
}

TEST(NarrowToInt32Test, UpperPassesNegativeValuesAsTheirLowBits) {
  const struct {
    std::int64_t value;
    std::int32_t expected;
  } cases[] = {
      {-5, -5},
      {-1, -1},
      {-2147483648LL, std::numeric_limits<std::int32_t>::min()},
      {-4294967296LL - 5, -5},
      {std::numeric_limits<std::int64_t>::min(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(NarrowToInt32Upper(c.value), c.expected) << c.value;
}

TEST(NarrowToInt32DeathTest, ValuesOutsideTheRangeAreFatal) {
  SetLastError(ERROR_SUCCESS);
  const std::string box = FatalBox(kLostData, "0 - Success");
  for (std::int64_t value : {std::int64_t{2147483649LL}, std::int64_t{-1}, std::int64_t{4294967296LL},
                             std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_FATAL_BOX(NarrowToInt32(value), box) << value;
  }
  for (std::int64_t value : {std::int64_t{2147483649LL}, std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_FATAL_BOX(NarrowToInt32Upper(value), box) << value;
  }
}

TEST(ReportFatalErrorDeathTest, TheBoxNamesTheMessageAndTheLastError) {
  const struct {
    const char* name;
    DWORD lastError;
    std::string message;
    std::string codeLine;
  } cases[] = {
      {"no_error", ERROR_SUCCESS, "Attempting to continue on a duff iterator",
       "0 - Success"},
      {"file_not_found", ERROR_FILE_NOT_FOUND, "MapViewOfFile failed",
       "2 - No such file or directory"},
      {"no_text_for_the_code", 12345, "UnmapViewOfFile failed", "12345 - "},
      {"non_ascii_message", ERROR_ACCESS_DENIED, "Fichier \xC3\xA9trange", "5 - Permission denied"},
  };
  for (const auto& c : cases) {
    EXPECT_FATAL_BOX(
        {
          SetLastError(c.lastError);
          ReportFatalError(c.message);
        },
        FatalBox(c.message, c.codeLine))
        << c.name;
  }
}

TEST(ReportFatalErrorDeathTest, AVeryLongMessageIsCutNotOverrun) {
  std::string message(5000, 'm');
  // The box holds at most 1023 units of text: "Error:\n" and 1016 'm'.
  std::string box("Nimbrel - Scary Error: Error:\n");
  box.append(1016, 'm');
  box += '\n';
  EXPECT_FATAL_BOX(ReportFatalError(message), WholeText(box));
}

// The box is shown without owner, with its caption and icon, through
// whatever box the layer has installed.
int PrintingHandler(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::fprintf(stderr, "owner=%p type=%u caption=[%s] text=[%s]", static_cast<void*>(owner), type,
               host::ToUtf8(caption).c_str(), host::ToUtf8(text).c_str());
  return IDOK;
}

TEST(ReportFatalErrorDeathTest, BoxHasNoOwnerAnErrorIconAndTheCaption) {
  EXPECT_EXIT(
      {
        host::SetMessageBoxHandler(PrintingHandler);
        SetLastError(ERROR_ACCESS_DENIED);
        ReportFatalError("Unable to create main window");
      },
      testing::ExitedWithCode(kFatalErrorExitCode),
      WholeText("owner=(nil) type=16 caption=[Nimbrel - Scary Error] text=[Error:\nUnable to create main "
                "window\n\nLast system error \n5 - Permission denied\n\nNimbrel will terminate.]"));
}

// Nothing of the program runs after the box: no destructor, no atexit.
std::string markerPath;
void LeaveMark() {
  if (FILE* f = std::fopen(markerPath.c_str(), "w")) std::fclose(f);
}
struct MarksOnDestruction {
  ~MarksOnDestruction() { LeaveMark(); }
};

TEST(ReportFatalErrorDeathTest, NothingRunsAfterTheBox) {
  TempDir dir;
  markerPath = dir.Path("ran");
  EXPECT_FATAL_BOX(
      {
        std::atexit(LeaveMark);
        MarksOnDestruction local;
        static MarksOnDestruction global;
        (void)global;
        ReportFatalError("SHCreateMenuBar failed");
      },
      "SHCreateMenuBar failed");
  struct stat info;
  EXPECT_NE(stat(markerPath.c_str(), &info), 0);
}

// What a refused allocation leaves on standard error: the box alone. Under
// the sanitizers their heap also reports each refusal, around the box.
#if defined(NIMBREL_SANITIZED)
std::string AfterRefusal(std::string_view text) { return RegexLiteral(text); }
#else
std::string AfterRefusal(std::string_view text) { return WholeText(text); }
#endif

// An allocation that cannot be satisfied, of every form the program might use.
void AllocateTooMuch(int form) {
  const std::size_t huge = std::numeric_limits<std::size_t>::max() / 4;
  switch (form) {
    case 0: {
      std::vector<char> v;
      v.reserve(v.max_size() / 2);
      break;
    }
    case 1: {
      std::string s;
      s.reserve(s.max_size() / 2);
      break;
    }
    case 2:
      static_cast<void>(::operator new(huge));
      break;
    case 3:
      static_cast<void>(::operator new[](huge, std::nothrow));
      break;
    case 4:
      static_cast<void>(::operator new(huge, std::align_val_t{64}));
      break;
    case 5:
      static_cast<void>(::operator new[](huge, std::align_val_t{4096}, std::nothrow));
      break;
  }
  std::fputs("allocation returned", stderr);
}

TEST(OutOfMemoryDeathTest, EveryFailedAllocationEndsWithTheBoxAndCode1) {
  for (int form = 0; form < 6; ++form) {
    EXPECT_EXIT(
        {
          host::SetMessageBoxHandler(nullptr);
          AllocateTooMuch(form);
        },
        testing::ExitedWithCode(1), AfterRefusal("Error: out of memory\n"))
        << form;
  }
}

TEST(OutOfMemoryDeathTest, ReportOutOfMemoryShowsOneBox) {
  EXPECT_EXIT(
      {
        host::SetMessageBoxHandler(nullptr);
        ReportOutOfMemory(123);
      },
      testing::ExitedWithCode(1), AfterRefusal("Error: out of memory\n"));
}

// A box that itself runs out of memory does not loop: one box, then code 1.
int AllocatingHandler(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::fprintf(stderr, "box[%s|%s|%u]", caption ? "caption" : "null", host::ToUtf8(text).c_str(), type);
  static_cast<void>(::operator new(std::numeric_limits<std::size_t>::max() / 4));
  return IDOK;
}

TEST(OutOfMemoryDeathTest, FailingToAllocateInsideTheBoxStillEnds) {
  EXPECT_EXIT(
      {
        host::SetMessageBoxHandler(AllocatingHandler);
        AllocateTooMuch(0);
      },
      testing::ExitedWithCode(1), AfterRefusal("box[null|out of memory|0]"));
}

TEST(AllocationTest, ReplacedAllocatorsWorkForEveryForm) {
  // Aligned allocations honour their alignment; zero-size ones are unique.
  for (std::size_t alignment : {std::size_t{16}, std::size_t{64}, std::size_t{4096}}) {
    void* p = ::operator new(100, std::align_val_t{alignment});
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u) << alignment;
    ::operator delete(p, std::align_val_t{alignment});
  }
  void* a = ::operator new(0);
  void* b = ::operator new(0);
  EXPECT_NE(a, b);
  ::operator delete(a);
  ::operator delete(b);
  auto* array = new int[1000]();
  EXPECT_EQ(array[999], 0);
  delete[] array;
}

}  // namespace
