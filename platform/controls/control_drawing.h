// The flat look of the layer's controls: black on white, 1-pixel borders,
// an inverted selection, text in the control font, small drawn marks and
// push buttons.
//
// Everything is drawn with the platform's own gdi calls (FillRect,
// ExtTextOutW) into the device contexts the window system hands out, so the
// controls look the same on every display. What two controls draw alike
// lives here once, so a message box's buttons look like the Open dialog's.
#pragma once

#include <string_view>

#include "platform/win_types.h"

namespace host {

// Colours of the flat look.
constexpr COLORREF kInk = 0x00000000;    // black
constexpr COLORREF kPaper = 0x00FFFFFF;  // white
constexpr COLORREF kGreyInk = 0x00808080;

// Fills r with black (ink) or white (paper).
void FillBox(HDC dc, const RECT& r, bool ink);
// A 1-pixel black frame just inside r.
void FrameBox(HDC dc, const RECT& r);
// Selects the control font and draws text with its top-left cell corner at
// (x, y), clipped to clip; inverted draws white on black. The background of
// the text is left to the caller (fill it first).
void DrawUiText(HDC dc, int x, int y, std::u16string_view text, const RECT& clip, bool inverted,
                bool grey = false);
// Text centred in r, one row.
void DrawUiTextCentred(HDC dc, const RECT& r, std::u16string_view text, bool inverted);

// Small marks drawn from pixel rows, centred in r.
void DrawCheckMark(HDC dc, const RECT& r, bool inverted);
enum class ArrowDirection { Up, Down, Left, Right };
void DrawArrow(HDC dc, const RECT& r, ArrowDirection direction, bool inverted);
// A folder: a box with a tab on its top left, 9 pixels wide, 7 high.
constexpr int kFolderMarkWidth = 9;
void DrawFolderMark(HDC dc, const RECT& r, bool inverted);
// The error icon: a black disc with a white cross.
void DrawErrorMark(HDC dc, const RECT& r);

// The focus mark: a second frame just inside the 1-pixel frame of r.
void FrameFocus(HDC dc, const RECT& r);
// A push button: framed, inverted while it is held down, with the focus
// mark when it has the focus, its label centred.
void DrawButton(HDC dc, const RECT& r, std::u16string_view label, bool pressed, bool focused);

}  // namespace host
