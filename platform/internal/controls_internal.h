// What the controls service (menus, menu bar, scroll bar, boxes, dialogs)
// offers the parts of the layer above it: the automation of the headless
// display and the object that puts the layer together. Not part of the
// platform's interface.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace host {

// Installs the controls into the window system (its hook table and the
// start that registers the controls' classes and message box).
void InstallControls();

// The scroll bar of a window as the dump reports it.
struct ScrollBarReport {
  bool shown = false;  // WS_VSCROLL is set
  int min = 0;
  int max = 0;
  int pos = 0;
};
ScrollBarReport ScrollBarState(HWND hwnd);

// A combo box as the dump reports it.
struct ComboBoxReport {
  std::vector<std::string> items;  // the item texts in order, UTF-8
  int selected = -1;               // selected position, -1 for none
  bool dropped = false;            // its list is open
};
// False when hwnd is not a combo box.
bool ComboBoxState(HWND hwnd, ComboBoxReport* report);

// For the script commands of the headless display.
// The menu-bar button with this label, screen rectangle.
bool FindMenuBarButton(std::string_view label, RECT* where);
// The item with this text in the popup menu or dropped list that is open.
bool FindOpenListItem(std::string_view text, RECT* where);

// Check marks of the menu bar's menus: item identifier -> checked.
std::map<UINT, bool> MenuCheckStates();

}  // namespace host
