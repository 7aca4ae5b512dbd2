// The layer put together.
//
// Each service links only the ones below it; where a lower one must call up
// it offers a hook table (platform/internal/window_hooks.h). This file is
// linked into every program that links `platform` (it is not part of any
// of the libraries), and installs the upper services into the lower ones
// while the program is loaded, so that the window system, however it is
// started (main(), a test's first window call), starts with the controls.
// The installs only set function pointers, which the lower services keep
// constant-initialized, so the order of static initialization does not
// matter.
#include "platform/internal/automation.h"
#include "platform/internal/controls_internal.h"

namespace {

struct LayerInstall {
  LayerInstall() {
    host::InstallControls();
    host::InstallAutomation();
  }
};

const LayerInstall install;

}  // namespace
