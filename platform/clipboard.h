// The clipboard of the desktop the program runs on.
//
// Text only, as UTF-8. In the SDL window it is the desktop's clipboard (the
// X selection SDL serves); the headless display keeps it in memory, and its
// `dump` record shows it as `clipboard`.
#pragma once

#include <string>

namespace host {

// Puts utf8 on the clipboard in place of what it held, taking the text
// over (a caller that moves it in makes no copy of a large text). False when
// the desktop refused it; the clipboard then holds what it held before.
bool SetClipboardText(std::string utf8);

// The text the clipboard holds (UTF-8); empty when it holds none.
std::string GetClipboardText();

}  // namespace host
