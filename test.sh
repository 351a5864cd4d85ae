#!/bin/sh
# Builds Ravelock and runs the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer. Exits non-zero on any failure.
# The whole run (builds, tests, fuzzing) has a temporary folder of its own as
# TMPDIR, removed at the end however the run ends; a test that leaves
# anything in it fails the run, with the list of what it left. The tests
# that were skipped are listed with their reasons.
set -eu
cd "$(dirname "$0")"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/ravelock-test-run.XXXXXX")
remove_tmp() {
    # Owner rights back first, on what a test locked away.
    chmod -R u+rwX "$tmp" 2>/dev/null || true
    rm -rf "$tmp" || true
}
trap remove_tmp EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
# Run as root, open to all as /tmp is (sticky): some tests give up root for
# an ordinary user, who must reach the folders they make in it.
if [ "$(id -u)" -eq 0 ]; then chmod 1777 "$tmp"; fi
TMPDIR=$tmp
export TMPDIR

scripts/prepare.sh test
jobs=$(nproc 2>/dev/null || echo 2)

# The plain build the run command uses.
cmake -S . -B build -G Ninja -DRAVELOCK_TESTS=ON -DRAVELOCK_BENCH=ON >/dev/null
cmake --build build -j "$jobs"

# The sanitized build the tests run in.
cmake -S . -B build/sanitize -G Ninja -DRAVELOCK_SANITIZE=ON -DRAVELOCK_BENCH=OFF >/dev/null
cmake --build build/sanitize -j "$jobs"

# What the builds left in TMPDIR (nothing, as a rule), so that only what the
# tests and the fuzzing leave counts against them.
before=$(ls -A "$tmp")
# Fails the run, listing what was left in TMPDIR since the builds.
check_left() {
    left=$(ls -A "$tmp" | while IFS= read -r name; do
        case "
$before
" in *"
$name
"*) ;; *) echo "$name" ;; esac
    done)
    if [ -n "$left" ]; then
        echo "$1 left these in the temporary folder $tmp:" >&2
        echo "$left" | sed 's/^/  /' >&2
        status=1
    fi
}

status=0
junit=$PWD/build/sanitize/Testing/junit.xml
rm -f "$junit"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure --output-junit "$junit" -j "$jobs" || status=$?
if [ -f "$junit" ]; then scripts/skipped_tests.sh "$junit"; fi
check_left "The tests"
[ "$status" -eq 0 ] || exit "$status"

if [ -x fuzz/run.sh ]; then
    fuzz/run.sh
fi
check_left "The fuzzing"
[ "$status" -eq 0 ] || exit "$status"
echo "All tests passed."
