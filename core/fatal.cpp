// Fatal errors, the checked 64-to-32-bit conversions, and the end of the
// program when memory runs out.
//
// A condition the program cannot continue from ends it at once: one box that
// names the condition and the last system error, then ExitThread with a code
// of its own (a failure must not read as success to whoever started the
// program), so no destructor, no message loop and no saving of the
// remembered position runs after it. The last error is read before anything else, because every
// later call (even the conversion of the message) may change it.
//
// The replacement of the process's operator new, which ends in
// ReportOutOfMemory when the heap refuses, lives in allocation.cpp and is
// linked only into the program and the tests of that end.
#include "core/fatal.h"

#include "core/text_conversion.h"
#include "platform/errors.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace {

constexpr std::int64_t kLargestNarrowed = std::int64_t{1} << 31;

const char kLostDataMessage[] = "Lost data during int64 to int32 conversion";

std::int32_t LowBits(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

}  // namespace

void ReportFatalError(const std::string& message) {
  DWORD code = GetLastError();

  WCHAR* systemText = nullptr;
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                     FORMAT_MESSAGE_ALLOCATE_BUFFER,
                 nullptr, code, 0, reinterpret_cast<LPWSTR>(&systemText), 0, nullptr);

  WCHAR text[1024];
  wsprintfW(text, u"Error:\n%s\n\nLast system error \n%d - %s\n\nNimbrel will terminate.",
            NarrowToWide(message).get(), static_cast<int>(code), systemText ? systemText : u"");

  MessageBoxW(nullptr, text, u"Nimbrel - Scary Error", MB_ICONERROR | MB_OK);
  LocalFree(systemText);
  ExitThread(kFatalErrorExitCode);
}

void ReportOutOfMemory(std::size_t size) {
  (void)size;  // the box does not show it
  // The box itself may need memory (the window system's box); if that fails
  // too, end without a second box.
  static bool reporting = false;
  if (!reporting) {
    reporting = true;
    MessageBoxW(nullptr, u"out of memory", nullptr, MB_OK);
  }
  ExitThread(1);
}

std::int32_t NarrowToInt32(std::int64_t value) {
  if (value < 0 || value > kLargestNarrowed) ReportFatalError(kLostDataMessage);
  return LowBits(value);
}

std::int32_t NarrowToInt32Upper(std::int64_t value) {
  if (value > kLargestNarrowed) ReportFatalError(kLostDataMessage);
  return LowBits(value);
}
