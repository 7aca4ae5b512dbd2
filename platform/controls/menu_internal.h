// The menu objects behind HMENU, for the parts of the layer that show them
// (popup menus, the menu bar). Not part of the platform's interface.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/controls/popup_list.h"
#include "platform/win_types.h"

namespace host {

struct MenuItem {
  std::u16string text;   // label as written, '&' markers kept
  UINT command = 0;      // identifier sent when chosen; 0 for sub-menus and separators
  HMENU subMenu = nullptr;  // non-null for a popup entry
  bool separator = false;
  bool checked = false;
  bool enabled = true;
};

// The items of a live menu, or null for a handle that is not (or no longer) one.
const std::vector<MenuItem>* MenuItems(HMENU menu);

// Adds item id -> checked for every command item of menu and its sub-menus.
void CollectCheckStates(HMENU menu, std::map<UINT, bool>* states);

// Shows the items of menu as a popup list placed as given and returns the
// command of the entry chosen, 0 when the list was dismissed. With
// highlightFirst the first entry that can be chosen is highlighted at once
// (a menu opened from the keyboard).
UINT TrackMenu(HMENU menu, const PopupPlacement& placement, bool highlightFirst = false);

}  // namespace host
