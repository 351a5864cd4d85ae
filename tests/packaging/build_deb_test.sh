#!/bin/sh
# The Debian package. packaging/build-deb.sh stops, with status 1 and the
# tool's name, when file is not on PATH and when the package's Depends would
# come out empty because dpkg-shlibdeps is not; with both it builds a package
# hardened with dpkg-buildflags' flags (relro, bindnow, PIE, fortify) that
# lintian passes but for the three errors that wait on the licence: the
# maintainer's address, the changelog and the copyright file.
# Usage: build_deb_test.sh BUILD_DIR
# BUILD_DIR is this test's own, kept between runs so that a run rebuilds only
# what changed. Exits 77 (skipped) when the tools cannot be had here.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1

. "$root/tests/packaging/common.sh"

for tool in file:file dpkg-shlibdeps:dpkg-dev lintian:lintian readelf:binutils; do
    if ! command -v "${tool%%:*}" >/dev/null 2>&1; then
        skip "${tool%%:*} is not installed (Debian package ${tool#*:}; scripts/prepare.sh test installs it)"
    fi
done
if ! missing=$("$root/scripts/prepare.sh" package 2>&1); then
    skip "the packages of the package build are missing: $missing"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ravelock-deb-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM


# Runs build-deb.sh with PATH $1, which lacks $2, expecting status 1, a
# message that matches $3 and no package.
expect_refusal() {
    if out=$(PATH=$1 sh "$root/packaging/build-deb.sh" "$build" 2>&1); then
        fail "build-deb.sh built a package without $2 on PATH:
$out"
    else
        status=$?
    fi
    [ "$status" -eq 1 ] || fail "build-deb.sh without $2 on PATH: status $status, not 1:
$out"
    echo "$out" | grep "^build-deb.sh: " | grep -q "$3" || fail "build-deb.sh without $2 on PATH does not say '$3':
$out"
    if ls "$build"/ravelock_*.deb >/dev/null 2>&1; then
        fail "build-deb.sh without $2 on PATH left a package behind"
    fi
}

# Without file: stopped before anything is built (so the build directory is
# configured first with the full PATH and keeps the compiler found there).
rm -f "$build"/ravelock_*.deb
expect_refusal "$(path_without file "$work/without-file")" file "file is not on PATH (Debian package file)"

# With everything: a package whose Depends dpkg-shlibdeps filled in.
if ! deb=$(sh "$root/packaging/build-deb.sh" "$build" 2>"$work/build.err"); then
    cat "$work/build.err" >&2
    fail "build-deb.sh failed"
fi
[ -f "$deb" ] || fail "build-deb.sh printed '$deb', which is not a file"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libncursesw6; do
    echo "$depends" | grep -q "\b$lib\b" || fail "Depends lacks $lib: $depends"
done

# The program in it is hardened.
dpkg-deb -x "$deb" "$work/root"
bin="$work/root/usr/bin/ravelock"
readelf -lW "$bin" | grep -q "GNU_RELRO" || fail "ravelock is not linked with -z relro"
readelf -dW "$bin" | grep -q "BIND_NOW" || fail "ravelock is not linked with -z now"
readelf -dW "$bin" | grep "FLAGS_1" | grep -q "PIE" || fail "ravelock is not a PIE"
readelf --dyn-syms -W "$bin" | grep -v "__stack_chk_fail" | grep -q " __[a-z0-9_]*_chk@" ||
    fail "ravelock calls no fortified function: built without _FORTIFY_SOURCE"

# Lintian: exactly the three errors that wait on the licence, no warning,
# and no hardening tag even among the informational ones.
# Lintian leaves files behind in TMPDIR (mldbm-elf-*): this test's folder.
mkdir "$work/lintian-tmp"
lintian --version
TMPDIR="$work/lintian-tmp" lintian --display-info "$deb" >"$work/lintian.out" 2>"$work/lintian.err" || true
errors=$(sed -n 's/^E: ravelock: \([^ ]*\).*/\1/p' "$work/lintian.out" | sort | tr '\n' ' ')
if [ "$errors" != "bogus-mail-host no-changelog no-copyright-file " ] ||
    grep -q "^W: " "$work/lintian.out" || grep -q "hardening-" "$work/lintian.out"; then
    cat "$work/lintian.out" "$work/lintian.err" >&2
    fail "lintian's errors are not exactly the three expected, or it warns"
fi

# Without dpkg-shlibdeps the package would depend on nothing: refused, and
# the package built above is gone.
expect_refusal "$(path_without dpkg-shlibdeps "$work/without-dpkg-shlibdeps")" dpkg-shlibdeps "Depends came out empty: dpkg-shlibdeps"
echo "build-deb.sh: refusals and hardened package as expected"
