// The program's entry routine as the host's start-up calls it.
//
// main() (platform/host_main.cpp) plays the C run-time start-up: it sets up
// the display from the environment, joins argv[1..] with single spaces into
// the UTF-16 command line, calls WinMain and returns its result as the exit
// code. The program defines WinMain.
#pragma once

#include "platform/win_types.h"

int WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
