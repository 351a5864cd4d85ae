#!/bin/sh
# Builds the settings-file fuzzer with clang++ and libFuzzer into build/fuzz
# and runs it for a minute on a copy of the seed corpus. Exits non-zero when
# it finds a crash; the crashing input is kept in build/fuzz/.
# Skips (exit 0) when clang++ or libFuzzer is not installed.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: clang++ not found, fuzzing skipped (install clang)"
    exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/ravelock-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
printf '%s\n' '#include <cstdint>' '#include <cstddef>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$work/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$work/probe.cpp" -o "$work/probe" >/dev/null 2>&1; then
    echo "fuzz: libFuzzer not available to clang++, fuzzing skipped (install libclang-rt-dev)"
    exit 0
fi

build="$root/build/fuzz"
generator=""
if command -v ninja >/dev/null 2>&1; then generator="-G Ninja"; fi
# shellcheck disable=SC2086
cmake -S "$root/fuzz" -B "$build" $generator -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"

cp -R "$root/fuzz/corpus" "$work/corpus"
echo "fuzz: running settings_fuzz for 60 s"
if ! "$build/settings_fuzz" -max_total_time=60 -max_len=4096 -rss_limit_mb=2048 \
        -artifact_prefix="$build/" "$work/corpus" >"$work/log" 2>&1; then
    tail -n 60 "$work/log"
    echo "fuzz: settings_fuzz found a failure; the input is in $build/ (crash-*, leak-*, oom-*, timeout-*)"
    exit 1
fi
tail -n 3 "$work/log"
echo "fuzz: no failure found"
