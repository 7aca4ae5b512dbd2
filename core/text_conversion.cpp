// Conversion between the program's 8-bit texts and the UTF-16 texts that the
// system calls take.
//
// Both directions go through the platform's own wcstombs and mbstowcs, so
// the program's idea of its 8-bit code page is the platform's. WideToNarrow
// asks for the length first and converts into a string of exactly that
// length; NarrowToWide gives one UTF-16 unit per byte (always enough) and a
// terminator in a buffer that is freed as soon as the call that needed it
// has returned.
#include "core/text_conversion.h"

#include "platform/text.h"

std::string WideToNarrow(const WCHAR* text) {
  if (!text) return {};
  std::size_t length = wcstombs(nullptr, text, 0);
  std::string narrow(length, '\0');
  wcstombs(narrow.data(), text, length);
  return narrow;
}

std::unique_ptr<WCHAR[]> NarrowToWide(const std::string& text) {
  std::size_t units = text.size() + 1;
  auto wide = std::make_unique<WCHAR[]>(units);
  mbstowcs(wide.get(), text.c_str(), units);
  wide[units - 1] = 0;
  return wide;
}
