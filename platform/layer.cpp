// The layer put together.
//
// Each service links only the ones below it; where a lower one must call up
// it offers a hook table (platform/internal/window_hooks.h). InstallLayer
// installs the upper services into the lower ones; the program's main()
// (platform/host_main.cpp) and every test or tool that makes windows in its
// own process call it once, before the first window call. The window system
// refuses to start without the controls' table, so a program that forgot
// the call stops at once with a message instead of running without its
// scroll bars and menu keys.
#include "platform/layer.h"

#include "platform/internal/automation.h"
#include "platform/internal/controls_internal.h"

namespace host {

void InstallLayer() {
  InstallControls();
  InstallAutomation();
}

}  // namespace host
