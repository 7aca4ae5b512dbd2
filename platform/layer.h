// Putting the platform layer together.
//
// The window system calls the controls (scroll bars, the menu bar's keys,
// the layer's window classes) and the headless display's script interpreter
// through tables those services install. InstallLayer installs them all;
// call it once at the start of every program that links `platform`, before
// its first window call (the host's main() does, for the program). Calling
// it again changes nothing. The window system stops the program with a
// message when it starts without the controls.
#pragma once

namespace host {

void InstallLayer();

}  // namespace host
