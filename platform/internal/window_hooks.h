// What the window system asks of the services above it. Not part of the
// platform's interface.
//
// The window system links nothing above it. Where its own behaviour needs
// the controls (the scroll bar in a window's frame, the menu bar that a
// system key opens, the layer's window classes) or the automation (what a
// line of the headless display's script does) it calls through the tables
// below, which those services install; services that keep records per
// window subscribe to the window-gone notification instead of being called
// by name. The tables are installed once, at the start of the program, by
// host::InstallLayer (platform/layer.h), the way a file system layer
// installs its methods into the layer below it. The window system does not
// start without the controls' table (it stops the program with a message);
// without the script interpreter the script's lines are read and do nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/win_types.h"

namespace host {

struct ControlHooks {
  // Registers the controls' window classes and installs their message box.
  // Called once when the window system starts; classes registered during
  // the call are the layer's own.
  void (*start)() = nullptr;
  // Mouse input on hwnd's WS_VSCROLL bar, or any mouse message while a
  // press on a bar is going on; true when the bar consumed it. screenPoint
  // is in screen coordinates.
  bool (*scrollBarMouse)(HWND hwnd, UINT message, POINT screenPoint) = nullptr;
  // Draws hwnd's bar into its surface (default processing of WM_NCPAINT).
  void (*paintScrollBar)(HWND hwnd) = nullptr;
  // Default processing of a system key for hwnd: opens a menu of the menu
  // bar of hwnd or its top-level window (F10: the first button's, a letter:
  // the button whose label starts with it). True when a button was found.
  bool (*menuBarKey)(HWND hwnd, WORD key) = nullptr;
};

// Installs the controls' table. Installed after the window system started,
// its start runs at once.
void InstallControlHooks(const ControlHooks& hooks);

// Called for every window the window system frees, after the WM_DESTROY of
// its subtree: the records kept for it can go. Handlers run in the order
// they were added; adding one twice adds nothing.
using WindowGoneHandler = void (*)(HWND hwnd);
void AddWindowGoneHandler(WindowGoneHandler handler);

// What a line of the headless display's script asked of the display.
struct ScriptStep {
  enum class Kind {
    Nothing,  // a blank line, a comment, or an error (reported): go on to the next line
    Wait,     // move the clock waitMs (firing the timers due) before the next line
    Ran,      // a command was carried out: let the program handle what it queued
  };
  Kind kind = Kind::Nothing;
  std::uint64_t waitMs = 0;
};

// The script's interpreter. The display asks it, whenever the program waits
// for input, first to run what the last command left pending, then to
// carry out the next line.
struct ScriptInterpreter {
  // True when something pending ran.
  bool (*runPending)() = nullptr;
  // One line without its line end; lineNumber counts from 1, for messages.
  ScriptStep (*runLine)(std::string_view line, int lineNumber) = nullptr;
  // Forgets what is pending (a test starts again from an empty screen).
  void (*reset)() = nullptr;
};
void InstallScriptInterpreter(const ScriptInterpreter& interpreter);

}  // namespace host
