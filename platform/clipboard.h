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

// Offers utf8 as the desktop's primary selection, the one a middle click
// pastes into another program (X11's PRIMARY). In the SDL window this
// needs SDL 2.26 or later (looked up when the display starts; without it
// nothing is offered); the headless display keeps it in memory and its
// `dump` record shows it as `primary`. False when nothing was offered.
bool SetPrimarySelectionText(std::string_view utf8);

}  // namespace host
