// How the controls join the window system below them.
//
// InstallControls hands the window system the table of what it asks of the
// controls: the scroll bar's share of the mouse and its drawing, the menu
// bar's system keys, and the start. The start runs once, when the window
// system starts: the controls' window classes are registered (classes
// registered then are the layer's own), the modal message box replaces the
// console one, and the scroll bar, the menu bar and the combo box each
// subscribe to the window-gone notification for the records they keep per
// window.
#include "platform/internal/controls_internal.h"

#include "platform/controls/registration.h"
#include "platform/internal/msgbox_hook.h"
#include "platform/internal/window_hooks.h"

namespace host {
namespace {

void StartControls() {
  RegisterPopupListClass();
  RegisterMenuBarClass();
  RegisterMessageBoxClass();
  RegisterOpenDialogClasses();
  RegisterScrollBarClass();
  RegisterComboBoxClass();
  RegisterEditClasses();
  SetMessageBoxHandler(&ShowMessageBoxWindow);
  AddWindowGoneHandler(&ForgetScrollBar);
  AddWindowGoneHandler(&MenuBarOwnerGone);
  AddWindowGoneHandler(&ForgetComboBox);
  AddWindowGoneHandler(&ForgetEditControl);
}

}  // namespace

void InstallControls() {
  ControlHooks hooks;
  hooks.start = &StartControls;
  hooks.scrollBarMouse = &ScrollBarMouse;
  hooks.paintScrollBar = &PaintScrollBar;
  hooks.menuBarKey = &MenuBarSysKey;
  InstallControlHooks(hooks);
}

}  // namespace host
