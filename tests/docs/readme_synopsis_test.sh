#!/bin/sh
# The README's command-line synopsis (the first code block under "## Command
# line") is the first lines of the program's --help, up to its first blank
# line, byte for byte. The same check must catch a README whose synopsis
# lacks an option, one with a line more, and one without the block.
# Usage: readme_synopsis_test.sh README BINARY
set -eu
readme=$1
binary=$2

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/ravelock-synopsis-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

"$binary" --help >"$work/help" || fail "$binary --help failed"
sed '/^$/q' "$work/help" | sed '/^$/d' >"$work/usage"
[ "$(head -c 16 "$work/usage")" = "usage: ravelock " ] || fail "--help does not begin with its synopsis:
$(cat "$work/help")"

# Prints the first code block after the "## Command line" heading of $1.
synopsis_of() {
    awk '
        /^## / { section = ($0 == "## Command line") }
        section && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }
    ' "$1"
}

# Succeeds when the synopsis of README $1 is the usage's; otherwise prints
# the difference and fails.
same_synopsis() {
    synopsis_of "$1" >"$work/readme-synopsis"
    if [ ! -s "$work/readme-synopsis" ]; then
        echo "$1 has no synopsis block under '## Command line'"
        return 1
    fi
    diff -u "$work/usage" "$work/readme-synopsis"
}

if ! out=$(same_synopsis "$readme"); then
    fail "the README's synopsis is not the first lines of ravelock --help (- --help, + README):
$out"
fi

# Planted drifts, each of which the check must catch.
sed 's/^\(       ravelock calc .*\) \[--chip=CHIP\]/\1/' "$readme" >"$work/no-chip.md"
sed 's/^       ravelock chips$/&\n       ravelock frob/' "$readme" >"$work/extra-line.md"
sed '/^## Command line$/,/^## /{/^```/d}' "$readme" >"$work/no-block.md"
for drift in no-chip extra-line no-block; do
    cmp -s "$readme" "$work/$drift.md" && fail "the planted drift $drift changed nothing in the README"
    if out=$(same_synopsis "$work/$drift.md"); then
        fail "the check passed a README with the drift $drift"
    fi
done
echo "README: the synopsis is the first lines of --help"
