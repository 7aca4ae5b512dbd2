// The SDL display's seams for tests: which shared library it loads, and
// how it fits the window to the desktop it opens on.
//
// The SDL display loads SDL when it starts (display_sdl.cpp), so that a
// program that never opens a window (the headless display, --version) does
// not pay for SDL and the dozens of libraries SDL needs. Tests point the
// display at a library that is missing or is not SDL to see the start fail
// the way it fails for a user whose system lacks SDL.
#pragma once

#include <string>

namespace host {

// The scale that suits a display of dpi dots per inch: its nearest whole
// multiple of 96 (the resolution of a screen at scale 1), at least 1 and
// at most maxScale; 1 when the display tells no resolution (dpi <= 0).
int ScaleForDpi(float dpi, int maxScale);

// The size of a first window on a desktop whose usable area is
// usableWidth x usableHeight: 60% of its height, and the width of a page
// of that height (four fifths of it), cut to the usable area; each side at
// least least pixels where the desktop has room.
void FirstWindowSize(int usableWidth, int usableHeight, int least, int* width, int* height);

}  // namespace host

namespace host::testing {

// The file name (or path) an SDL display start loads SDL from; empty
// restores the usual "libSDL2-2.0.so.0". It counts only until SDL has been
// loaded once in the process (a loaded SDL stays). Only tests call this.
void SetSdlLibrary(std::string name);

}  // namespace host::testing
