// What the controls service (menus, menu bar, scroll bar, boxes, dialogs)
// offers the window system and the display backends. Not part of the
// platform's interface.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace host {

// Registers the layer's own window classes (menu bar, popup menu, message
// box, Open dialog and their parts). Called once when the window system starts.
void RegisterControlClasses();

// Scroll bar of a WS_VSCROLL window. Input in the bar's rectangle, and every
// mouse message while a bar drag is in progress, is offered here first;
// true when the bar consumed it. pt is in screen coordinates.
bool ScrollBarMouse(HWND hwnd, UINT message, POINT screenPoint);
// Draws the bar into the window's surface (non-client part).
void PaintScrollBar(HWND hwnd);
struct ScrollBarReport {
  bool shown = false;  // WS_VSCROLL is set
  int min = 0;
  int max = 0;
  int pos = 0;
};
ScrollBarReport ScrollBarState(HWND hwnd);
void ForgetScrollBar(HWND hwnd);

// A system key (WM_SYSKEYDOWN) for hwnd: when hwnd or its top-level window
// is the parent of a menu bar, F10 opens the first button's menu and a
// letter (pressed with Alt) the menu of the button whose label starts with
// it. The menu opens once the current message is handled. True when a
// button was found.
bool MenuBarSysKey(HWND hwnd, WORD key);

// For the script commands of the headless display.
// The menu-bar button with this label, screen rectangle.
bool FindMenuBarButton(std::string_view label, RECT* where);
// The item with this text in the popup menu or dropped list that is open.
bool FindOpenListItem(std::string_view text, RECT* where);

// Check marks of the menu bar's menus: item identifier -> checked.
std::map<UINT, bool> MenuCheckStates();

}  // namespace host
