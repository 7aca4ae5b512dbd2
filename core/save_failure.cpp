#include "core/save_failure.h"

#include "core/text_conversion.h"
#include "platform/errors.h"
#include "platform/msgbox.h"

namespace {

constexpr WCHAR kCaption[] = u"Nimbrel";

}  // namespace

std::string SaveFailureReason(LONG error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_BUSY:
      return "Another program is writing the settings file; try again in a moment.";
    case ERROR_BADDB:
      return "The settings file is damaged; it is left as it is.";
    case ERROR_ACCESS_DENIED:
      return "The settings file is read-only.";
    case ERROR_DISK_FULL:
      return "The disk is full.";
    case ERROR_FILENAME_EXCED_RANGE:
      return "The path is longer than a path may be.";
    default:
      break;
  }
  WCHAR* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                 nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string out = text ? WideToNarrow(text) : std::string();
  LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  if (out.empty()) out = "Error " + std::to_string(error) + ".";
  return out;
}

void ReportSaveFailure(HWND owner, const std::string& what, LONG error) {
  const std::string text = what + "\n" + SaveFailureReason(error);
  MessageBoxW(owner, NarrowToWide(text).get(), kCaption, MB_ICONERROR | MB_OK);
}
