// The program's entry routine as the host's start-up calls it.
//
// main() (platform/host_main.cpp) plays the C run-time start-up: it sets up
// the display from the environment, joins argv[1..] with single spaces into
// the UTF-16 command line, calls WinMain and returns its result as the exit
// code. The program defines WinMain.
#pragma once

#include "platform/win_types.h"

int WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);

// What main() took from the command line for the program besides the path:
// the host's own options, which the handheld's start-up never passes.
struct HostOptions {
  bool follow = false;  // -f: the document is followed from the start
};
// The options of this start (all off unless main() set them).
const HostOptions& HostStartOptions();
void SetHostStartOptions(const HostOptions& options);
