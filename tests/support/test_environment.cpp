// Linked into every test program: before main() runs, the process sees the
// test fonts only (tests/fonts) and keeps its caches in the build tree, so a
// test run alone, from a debugger or through CTest finds the same fonts and
// never touches the user's caches. Fontconfig reads its configuration when
// first asked, which is after this.
#include <cstdlib>

namespace {

const bool kTestEnvironmentSet = [] {
  ::setenv("FONTCONFIG_FILE", NIMBREL_TEST_FONT_CONFIG, 1);
  ::setenv("XDG_CACHE_HOME", NIMBREL_BINARY_DIR "/test-cache", 1);
  return true;
}();

}  // namespace
