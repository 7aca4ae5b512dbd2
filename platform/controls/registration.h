// What each file of the controls hands to the controls' start-up
// (controls_start.cpp): its window classes, its part in the cleanup after a
// window is gone, and the modal message box. Nothing else of the layer calls
// these.
#pragma once

#include "platform/win_types.h"

namespace host {

void RegisterPopupListClass();
void RegisterMenuBarClass();
void RegisterMessageBoxClass();
void RegisterOpenDialogClasses();
void RegisterScrollBarClass();

// A window is gone (called for every destroyed window): a menu bar whose
// parent it was goes with it.
void MenuBarOwnerGone(HWND hwnd);

// The modal message box (installed as the MessageBoxW handler).
int ShowMessageBoxWindow(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

}  // namespace host
