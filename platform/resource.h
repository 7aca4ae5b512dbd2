// The program's resources in the form the layer reads them.
//
// On the device the resource compiler links icons, menus, menu-bar data,
// strings and accelerator tables into the program file, and the calls find
// them there. Here the program's resources are plain data in a table that
// the program registers with the layer when it is loaded (resources/ does
// it for every program that links it); LoadAcceleratorsW, LoadIconW,
// LoadMenuW and SHCreateMenuBar look them up by identifier. The layer never
// names the program's table itself.
#pragma once

#include <cstdint>
#include <span>

#include "platform/win_types.h"
#include "platform/window.h"

namespace host {

struct MenuResource;

struct MenuItemResource {
  const char* text;  // UTF-8 label; "&" marks are kept as written
  WORD command;      // command identifier; 0 for a sub-menu
  const MenuResource* subMenu;  // non-null for a popup entry
};

struct MenuResource {
  WORD id;                                // resource identifier (0 for nested popups)
  std::span<const MenuItemResource> items;  // in display order
};

// Menu-bar data in the device's RCDATA layout: the menu resource identifier,
// the number of buttons, then six WORDs per button: image (I_IMAGENONE as
// 0xFFFE), command, state (TBSTATE_), style (TBSTYLE_), label string
// identifier, index of the sub-menu in the menu resource.
struct MenuBarResource {
  WORD id;
  std::span<const WORD> data;
};

struct StringResource {
  WORD id;
  const char* text;  // UTF-8
};

struct AcceleratorTableResource {
  WORD id;
  std::span<const ::ACCEL> entries;
};

struct IconResource {
  WORD id;
  int width;
  int height;
  std::span<const std::uint32_t> pixels;  // 0xAARRGGBB, row by row
};

struct ResourceTable {
  std::span<const MenuResource> menus;
  std::span<const MenuBarResource> menuBars;
  std::span<const StringResource> strings;
  std::span<const AcceleratorTableResource> accelerators;
  std::span<const IconResource> icons;
};

// Makes table the program's resources (it must last as long as the
// program); registering again replaces it. Until a table is registered every
// look-up finds nothing.
void RegisterProgramResources(const ResourceTable& table);

// Look-ups over the registered table; null when absent.
const MenuResource* FindMenuResource(WORD id);
const MenuBarResource* FindMenuBarResource(WORD id);
const char* FindStringResource(WORD id);
const AcceleratorTableResource* FindAcceleratorResource(WORD id);
const IconResource* FindIconResource(WORD id);

}  // namespace host
