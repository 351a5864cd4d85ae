#!/bin/sh
# Shared set-up for run.sh, test.sh and packaging/build-deb.sh: checks the
# Debian packages the build needs, installs the missing ones when running as
# root, otherwise prints the one command that installs them and stops.
# Usage: scripts/prepare.sh [test|package]
set -eu

# The program links ncursesw, libftdi1 and libgpiod for the ftdi and gpio
# ports, and libmicrohttpd for the web panel (a build without the last three
# still runs, without those ports or the panel).
PACKAGES="g++ cmake ninja-build pkg-config libncurses-dev libftdi1-dev libgpiod-dev libmicrohttpd-dev"
# CPack's Debian generator runs file and dpkg-shlibdeps (dpkg-dev) to find
# the libraries the package depends on; dpkg-buildflags gives its flags.
PACKAGING="file dpkg-dev"
case "${1:-}" in
    "") ;;
    package) PACKAGES="$PACKAGES $PACKAGING" ;;
    # The tests build the package too and check it with lintian, and drive
    # the web panel in a headless browser.
    test) PACKAGES="$PACKAGES libgtest-dev libbenchmark-dev libvterm-dev clang libclang-rt-dev sigrok-cli libhamlib-utils python3-libhamlib2 $PACKAGING lintian chromium chromium-driver python3-selenium" ;;
    *) echo "usage: scripts/prepare.sh [test|package]" >&2; exit 2 ;;
esac

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing:$missing" >&2
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq >&2
        # shellcheck disable=SC2086
        apt-get install -y -qq --no-install-recommends $missing >&2
    else
        echo "Some packages are missing. Install them with:" >&2
        echo "  sudo apt-get install --no-install-recommends$missing" >&2
        exit 1
    fi
fi
