#!/bin/sh
# Builds the Debian package ravelock_<version>_amd64.deb in BUILD_DIR
# (default build/release): a Release build without tests or benchmarks,
# hardened with the flags of DEB_BUILD_MAINT_OPTIONS=hardening=+all
# dpkg-buildflags (fortify, -z relro, -z now; PIE is the compiler's default).
# Prints the package's path (the rest of its output goes to standard error).
# Usage: packaging/build-deb.sh [BUILD_DIR]
# Install it with:  sudo apt-get install ./build/release/ravelock_*.deb
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}

fail() {
    echo "build-deb.sh: $*" >&2
    exit 1
}

"$here/scripts/prepare.sh" package
for tool in file:file dpkg-buildflags:dpkg-dev; do
    if ! command -v "${tool%%:*}" >/dev/null 2>&1; then
        fail "${tool%%:*} is not on PATH (Debian package ${tool#*:}); install it with scripts/prepare.sh package"
    fi
done

# Run in the source directory, so that -ffile-prefix-map maps it to ".".
flags() { (cd "$here" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
cxxflags="$(flags CPPFLAGS) $(flags CXXFLAGS)"
ldflags=$(flags LDFLAGS)

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAVELOCK_TESTS=OFF -DRAVELOCK_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" >&2
rm -f "$build"/ravelock_*.deb
# CPack looks for file and dpkg-shlibdeps on PATH only, as checked here, not
# in the system directories behind it. Without dpkg-shlibdeps it warns and
# leaves the package's Depends empty.
(cd "$build" && cpack -G DEB -D CMAKE_FIND_USE_CMAKE_SYSTEM_PATH=FALSE >/dev/null)

deb=$(ls "$build"/ravelock_*.deb)
if [ -z "$(dpkg-deb -f "$deb" Depends)" ]; then
    rm -f "$deb"
    fail "the package's Depends came out empty: dpkg-shlibdeps (Debian package dpkg-dev) is not on PATH or found no libraries; install it with scripts/prepare.sh package"
fi
echo "$deb"
