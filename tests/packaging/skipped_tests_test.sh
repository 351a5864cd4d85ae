#!/bin/sh
# scripts/skipped_tests.sh on the JUnit report of a real ctest run of a small
# project: a Google Test skip (its message over two lines, with the
# characters XML escapes), a shell test's "SKIPPED: ..." and exit status 77,
# one skipped without a reason, and a test that passes though it prints
# "SKIPPED: " (not listed). Also no output for a run without a skip.
# Usage: skipped_tests_test.sh
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/ravelock-skipped-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
project=$work/project
mkdir "$project"

cat >"$project/gtest.sh" <<'SCRIPT'
echo '[ RUN      ] Gpio.Sim'
echo '/src/tests/gpio_test.cpp:315: Skipped'
echo 'the kernel offers no gpio-sim here ("/sys/kernel/config" <missing> & more):'
echo '  modprobe gpio-sim'
echo '[  SKIPPED ] Gpio.Sim (0 ms)'
echo '[  SKIPPED ] 1 test, listed below:'
echo '[  SKIPPED ] Gpio.Sim'
SCRIPT
printf 'echo "SKIPPED: lintian is not installed"\nexit 77\n' >"$project/shell.sh"
printf 'exit 77\n' >"$project/bare.sh"
printf 'echo "SKIPPED: not really"\n' >"$project/passes.sh"
cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(skips NONE)
enable_testing()
add_test(NAME Gpio.Sim COMMAND sh ${CMAKE_SOURCE_DIR}/gtest.sh)
set_tests_properties(Gpio.Sim PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME Packaging.Lintian COMMAND sh ${CMAKE_SOURCE_DIR}/shell.sh)
add_test(NAME Packaging.Bare COMMAND sh ${CMAKE_SOURCE_DIR}/bare.sh)
set_tests_properties(Packaging.Lintian Packaging.Bare PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME Packaging.Passes COMMAND sh ${CMAKE_SOURCE_DIR}/passes.sh)
CMAKE
cmake -S "$project" -B "$project/build" >/dev/null
ctest --test-dir "$project/build" --output-junit "$work/junit.xml" >"$work/ctest.out" 2>&1 ||
    fail "the project's tests did not pass: $(cat "$work/ctest.out")"

out=$(sh "$root/scripts/skipped_tests.sh" "$work/junit.xml")
expected='Skipped tests and their reasons:
  Gpio.Sim: the kernel offers no gpio-sim here ("/sys/kernel/config" <missing> & more):
      modprobe gpio-sim
  Packaging.Lintian: lintian is not installed
  Packaging.Bare: (no reason given; ctest: SKIP_RETURN_CODE=77)'
[ "$out" = "$expected" ] || fail "skipped_tests.sh printed
$out
and not
$expected"

# A run without a skip: nothing.
ctest --test-dir "$project/build" -R Passes --output-junit "$work/none.xml" >/dev/null 2>&1
out=$(sh "$root/scripts/skipped_tests.sh" "$work/none.xml")
[ -z "$out" ] || fail "skipped_tests.sh printed for a run without a skip:
$out"
echo "skipped_tests.sh: every skipped test with its reason"
