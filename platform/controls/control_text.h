// The text of the controls: labels with '&' markers, and text measured,
// wrapped and shortened in the control font.
//
// The control font's advances are measured once per character and its row
// height once, through a screen context, because popups and boxes are sized
// before they have a window. What has been measured is kept by one object in
// control_text.cpp and reached only through these functions.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The label as shown: "&x" shows "x", "&&" shows "&".
std::u16string StripMnemonics(std::u16string_view label);
// True when wanted (UTF-8) equals the label as written or as shown.
bool LabelMatches(std::string_view wanted, std::u16string_view label);

// Width in pixels of text drawn in the control font.
int UiTextWidth(std::u16string_view text);
// Height of one row of text in the control font (its tmHeight).
int UiTextHeight();

// Splits text into rows no wider than width: at '\n', and at spaces where a
// row would grow too wide; a word wider than a row is cut where it must be.
// measure gives the width of a piece of text.
std::vector<std::u16string> WrapText(std::u16string_view text, int width,
                                     const std::function<int(std::u16string_view)>& measure);

// The longest tail of text that fits width, "..." in front when shortened.
std::u16string FitTail(std::u16string_view text, int width,
                       const std::function<int(std::u16string_view)>& measure);
// The longest head of text that fits width with "..." after it, when the
// whole text does not fit; "..." alone when no head does. A pair of
// surrogates is never cut.
std::u16string FitHead(std::u16string_view text, int width,
                       const std::function<int(std::u16string_view)>& measure);

}  // namespace host
