#!/usr/bin/env bash
# Builds Nimbrel and installs it under PREFIX (default /usr/local):
# PREFIX/bin/nimbrel and nimbrel-reg, PREFIX/share/nimbrel/readme.txt, the
# desktop entry, the icons and the manual page. DESTDIR, when set, is put in
# front of every installed path (for staging), as with any CMake install.
#   scripts/install.sh [PREFIX]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix="${1:-/usr/local}"
"$root/scripts/deps.sh"
build="$root/build-install"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DNIMBREL_TESTS=OFF -DNIMBREL_BENCH=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build"

sudo=""
target="${DESTDIR:-}$prefix"
probe="$target"
while [[ ! -e "$probe" ]]; do probe=$(dirname "$probe"); done
if [[ ! -w "$probe" && $(id -u) -ne 0 ]]; then sudo="sudo"; fi
$sudo cmake --install "$build" --prefix "$prefix"

# A desktop that keeps caches of its entries and icons sees the new ones at
# once; nothing else depends on these, so a missing tool is no failure.
if [[ -z "${DESTDIR:-}" ]]; then
  if command -v update-desktop-database >/dev/null; then
    $sudo update-desktop-database -q "$prefix/share/applications" || true
  fi
  if command -v gtk-update-icon-cache >/dev/null && [[ -f "$prefix/share/icons/hicolor/index.theme" ]]; then
    $sudo gtk-update-icon-cache -q -t "$prefix/share/icons/hicolor" || true
  fi
fi
echo "Installed nimbrel in $target"
