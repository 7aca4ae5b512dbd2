// Menus: the program's menu resources, popup menus and check marks.
//
// TrackPopupMenuEx shows a popup menu and runs a modal loop until an item is
// chosen or the menu is dismissed (a tap outside it, Escape).
#pragma once

#include "platform/win_types.h"

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;

constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_VCENTERALIGN = 0x0010;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr UINT TPM_RETURNCMD = 0x0100;

HMENU CreatePopupMenu();
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR menuName);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR text);
// Returns the previous state (MF_CHECKED or MF_UNCHECKED), or (DWORD)-1 when
// no item has that identifier (searched in sub-menus too).
DWORD CheckMenuItem(HMENU menu, UINT idCheckItem, UINT check);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
BOOL DestroyMenu(HMENU menu);
// Screen coordinates. With TPM_RETURNCMD returns the chosen identifier, 0
// when dismissed; otherwise sends WM_COMMAND to the owner and returns TRUE.
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, void* params);
