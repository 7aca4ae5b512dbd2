// The viewer's start-up (the real main()) with the SDL display loading SDL
// from the library that NIMBREL_TEST_SDL_LIBRARY names, for the tests of a
// system whose SDL is missing or broken. The name is set before main()
// runs, from a static initializer; the tests expect the display to fail to
// start, so the program's entry routine here only says that it was reached.
#include <cstdlib>

#include "platform/host.h"
#include "platform/window/display_sdl.h"

namespace {

[[maybe_unused]] const bool kLibraryNamed = [] {
  if (const char* name = std::getenv("NIMBREL_TEST_SDL_LIBRARY")) host::testing::SetSdlLibrary(name);
  return true;
}();

}  // namespace

int WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) { return 99; }
