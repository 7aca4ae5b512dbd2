#!/usr/bin/env bash
# Builds Nimbrel and its Debian package with CPack: the installed files
# under /usr, with the dependencies found from the programs' shared
# libraries (dpkg-shlibdeps) and the ones no link shows (SDL2, a font).
# lintian on the package reports no errors.
# The .deb is left in OUTDIR (default build-package/) and its path printed.
#   scripts/package.sh [OUTDIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --package
build="$root/build-package"
out="${1:-$build}"
# The system's shared libraries, as a distribution's package has them (see
# packaging/CMakeLists.txt).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DNIMBREL_TESTS=OFF -DNIMBREL_BENCH=OFF -DNIMBREL_STATIC_LIBS=OFF >/dev/null
cmake --build "$build"
mkdir -p "$out"
out=$(cd "$out" && pwd)
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/nimbrel_*.deb
