#!/usr/bin/env bash
# Installs the Debian packages Nimbrel needs to build, run and test, when any
# is missing. Safe to run again: it installs nothing that is already there.
#   scripts/deps.sh            packages to build and run
#   scripts/deps.sh --package  also the tools that build the Debian package
#   scripts/deps.sh --test     also the packages the tests and benchmarks need
#                              (the package tools among them: a test builds one)
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config
          libsdl2-dev libfreetype-dev libfontconfig-dev libsqlite3-dev libpng-dev libpcre2-dev
          fonts-dejavu-core)
if [[ "${1:-}" == "--test" || "${1:-}" == "--package" ]]; then
  packages+=(dpkg-dev file)
fi
if [[ "${1:-}" == "--test" ]]; then
  packages+=(desktop-file-utils man-db groff-base lintian
             googletest libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
             xvfb xauth xdotool x11-utils imagemagick python3 less ripgrep
             fonts-wqy-microhei)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if (( ${#missing[@]} )); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
