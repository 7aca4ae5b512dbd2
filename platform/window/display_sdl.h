// The SDL display's one seam for tests: which shared library it loads.
//
// The SDL display loads SDL when it starts (display_sdl.cpp), so that a
// program that never opens a window (the headless display, --version) does
// not pay for SDL and the dozens of libraries SDL needs. Tests point the
// display at a library that is missing or is not SDL to see the start fail
// the way it fails for a user whose system lacks SDL.
#pragma once

#include <string>

namespace host::testing {

// The file name (or path) an SDL display start loads SDL from; empty
// restores the usual "libSDL2-2.0.so.0". It counts only until SDL has been
// loaded once in the process (a loaded SDL stays). Only tests call this.
void SetSdlLibrary(std::string name);

}  // namespace host::testing
