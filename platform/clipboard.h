// The clipboard of the desktop the program runs on.
//
// Text only, as UTF-8. In the SDL window it is the desktop's clipboard (the
// X selection SDL serves); the headless display keeps it in memory, and its
// `dump` record shows it as `clipboard`.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Puts utf8 on the clipboard in place of what it held. False when the
// desktop refused it; the clipboard then holds what it held before.
bool SetClipboardText(std::string_view utf8);

// The text the clipboard holds (UTF-8); empty when it holds none.
std::string GetClipboardText();

}  // namespace host
