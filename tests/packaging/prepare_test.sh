#!/bin/sh
# scripts/prepare.sh with a package missing: a plain user is given the one
# command that installs it, with sudo where there is one and with su -c where
# there is none, and the script stops with status 1; as root, a step of apt
# that fails stops it with the end of apt's log and the log's path.
# The package is made missing with a copy of dpkg's status database without
# it (DPKG_ADMINDIR for dpkg-query, APT_CONFIG for apt-get, whose sources are
# then empty and whose hooks are cleared, so that apt fails the same way every
# time and touches neither the network nor the system). The script runs from a copy of scripts/ in a
# folder of its own, so that its build/apt.log is the test's.
# Usage: prepare_test.sh
# Exits 77 (skipped) when a plain user's run cannot be had (root without
# setpriv, or a temporary directory a plain user cannot reach).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)

. "$root/tests/packaging/common.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/ravelock-prepare-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
chmod 755 "$work"
mkdir -p "$work/tree/scripts" "$work/admin"
cp "$root/scripts/prepare.sh" "$work/tree/scripts/"

# dpkg's database as it is, less ninja-build (one of every build's packages).
awk 'BEGIN { RS = ""; ORS = "\n\n" } !/^Package: ninja-build\n/' /var/lib/dpkg/status >"$work/admin/status"
grep -q "^Package: cmake$" "$work/admin/status" || fail "the copy of dpkg's status lost the other packages"
chmod -R a+rX "$work"
export DPKG_ADMINDIR="$work/admin"

# Prints a directory of links to every command on PATH but sudo, and, when
# $1 is "with-sudo", a sudo of its own (only looked for, never run), to be
# the whole PATH of a run.
path_of() {
    dir=$(path_without sudo "$work/path-$1")
    if [ "$1" = with-sudo ]; then
        printf '#!/bin/sh\necho "sudo was run" >&2\nexit 99\n' >"$dir/sudo"
        chmod 755 "$dir/sudo"
    fi
    echo "$dir"
}

# Runs the script as a plain user (nobody when this is root).
as_plain_user() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
    else
        "$@"
    fi
}
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null 2>&1 || skip "setpriv (Debian package util-linux) is not installed"
    as_plain_user test -r "$work/tree/scripts/prepare.sh" ||
        skip "a plain user cannot reach $work: the temporary directory is closed to others"
fi

# Plain user, with and without sudo: the line to run, and nothing installed.
for case in "with-sudo|  sudo apt-get install --no-install-recommends ninja-build" \
    "without-sudo|  su -c 'apt-get install --no-install-recommends ninja-build'"; do
    name=${case%%|*}
    want=${case#*|}
    path=$(path_of "$name")
    if out=$(as_plain_user env PATH="$path" sh "$work/tree/scripts/prepare.sh" 2>&1 </dev/null); then
        fail "prepare.sh $name as a plain user went on with ninja-build missing:
$out"
    else
        status=$?
    fi
    [ "$status" -eq 1 ] || fail "prepare.sh $name as a plain user: status $status, not 1:
$out"
    echo "$out" | grep -qxF "$want" || fail "prepare.sh $name as a plain user does not print the line
$want
but:
$out"
    echo "$out" | grep -q "^Some packages are missing" || fail "prepare.sh $name does not say packages are missing:
$out"
    if echo "$out" | grep -q "sudo was run"; then fail "prepare.sh $name ran sudo"; fi
    [ ! -e "$work/tree/build" ] || fail "prepare.sh $name as a plain user made build/"
done

# Every package there: nothing said, status 0 (dpkg's real database).
if ! out=$(DPKG_ADMINDIR=/var/lib/dpkg as_plain_user sh "$work/tree/scripts/prepare.sh" 2>&1 </dev/null) ||
    [ -n "$out" ]; then
    fail "prepare.sh with every package installed did not pass silently:
$out"
fi

# Root: the install step fails (no source has ninja-build); the end of the
# log and its path are printed, and the steps before it one line each.
if [ "$(id -u)" -eq 0 ]; then
    mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources.list.d"
    : >"$work/apt/sources.list"
    cat >"$work/apt/apt.conf" <<EOF
Dir::State::status "$work/admin/status";
Dir::State::Lists "$work/apt/lists";
Dir::Cache "$work/apt/cache";
Dir::Etc::SourceList "$work/apt/sources.list";
Dir::Etc::SourceParts "$work/apt/sources.list.d";
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
#clear DPkg::Pre-Invoke;
#clear DPkg::Pre-Install-Pkgs;
#clear DPkg::Post-Invoke;
EOF
    log="$work/tree/build/apt.log"
    if out=$(APT_CONFIG="$work/apt/apt.conf" sh "$work/tree/scripts/prepare.sh" 2>&1 </dev/null); then
        fail "prepare.sh as root passed with ninja-build nowhere to be had:
$out"
    else
        status=$?
    fi
    [ "$status" -eq 1 ] || fail "prepare.sh as root, failing install: status $status, not 1:
$out"
    [ -s "$log" ] || fail "prepare.sh as root wrote no $log"
    expected="prepare.sh: missing Debian packages: ninja-build
prepare.sh: updating the package lists (apt's output goes to build/apt.log) ...
prepare.sh: installing them ...
prepare.sh: apt-get install failed; the last lines of $log:"
    [ "$(echo "$out" | head -n 4)" = "$expected" ] || fail "prepare.sh as root does not print its steps as expected:
$out"
    echo "$out" | grep -q "^  E: .*ninja-build" || fail "prepare.sh as root does not show apt's error:
$out"
    [ "$(echo "$out" | tail -n 1)" = "prepare.sh: apt's whole output is in $log" ] ||
        fail "prepare.sh as root does not end with the log's path:
$out"
    grep -q "^Reading package lists" "$log" || fail "apt's output is not in $log"
    if echo "$out" | grep -q "^Reading package lists"; then fail "apt's output went to the terminal:
$out"; fi
fi
echo "prepare.sh: the plain user's commands and the failing step as expected"
