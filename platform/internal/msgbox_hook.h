// MessageBoxW works before (and without) the window system: it writes the
// box to standard error and answers IDOK. When the window system starts it
// installs the real, modal box here.
#pragma once

#include "platform/win_types.h"

namespace host {

using MessageBoxHandler = int (*)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
void SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace host
