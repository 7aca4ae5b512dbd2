// The "Edit" window class as a one-line edit box, and the "Button" class
// as a push button or an automatic check box.
//
// Edit. The program creates the box with CreateWindowExW(class "Edit",
// style WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL); the window takes the height
// of one line of the control font with its frame at creation (GetWindowRect
// measures it), whatever height was given. The box's text is its window
// text (SetWindowTextW / GetWindowTextW); text the program sets puts the
// caret at its end.
//
// The box edits as a desktop text box: a caret, and a selection from an
// anchor to the caret, drawn inverted. A press gives the box the focus and
// puts the caret at the nearest character; a drag, or a press with Shift,
// selects. Left, Right, Home and End move the caret; with Shift they move
// it and keep the anchor, without it a selection collapses to its side.
// Ctrl+A selects the whole text. Typed characters replace the selection (or
// go in at the caret); Backspace and Delete remove the selection or the
// character before or after the caret. Ctrl+V and Shift+Insert paste the
// clipboard's text up to its first line break: the box holds one line.
// Positions count UTF-16 units and never fall between the two halves of a
// surrogate pair. When the text is wider than the box, the box shows the
// part around the caret.
//
// EM_SETSEL selects a range (wParam the anchor, lParam the caret, -1 for the
// end of the text), EM_GETSEL returns it as MAKELONG(start, end), and
// EM_REPLACESEL puts the text lParam points at in place of the selection.
// Every change of the text by the user or EM_REPLACESEL notifies the parent
// with WM_COMMAND, MAKEWPARAM(child id, EN_CHANGE) and the box's handle;
// taking and losing the focus, with EN_SETFOCUS and EN_KILLFOCUS. Keys the
// box does not use and that type no character (Enter, Escape, Tab, Up, Down,
// Page Up, Page Down, the function keys...) are sent on to the parent as the
// same WM_KEYDOWN, so that the window the box sits in answers them.
//
// Button. Style BS_PUSHBUTTON or BS_AUTOCHECKBOX; the label is the window
// text. Like the edit box, it takes the height of one control line at
// creation. A tap (press and release inside) or Space while it has the
// focus clicks it: a check box toggles its check first; then the parent gets
// WM_COMMAND, MAKEWPARAM(child id, BN_CLICKED) and the button's handle.
// BM_GETCHECK and BM_SETCHECK read and set the check (BST_UNCHECKED or
// BST_CHECKED); setting it notifies nothing.
#pragma once

#include "platform/win_types.h"

constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD EN_CHANGE = 0x0300;
constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_REPLACESEL = 0x00C2;

constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr WORD BN_CLICKED = 0;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;
