#!/bin/sh
# Builds Ravelock in build/ (installing what is missing) and starts it in the
# current directory, where it keeps pllset.dat. Arguments go to the program.
# A build says "building build/ravelock ..." and, on a terminal, shows ninja's
# progress line in place; an up-to-date build says nothing. The build's whole
# output goes to build/build.log, and to the terminal when it fails.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$here/build
"$here/scripts/prepare.sh"

mkdir -p "$build"
log=$build/build.log
: >"$log"
building=""
if [ ! -f "$build/build.ninja" ]; then
    echo "building build/ravelock ..." >&2
    building=yes
fi
if ! cmake -S "$here" -B "$build" -G Ninja -DRAVELOCK_TESTS=OFF -DRAVELOCK_BENCH=OFF >>"$log" 2>&1; then
    cat "$log" >&2
    echo "run.sh: configuring build/ failed (the output above is in build/build.log)" >&2
    exit 1
fi
: >"$log"

# Reads the build's output: every line into the log, each "[n/m] ..." line of
# a step with work in it (not the check of the source lists that every build
# makes) announces the build once and, on a terminal, replaces the one before,
# cut to the terminal's width.
progress() {
    shown=""
    while IFS= read -r line; do
        printf '%s\n' "$line" >>"$log"
        case $line in
            "["*"] Re-checking globbed directories"*) ;;
            "["[0-9]*/[0-9]*"] "*)
                if [ -z "$building" ]; then
                    echo "building build/ravelock ..."
                    building=yes
                fi
                if [ -n "$tty" ]; then
                    # "CMakeFiles/ravelock_lib.dir/src/core/x.cpp.o" as
                    # "src/core/x.cpp.o".
                    case $line in *CMakeFiles/*.dir/*)
                        rest=${line#*CMakeFiles/}
                        line=${line%%CMakeFiles/*}${rest#*.dir/} ;;
                    esac
                    printf "\r%.${width}s\033[K" "$line"
                    shown=yes
                fi
                ;;
        esac
    done
    if [ -n "$shown" ]; then printf '\r\033[K'; fi
}
tty=""
cols=80
if [ -t 2 ]; then
    tty=yes
    size=$(stty size <&2 2>/dev/null) || size=""
    case ${size#* } in "" | *[!0-9]*) ;; *) cols=${size#* } ;; esac
    [ "$cols" -ge 20 ] || cols=20
fi
width=$((cols - 1))

status_file=$build/build.status
{
    if cmake --build "$build" --target ravelock 2>&1; then
        echo 0 >"$status_file"
    else
        echo "$?" >"$status_file"
    fi
} | progress >&2
status=$(cat "$status_file")
rm -f "$status_file"
if [ "$status" != 0 ]; then
    # The compiler's messages and ninja's: all but the progress lines and
    # CMake's when it configures again.
    grep -v -e '^\[[0-9]*/[0-9]*\] ' -e '^-- ' "$log" >&2 || true
    echo "run.sh: building build/ravelock failed (status $status); the whole output is in build/build.log" >&2
    exit 1
fi
exec "$build/ravelock" "$@"
