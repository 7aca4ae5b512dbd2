// The start of the controls: their window classes are registered and the
// modal message box replaces the console one, once, when the window system
// starts (classes registered then are the layer's own).
#include "platform/controls/registration.h"

#include "platform/internal/controls_internal.h"
#include "platform/internal/msgbox_hook.h"

namespace host {

void RegisterControlClasses() {
  RegisterPopupListClass();
  RegisterMenuBarClass();
  RegisterMessageBoxClass();
  RegisterOpenDialogClasses();
  RegisterScrollBarClass();
  SetMessageBoxHandler(&ShowMessageBoxWindow);
}

}  // namespace host
