// Accelerator tables and icons from the program's resources.
//
// The resources are the program's own constant data (resources/), so a
// handle is simply the address of a resource record, handed out only for
// records that the look-up found and checked again when it comes back: a
// handle that was never issued is not dereferenced. Modifier state is that
// of the key message being translated, as the platform's keyboard state is.
#include "platform/window.h"

#include <algorithm>
#include <vector>

#include "platform/errors.h"
#include "platform/internal/display.h"
#include "platform/internal/winsys.h"
#include "platform/resource.h"
#include "platform/window/winsys_private.h"

namespace host {
namespace {

struct Issued {
  std::vector<const AcceleratorTableResource*> tables;
  std::vector<const IconResource*> icons;
};

Issued& Handles() {
  static Issued issued;
  return issued;
}

template <typename T>
bool WasIssued(const std::vector<const T*>& list, const void* handle) {
  return std::find(list.begin(), list.end(), static_cast<const T*>(handle)) != list.end();
}

template <typename T>
void Remember(std::vector<const T*>* list, const T* record) {
  if (!WasIssued(*list, record)) list->push_back(record);
}

}  // namespace

const IconResource* IconFromHandle(HICON icon) {
  if (!icon || !WasIssued(Handles().icons, icon)) return nullptr;
  return reinterpret_cast<const IconResource*>(icon);
}

}  // namespace host

HACCEL LoadAcceleratorsW(HINSTANCE, LPCWSTR tableName) {
  const host::AcceleratorTableResource* table =
      IS_INTRESOURCE(tableName)
          ? host::FindAcceleratorResource(static_cast<WORD>(reinterpret_cast<std::uintptr_t>(tableName)))
          : nullptr;
  if (!table) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  host::Remember(&host::Handles().tables, table);
  return reinterpret_cast<HACCEL>(const_cast<host::AcceleratorTableResource*>(table));
}

int TranslateAcceleratorW(HWND hwnd, HACCEL table, MSG* msg) {
  if (!hwnd || !msg || !table || !host::WasIssued(host::Handles().tables, table)) return 0;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return 0;
  const auto* resource = reinterpret_cast<const host::AcceleratorTableResource*>(table);
  unsigned held = host::KeyModifiers();
  for (const ACCEL& entry : resource->entries) {
    if (!(entry.fVirt & FVIRTKEY) || entry.key != msg->wParam) continue;
    bool control = (entry.fVirt & FCONTROL) != 0;
    bool shift = (entry.fVirt & FSHIFT) != 0;
    bool alt = (entry.fVirt & FALT) != 0;
    if (control != ((held & host::kModControl) != 0) || shift != ((held & host::kModShift) != 0) ||
        alt != ((held & host::kModAlt) != 0)) {
      continue;
    }
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
    return 1;
  }
  return 0;
}

HICON LoadIconW(HINSTANCE, LPCWSTR iconName) {
  const host::IconResource* icon =
      IS_INTRESOURCE(iconName)
          ? host::FindIconResource(static_cast<WORD>(reinterpret_cast<std::uintptr_t>(iconName)))
          : nullptr;
  if (!icon) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  host::Remember(&host::Handles().icons, icon);
  return reinterpret_cast<HICON>(const_cast<host::IconResource*>(icon));
}
