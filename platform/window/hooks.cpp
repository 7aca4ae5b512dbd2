// The hook tables the services above the window system install, and the
// window-gone notification.
//
// The tables are plain function pointers, constant-initialized, so that the
// object that installs them may do so while the program is being loaded,
// before any constructor of this library has run.
#include "platform/internal/window_hooks.h"

#include <algorithm>
#include <vector>

#include "platform/internal/display.h"
#include "platform/window/window_tree.h"
#include "platform/window/winsys_private.h"

namespace host {
namespace {

constinit ControlHooks g_controls{};
constinit ScriptInterpreter g_interpreter{};

std::vector<WindowGoneHandler>& GoneHandlers() {
  static std::vector<WindowGoneHandler> handlers;
  return handlers;
}

}  // namespace

void InstallControlHooks(const ControlHooks& hooks) {
  g_controls = hooks;
  if (WindowSystemStarted()) StartInstalledControls();
}

void AddWindowGoneHandler(WindowGoneHandler handler) {
  auto& handlers = GoneHandlers();
  if (handler != nullptr && std::find(handlers.begin(), handlers.end(), handler) == handlers.end()) {
    handlers.push_back(handler);
  }
}

const ControlHooks& Controls() { return g_controls; }

void InstallScriptInterpreter(const ScriptInterpreter& interpreter) { g_interpreter = interpreter; }

const ScriptInterpreter& Interpreter() { return g_interpreter; }

void StartInstalledControls() {
  if (g_controls.start == nullptr) return;
  SetRegisteringLayerClasses(true);
  g_controls.start();
  SetRegisteringLayerClasses(false);
}

void NotifyWindowGone(HWND hwnd) {
  auto& handlers = GoneHandlers();
  for (std::size_t i = 0; i < handlers.size(); ++i) handlers[i](hwnd);
}

}  // namespace host
