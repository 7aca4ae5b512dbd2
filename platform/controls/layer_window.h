// The tie between a window of the layer and the object that runs it, the
// registration of the layer's classes, and how windows relate to a modal
// one.
//
// A layer window is run by an object of the layer, given as the last
// argument of CreateWindowExW and kept with the window from WM_CREATE on
// (which also marks it as a layer window). The object is reached again for
// every message through the window's user data, and is detached before it
// goes: the window then gets default handling, so the messages of its
// destruction never reach an object that is going.
#pragma once

#include "platform/win_types.h"
#include "platform/window.h"

namespace host {

// Registers a class of the layer once; false when registration failed for
// another reason than an existing class.
bool RegisterLayerClass(const char16_t* name, WNDPROC procedure);

// Keeps the object with the window at WM_CREATE and returns it for every
// message; null once it is detached.
void* AttachedObject(HWND hwnd, UINT message, LPARAM lParam);
void DetachLayerWindow(HWND hwnd);
// Detaches the window's object and destroys it, when it still exists.
void DestroyLayerWindow(HWND hwnd);

// The procedure of a class whose windows are run by Owner::*handle.
template <class Owner, LRESULT (Owner::*handle)(HWND, UINT, WPARAM, LPARAM)>
LRESULT LayerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* owner = static_cast<Owner*>(AttachedObject(hwnd, message, lParam));
  if (owner == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  return (owner->*handle)(hwnd, message, wParam, lParam);
}

// True when hwnd is ancestor or GetParent leads from hwnd to it: through
// parents and, for popup windows, their owners (so a popup list that a
// modal box opened counts as inside the box).
bool ParentOrOwnerChainReaches(HWND hwnd, HWND ancestor);

}  // namespace host
