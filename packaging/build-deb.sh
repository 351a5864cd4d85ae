#!/bin/sh
# Builds the Debian package ravelock_<version>_amd64.deb in build/release
# (a Release build without tests or benchmarks) and prints its path.
# Install it with:  sudo apt-get install ./build/release/ravelock_*.deb
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAVELOCK_TESTS=OFF -DRAVELOCK_BENCH=OFF >/dev/null
cmake --build "$build"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/ravelock_*.deb
