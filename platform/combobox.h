// The "ComboBox" window class as a drop-down list: a closed box that shows
// the selected item's text beside a button, and a list that drops below it
// (or above it, where the screen has no room below) to pick another item.
//
// The program creates the box with CreateWindowExW(class "ComboBox", style
// WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS) and
// a height that is the box together with its dropped list. The window keeps
// only the closed box's height (GetWindowRect measures the closed box); the
// height given, at creation or by a later move, is the drop height. The
// WS_VSCROLL style belongs to the dropped list, which shows its own scroll
// bar when its items do not fit; the closed box has none.
//
// Items are texts (CBS_HASSTRINGS) kept in the order they were added, each
// with a pointer-sized item value. When the user picks an item (a tap in
// the dropped list, Enter in it, Up or Down in the closed box), the box
// sends WM_COMMAND to its parent with MAKEWPARAM(child id, CBN_SELCHANGE)
// and its own handle as lParam; selections the program makes with
// CB_SETCURSEL notify nothing.
#pragma once

#include "platform/win_types.h"

// Styles.
constexpr DWORD CBS_SIMPLE = 0x0001;
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_HASSTRINGS = 0x0200;

// Results.
constexpr LRESULT CB_OKAY = 0;
constexpr LRESULT CB_ERR = -1;

// Messages. Positions are zero-based; a position outside the list gives
// CB_ERR.
// lParam: the text (LPCWSTR). Appends it; returns its position.
constexpr UINT CB_ADDSTRING = 0x0143;
// Returns the selected position, or CB_ERR when nothing is selected.
constexpr UINT CB_GETCURSEL = 0x0147;
// wParam: position, lParam: a buffer of CB_GETLBTEXTLEN + 1 units. Copies
// the item's text and a terminator; returns the text's length.
constexpr UINT CB_GETLBTEXT = 0x0148;
// wParam: position. Returns the length of the item's text, in units.
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
// Removes every item; nothing is selected then. Returns CB_OKAY.
constexpr UINT CB_RESETCONTENT = 0x014B;
// wParam: position, or -1 for none. Selects it and returns it; a position
// outside the list clears the selection and returns CB_ERR.
constexpr UINT CB_SETCURSEL = 0x014E;
// wParam: position. Returns the item's value.
constexpr UINT CB_GETITEMDATA = 0x0150;
// wParam: position, lParam: the value. Returns CB_OKAY.
constexpr UINT CB_SETITEMDATA = 0x0151;

// Notifications, in the high word of WM_COMMAND's wParam.
constexpr WORD CBN_SELCHANGE = 1;
