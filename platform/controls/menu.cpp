// Menus: the objects behind HMENU and the popup menu call.
//
// A menu is a list of items kept in a table by handle. Handles count up and
// are never given out twice, so a handle that was destroyed is simply not
// found again (the calls then fail) instead of reaching another menu.
// Destroying a menu destroys the sub-menus attached to it, as on the device.
// A menu loaded from the program's resource becomes a menu whose popup
// entries are sub-menus, so GetSubMenu and CheckMenuItem work on it the same
// way as on menus built with AppendMenuW.
//
// TrackPopupMenuEx turns the items into a popup list (popup_list.cpp) and
// waits for the choice.
#include "platform/menu.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "platform/controls/menu_internal.h"
#include "platform/controls/popup_list.h"
#include "platform/errors.h"
#include "platform/internal/winsys.h"
#include "platform/resource.h"
#include "platform/text.h"
#include "platform/window.h"

namespace {

constexpr DWORD kErrorResourceNameNotFound = 1814;
constexpr DWORD kErrorInvalidMenuHandle = 1401;

struct Menu {
  std::vector<host::MenuItem> items;
};

struct MenuTable {
  std::unordered_map<UINT_PTR, std::unique_ptr<Menu>> menus;
  UINT_PTR next = 0x10000;
};

MenuTable& Table() {
  static MenuTable table;
  return table;
}

Menu* FindMenu(HMENU handle) {
  auto& menus = Table().menus;
  auto it = menus.find(reinterpret_cast<UINT_PTR>(handle));
  return it == menus.end() ? nullptr : it->second.get();
}

HMENU NewMenu() {
  MenuTable& table = Table();
  table.next += 0x10;
  UINT_PTR key = table.next;
  table.menus.emplace(key, std::make_unique<Menu>());
  return reinterpret_cast<HMENU>(key);
}

HMENU MenuFromResource(const host::MenuResource& resource) {
  HMENU handle = NewMenu();
  for (const host::MenuItemResource& entry : resource.items) {
    host::MenuItem item;
    item.text = host::ToUtf16(entry.text != nullptr ? entry.text : "");
    if (entry.subMenu != nullptr) {
      item.subMenu = MenuFromResource(*entry.subMenu);
    } else {
      item.separator = item.text.empty() && entry.command == 0;
      item.command = entry.command;
    }
    FindMenu(handle)->items.push_back(std::move(item));
  }
  return handle;
}

// The item with this command in menu or, depth first, its sub-menus.
host::MenuItem* FindCommandItem(HMENU handle, UINT command, int depth = 0) {
  Menu* menu = FindMenu(handle);
  if (menu == nullptr || depth > 16) return nullptr;
  for (host::MenuItem& item : menu->items) {
    if (item.subMenu == nullptr && !item.separator && item.command == command) return &item;
  }
  for (host::MenuItem& item : menu->items) {
    if (item.subMenu == nullptr) continue;
    if (host::MenuItem* found = FindCommandItem(item.subMenu, command, depth + 1)) return found;
  }
  return nullptr;
}

void DestroyTree(HMENU handle, int depth) {
  Menu* menu = FindMenu(handle);
  if (menu == nullptr || depth > 16) return;
  std::vector<HMENU> subMenus;
  for (const host::MenuItem& item : menu->items) {
    if (item.subMenu != nullptr) subMenus.push_back(item.subMenu);
  }
  Table().menus.erase(reinterpret_cast<UINT_PTR>(handle));
  for (HMENU sub : subMenus) DestroyTree(sub, depth + 1);
}

}  // namespace

namespace host {

const std::vector<MenuItem>* MenuItems(HMENU menu) {
  Menu* m = FindMenu(menu);
  return m == nullptr ? nullptr : &m->items;
}

void CollectCheckStates(HMENU handle, std::map<UINT, bool>* states) {
  const std::vector<MenuItem>* items = MenuItems(handle);
  if (items == nullptr) return;
  for (const MenuItem& item : *items) {
    if (item.subMenu != nullptr) {
      CollectCheckStates(item.subMenu, states);
    } else if (!item.separator && item.command != 0) {
      (*states)[item.command] = item.checked;
    }
  }
}

UINT TrackMenu(HMENU handle, const PopupPlacement& placement, bool highlightFirst) {
  const std::vector<MenuItem>* items = MenuItems(handle);
  if (items == nullptr) return 0;
  // The popup works on a copy of the items, so whatever the owner does to
  // the menu while it is open cannot change what a choice means.
  std::vector<PopupListItem> entries;
  std::vector<UINT> commands;
  entries.reserve(items->size());
  for (const MenuItem& item : *items) {
    PopupListItem entry;
    entry.text = item.text;
    entry.checked = item.checked;
    entry.separator = item.separator;
    // Cascading sub-menus are not shown by this layer: a popup entry is inert.
    entry.enabled = item.enabled && item.subMenu == nullptr;
    entries.push_back(std::move(entry));
    commands.push_back(item.subMenu == nullptr && !item.separator ? item.command : 0);
  }
  int highlight = -1;
  if (highlightFirst) {
    auto first = std::find_if(entries.begin(), entries.end(),
                              [](const PopupListItem& e) { return !e.separator && e.enabled; });
    if (first != entries.end()) highlight = static_cast<int>(first - entries.begin());
  }
  int chosen = RunPopupList(entries, placement, highlight);
  return chosen >= 0 ? commands[static_cast<std::size_t>(chosen)] : 0;
}

}  // namespace host

HMENU CreatePopupMenu() { return NewMenu(); }

HMENU LoadMenuW(HINSTANCE /*instance*/, LPCWSTR menuName) {
  const host::MenuResource* resource =
      IS_INTRESOURCE(menuName) ? host::FindMenuResource(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(menuName)))
                               : nullptr;
  if (resource == nullptr) {
    SetLastError(kErrorResourceNameNotFound);
    return nullptr;
  }
  return MenuFromResource(*resource);
}

BOOL AppendMenuW(HMENU handle, UINT flags, UINT_PTR idNewItem, LPCWSTR text) {
  Menu* menu = FindMenu(handle);
  if (menu == nullptr) {
    SetLastError(kErrorInvalidMenuHandle);
    return FALSE;
  }
  host::MenuItem item;
  if ((flags & MF_SEPARATOR) != 0) {
    item.separator = true;
  } else {
    if (text == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    item.text = text;
    if ((flags & MF_POPUP) != 0) {
      HMENU sub = reinterpret_cast<HMENU>(idNewItem);
      if (FindMenu(sub) == nullptr || sub == handle) {
        SetLastError(kErrorInvalidMenuHandle);
        return FALSE;
      }
      item.subMenu = sub;
    } else {
      item.command = static_cast<UINT>(idNewItem);
    }
    item.checked = (flags & MF_CHECKED) != 0;
    item.enabled = (flags & (MF_GRAYED | MF_DISABLED)) == 0;
  }
  menu->items.push_back(std::move(item));
  return TRUE;
}

DWORD CheckMenuItem(HMENU handle, UINT idCheckItem, UINT check) {
  host::MenuItem* item = nullptr;
  if ((check & MF_BYPOSITION) != 0) {
    Menu* menu = FindMenu(handle);
    if (menu != nullptr && idCheckItem < menu->items.size()) item = &menu->items[idCheckItem];
  } else {
    item = FindCommandItem(handle, idCheckItem);
  }
  if (item == nullptr) return static_cast<DWORD>(-1);
  DWORD previous = item->checked ? MF_CHECKED : MF_UNCHECKED;
  item->checked = (check & MF_CHECKED) != 0;
  return previous;
}

HMENU GetSubMenu(HMENU handle, int position) {
  Menu* menu = FindMenu(handle);
  if (menu == nullptr || position < 0 || static_cast<std::size_t>(position) >= menu->items.size()) return nullptr;
  return menu->items[static_cast<std::size_t>(position)].subMenu;
}

int GetMenuItemCount(HMENU handle) {
  Menu* menu = FindMenu(handle);
  if (menu == nullptr) {
    SetLastError(kErrorInvalidMenuHandle);
    return -1;
  }
  return static_cast<int>(menu->items.size());
}

BOOL DestroyMenu(HMENU handle) {
  if (FindMenu(handle) == nullptr) {
    SetLastError(kErrorInvalidMenuHandle);
    return FALSE;
  }
  DestroyTree(handle, 0);
  return TRUE;
}

BOOL TrackPopupMenuEx(HMENU handle, UINT flags, int x, int y, HWND owner, void* /*params*/) {
  if (host::MenuItems(handle) == nullptr) {
    SetLastError(kErrorInvalidMenuHandle);
    return FALSE;
  }
  host::PopupPlacement placement;
  placement.anchor = POINT{x, y};
  placement.align = flags;
  UINT command = host::TrackMenu(handle, placement);
  if ((flags & TPM_RETURNCMD) != 0) return static_cast<BOOL>(command);
  if (command != 0 && owner != nullptr) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0);
  return TRUE;
}
