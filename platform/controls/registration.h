// What each file of the controls hands to the controls' start-up
// (controls_start.cpp): its window classes, its part of the window system's
// hook table and of the cleanup after a window is gone, and the modal
// message box. Nothing else of the layer calls these.
#pragma once

#include "platform/win_types.h"

namespace host {

void RegisterPopupListClass();
void RegisterMenuBarClass();
void RegisterMessageBoxClass();
void RegisterOpenDialogClasses();
void RegisterScrollBarClass();
void RegisterComboBoxClass();
void RegisterEditClasses();

// The scroll bar of WS_VSCROLL windows (scrollbar.cpp). Input in the bar's
// rectangle, and every mouse message while a bar press is going on, is
// offered to ScrollBarMouse first; true when the bar consumed it. pt is in
// screen coordinates.
bool ScrollBarMouse(HWND hwnd, UINT message, POINT screenPoint);
// Draws the bar into the window's surface (non-client part).
void PaintScrollBar(HWND hwnd);
// The window is gone: its range, position and any press on its bar too.
void ForgetScrollBar(HWND hwnd);

// A system key (WM_SYSKEYDOWN) for hwnd (shell.cpp): when hwnd or its
// top-level window is the parent of a menu bar, F10 opens the first
// button's menu and a letter (pressed with Alt) the menu of the button whose
// label starts with it. The menu opens once the current message is handled.
// True when a button was found.
bool MenuBarSysKey(HWND hwnd, WORD key);
// The window is gone: a menu bar whose parent it was goes with it.
void MenuBarOwnerGone(HWND hwnd);

// The window is gone: a combo box's items and selection go with it
// (combobox.cpp).
void ForgetComboBox(HWND hwnd);

// The window is gone: an edit box's caret or a button's check goes with it
// (edit.cpp).
void ForgetEditControl(HWND hwnd);
// An "Edit" window's text, selection, caret and rectangle as the dump
// reports them; false when hwnd is not one (edit.cpp).
struct EditBoxReport;
bool EditControlState(HWND hwnd, EditBoxReport* report);

// The modal message box (installed as the MessageBoxW handler).
int ShowMessageBoxWindow(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

}  // namespace host
