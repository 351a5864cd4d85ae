#!/bin/sh
# Open-ended fuzzing of the settings-file reader (not part of ./test.sh):
# a random seed and a time limit, default 600 s. FUZZER=json_fuzz
# CORPUS=corpus-json fuzz the web panel's request bodies instead,
# FUZZER=scpi_fuzz CORPUS=corpus-scpi the SCPI parser.
# Usage: fuzz/explore.sh [SECONDS]
# A failing input is kept in build/fuzz/ (crash-*, ...); add it to
# fuzz/corpus/ with the fix so that fuzz/run.sh replays it every time.
# New inputs that reach new code are kept in build/fuzz/corpus-explored/.
set -eu
. "$(dirname "$0")/common.sh"

seconds=${1:-600}
mkdir -p "$build/corpus-explored"
echo "fuzz: exploring with a random seed for $seconds s"
fuzz_corpus "" -seed=0 -max_total_time="$seconds" "$build/corpus-explored"
echo "fuzz: no failure found"
