#!/bin/sh
# Shared set-up for run.sh, test.sh and packaging/build-deb.sh: checks the
# Debian packages the build needs, installs the missing ones when running as
# root, otherwise prints the one command that installs them and stops.
# apt's own output goes to build/apt.log; the terminal gets one line per
# step, and the end of that log when a step fails.
# Usage: scripts/prepare.sh [test|package]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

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
    test) PACKAGES="$PACKAGES libgtest-dev libbenchmark-dev libvterm-dev clang libclang-rt-dev sigrok-cli libhamlib-utils python3-libhamlib2 python3-pyvisa python3-pyvisa-py lxi-tools $PACKAGING lintian chromium chromium-driver python3-selenium" ;;
    *) echo "usage: scripts/prepare.sh [test|package]" >&2; exit 2 ;;
esac

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -n "$missing" ] || exit 0

# What installing the missing packages brings, as apt tells it without
# installing anything (also for a plain user): sets packages to "N packages"
# and size to "X to fetch, Y on disk", or both to nothing when apt cannot tell
# (no package lists yet).
size_of_install() {
    packages=""
    size=""
    # shellcheck disable=SC2086
    plan=$(LC_ALL=C apt-get install --print-uris --no-install-recommends $missing 2>/dev/null) || return 0
    count=$(echo "$plan" | sed -n 's/.* \([0-9][0-9]*\) newly installed.*/\1/p')
    fetch=$(echo "$plan" | sed -n 's/^Need to get \(.*\) of archives\.$/\1/p')
    disk=$(echo "$plan" | sed -n 's/^After this operation, \(.*\) of additional disk space will be used\.$/\1/p')
    # "Need to get 0 B/30.9 kB" when some of it is in apt's cache already.
    case $fetch in */*) fetch="${fetch%%/*} of ${fetch#*/}" ;; esac
    if [ -n "$count" ] && [ "$count" != 0 ]; then
        packages="$count package"
        [ "$count" = 1 ] || packages="${packages}s"
        size="${fetch:-nothing} to fetch, ${disk:-nothing more} on disk"
    fi
}

if [ "$(id -u)" -ne 0 ]; then
    size_of_install
    echo "Some packages are missing${packages:+ ($packages with what they need: $size)}. Install them with:" >&2
    if command -v sudo >/dev/null 2>&1; then
        echo "  sudo apt-get install --no-install-recommends$missing" >&2
    else
        # A Debian installed with a root password has no sudo.
        echo "  su -c 'apt-get install --no-install-recommends$missing'" >&2
    fi
    exit 1
fi

mkdir -p "$root/build"
log=$root/build/apt.log
: >"$log"
export DEBIAN_FRONTEND=noninteractive

# Runs apt-get with the arguments given, its output appended to the log; on
# failure prints the log's end and stops.
apt_step() {
    echo "== apt-get $*" >>"$log"
    if ! LC_ALL=C apt-get "$@" >>"$log" 2>&1 </dev/null; then
        echo "prepare.sh: apt-get $1 failed; the last lines of $log:" >&2
        tail -n 15 "$log" | sed 's/^/  /' >&2
        echo "prepare.sh: apt's whole output is in $log" >&2
        exit 1
    fi
}

echo "prepare.sh: missing Debian packages:$missing" >&2
echo "prepare.sh: updating the package lists (apt's output goes to build/apt.log) ..." >&2
apt_step update
size_of_install
echo "prepare.sh: installing ${packages:-them}${size:+: $size} ..." >&2
# shellcheck disable=SC2086
apt_step install -y --no-install-recommends $missing
echo "prepare.sh: installed" >&2
