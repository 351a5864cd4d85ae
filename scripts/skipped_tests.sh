#!/bin/sh
# Lists the tests a ctest run skipped, each with its reason, from the run's
# JUnit report (ctest --output-junit FILE): a Google Test's GTEST_SKIP()
# message, a shell test's "SKIPPED: ..." line (exit status 77), else what
# ctest gives. Prints nothing when no test was skipped.
# Usage: scripts/skipped_tests.sh JUNIT_FILE
set -eu
[ $# -eq 1 ] || { echo "usage: scripts/skipped_tests.sh JUNIT_FILE" >&2; exit 2; }
[ -r "$1" ] || { echo "skipped_tests.sh: cannot read $1" >&2; exit 2; }

awk '
function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
    gsub(/&amp;/, "\\&", s)
    return s
}
function attr(line, name,    v) {
    if (!match(line, name "=\"[^\"]*\"")) return ""
    v = substr(line, RSTART + length(name) + 2, RLENGTH - length(name) - 3)
    return unescape(v)
}
function finish() {
    if (name == "" || !skipped) return
    if (reason == "") reason = shell
    if (reason == "") reason = "(no reason given" (message == "" ? "" : "; ctest: " message) ")"
    if (count++ == 0) print "Skipped tests and their reasons:"
    print "  " name ": " reason
}
/<testcase / {
    name = attr($0, "name"); skipped = ($0 ~ /status="notrun"/)
    reason = ""; shell = ""; message = ""; out = 0; gtest = 0
    next
}
/<skipped / { message = attr($0, "message"); next }
/<system-out>/ { out = 1; sub(/.*<system-out>/, "") }
out {
    closing = sub(/<\/system-out>.*/, "")
    line = unescape($0)
    if (closing) out = 0
    # Google Test: "FILE:LINE: Skipped", the message, "[  SKIPPED ] NAME".
    if (line ~ /^\[  SKIPPED \] /) { gtest = 0; next }
    if (gtest) { reason = reason (reason == "" ? "" : "\n    ") line; next }
    if (line ~ /:[0-9]+: Skipped$/) { gtest = 1; next }
    if (line ~ /^SKIPPED: / && shell == "") shell = substr(line, 10)
    next
}
/<\/testcase>/ { finish(); name = ""; next }
' "$1"
