// Layer windows and their objects: the object's address is the window's
// user data, which the program never sees for these windows.
#include "platform/controls/layer_window.h"

#include "platform/errors.h"
#include "platform/gdi.h"
#include "platform/internal/winsys.h"

namespace host {

// Registers window classes so that a repeated call also succeeds, and keeps one pointer per window
// in its GWL_USERDATA slot. The slot is filled at WM_CREATE, read for each message and zeroed
// before DestroyWindow, an order the teardown depends on.
bool RegisterLayerClass(const char16_t* name, WNDPROC procedure) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = procedure;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = name;
  if (RegisterClassW(&wc) != 0) return true;
  return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void* AttachedObject(HWND hwnd, UINT message, LPARAM lParam) {
  // A message that comes before WM_CREATE finds the slot unset and yields null.
  if (message == WM_CREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    MarkLayerWindow(hwnd);
  }
  return reinterpret_cast<void*>(GetWindowLongW(hwnd, GWL_USERDATA));
}

void DetachLayerWindow(HWND hwnd) { SetWindowLongW(hwnd, GWL_USERDATA, 0); }

void DestroyLayerWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return;
  DetachLayerWindow(hwnd);
  DestroyWindow(hwnd);
}

bool ParentOrOwnerChainReaches(HWND hwnd, HWND ancestor) {
  // Starts at hwnd itself; a null hwnd or ancestor gives false.
  for (HWND w = hwnd; w != nullptr; w = GetParent(w)) {
    if (w == ancestor) return true;
  }
  return false;
}

}  // namespace host
