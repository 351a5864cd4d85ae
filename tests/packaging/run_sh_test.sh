#!/bin/sh
# ./run.sh's words while it builds, in a copy of the sources: on a terminal
# "building build/ravelock ..." and ninja's "[n/m]" line replaced in place,
# none wider than the terminal, the line cleared before the program starts;
# nothing but the program's own output when the build is up to date; off a
# terminal the one line and no progress; a build that fails prints the
# compiler's error and where the whole output is, and the program is not run.
# Usage: run_sh_test.sh WORK_DIR
# WORK_DIR is this test's own, kept between runs so that a run rebuilds only
# what changed. Exits 77 (skipped) when the build's packages are missing (a
# plain user's run) or script(1) is not there for a terminal.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$1

. "$root/tests/packaging/common.sh"

command -v script >/dev/null 2>&1 || skip "script is not installed (Debian package bsdutils)"
if ! missing=$("$root/scripts/prepare.sh" 2>&1); then
    skip "the packages of the build are missing: $missing"
fi

# The copy, with the sources' times, so that only what changed is built again.
tree=$work/tree
mkdir -p "$tree"
for f in CMakeLists.txt run.sh scripts src doc packaging; do
    rm -rf "${tree:?}/$f"
    cp -Rp "$root/$f" "$tree/$f"
done
# The source changed below: a small one, quick to build again.
source=$tree/src/core/utf8.cpp
out=$work/out

# Runs ./run.sh --version in the copy on a terminal of 40 columns; its output
# in $out.raw, and in $out.pieces with each CR made a line end.
on_terminal() {
    script -qec "stty cols 40 rows 30; exec '$tree/run.sh' --version" /dev/null </dev/null >"$out.raw" 2>&1
    tr '\r' '\n' <"$out.raw" >"$out.pieces"
}
esc=$(printf '\033')

# A source changed: the words and the progress line, on a terminal.
touch "$source"
on_terminal || fail "run.sh on a terminal failed:
$(cat "$out.raw")"
# Split at the CRs: the line, the progress lines each ended by an erase to the
# end of the line, and the program's output after the last erase.
grep -v '^$' "$out.pieces" >"$out.lines" || true
[ "$(head -n 1 "$out.lines")" = "building build/ravelock ..." ] || fail "run.sh does not begin with 'building build/ravelock ...':
$(cat -A "$out.raw")"
[ "$(tail -n 1 "$out.lines")" = "${esc}[Kravelock 1.0.0" ] ||
    fail "run.sh does not clear the progress line and then run the program:
$(cat -A "$out.raw")"
sed '1d;$d' "$out.lines" >"$out.progress"
if grep -v "^\[[0-9]*/[0-9]*\] .*${esc}\[K$" "$out.progress" >"$out.other"; then
    fail "run.sh prints more than its line and the progress lines on a terminal:
$(cat -A "$out.other")"
fi
# CMake's object folder is left out, so that the source's name shows.
grep -q "^\[[0-9]*/[0-9]*\] Building CXX object src/core/" "$out.progress" ||
    fail "run.sh shows no progress line for the changed source:
$(cat -A "$out.raw")"
[ "$(wc -l <"$out.progress")" -ge 2 ] || fail "run.sh shows fewer progress lines than the build's steps:
$(cat -A "$out.raw")"
sed "s/${esc}\[K$//" "$out.progress" | while IFS= read -r line; do
    [ "${#line}" -le 39 ] || fail "a progress line is wider than the terminal's 40 columns less one: '$line'"
done

# Up to date: the program's output alone.
on_terminal || fail "run.sh, up to date, failed"
[ "$(cat "$out.raw")" = "ravelock 1.0.0$(printf '\r')" ] || fail "run.sh says more than the program when up to date:
$(cat -A "$out.raw")"

# Off a terminal: the one line, no progress.
touch "$source"
"$tree/run.sh" --version >"$out" 2>&1 </dev/null || fail "run.sh off a terminal failed:
$(cat "$out")"
[ "$(cat "$out")" = "building build/ravelock ...
ravelock 1.0.0" ] || fail "run.sh off a terminal says more than its line:
$(cat -A "$out")"

# A source that does not compile: its error, the log's path, no program.
echo "int broken = ;" >>"$source"
if "$tree/run.sh" --version >"$out" 2>&1 </dev/null; then
    fail "run.sh passed with a source that does not compile"
fi
cp -p "$root/src/core/utf8.cpp" "$source"
grep -q "^$tree/src/core/utf8.cpp:[0-9]*:[0-9]*: error: " "$out" || fail "run.sh does not print the compiler's error:
$(cat "$out")"
grep -qx "run.sh: building build/ravelock failed (status 1); the whole output is in build/build.log" "$out" ||
    fail "run.sh does not say where the build's output is:
$(cat "$out")"
if grep -q "^ravelock 1.0.0$" "$out"; then fail "run.sh ran the program after a failed build"; fi
if grep -q "^\[[0-9]*/[0-9]*\] " "$out"; then fail "run.sh printed progress lines off a terminal:
$(cat "$out")"; fi
echo "run.sh: its words and progress while building as expected"
