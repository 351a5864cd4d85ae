#!/bin/sh
# Builds Ravelock and runs the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer. Exits non-zero on any failure.
set -eu
cd "$(dirname "$0")"
scripts/prepare.sh test
jobs=$(nproc 2>/dev/null || echo 2)

# The plain build the run command uses.
cmake -S . -B build -G Ninja -DRAVELOCK_TESTS=ON -DRAVELOCK_BENCH=ON >/dev/null
cmake --build build -j "$jobs"

# The sanitized build the tests run in.
cmake -S . -B build/sanitize -G Ninja -DRAVELOCK_SANITIZE=ON -DRAVELOCK_BENCH=OFF >/dev/null
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

if [ -x fuzz/run.sh ]; then
    fuzz/run.sh
fi
echo "All tests passed."
