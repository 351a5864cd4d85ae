#!/bin/sh
# Shared set-up for run.sh and test.sh: checks the Debian packages the build
# needs, installs the missing ones when running as root, otherwise prints the
# one command that installs them and stops.
# Usage: scripts/prepare.sh [test]
set -eu

# The program links ncursesw, and libftdi1 and libgpiod for the ftdi and
# gpio ports (a build without the last two still runs, without those ports).
PACKAGES="g++ cmake ninja-build pkg-config libncurses-dev libftdi1-dev libgpiod-dev"
if [ "${1:-}" = "test" ]; then
    PACKAGES="$PACKAGES libgtest-dev libbenchmark-dev libvterm-dev tmux clang libclang-rt-dev sigrok-cli libhamlib-utils"
fi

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
        echo "  sudo apt-get install$missing" >&2
        exit 1
    fi
fi
