#!/bin/sh
# The deterministic fuzzing of ./test.sh: builds the fuzzers (the
# settings-file reader, the web panel's request bodies, the SCPI parser) with clang++ and
# libFuzzer into build/fuzz, runs every input of their corpus (the
# regression cases among them), then a fixed number of
# mutations from a fixed seed, so that a run passes or fails the same way
# every time (some ten seconds; address randomization is turned off for it,
# since libFuzzer's choices depend on addresses too). Exits non-zero when it
# finds a failure; the input is kept in build/fuzz/. Skips (exit 0) when
# clang++ or libFuzzer is not installed. Open-ended fuzzing with a random seed: fuzz/explore.sh.
# FUZZ_SEED and FUZZ_RUNS override the seed and the number of runs.
set -eu
. "$(dirname "$0")/common.sh"

seed=${FUZZ_SEED:-1}
runs=${FUZZ_RUNS:-200000}
echo "fuzz: running settings_fuzz on the corpus and $runs inputs from seed $seed"
fuzz_corpus "$norandom" -seed="$seed" -runs="$runs"
echo "fuzz: running json_fuzz on its corpus and $runs inputs from seed $seed"
FUZZER=json_fuzz CORPUS=corpus-json fuzz_corpus "$norandom" -seed="$seed" -runs="$runs"
echo "fuzz: running scpi_fuzz on its corpus and $runs inputs from seed $seed"
FUZZER=scpi_fuzz CORPUS=corpus-scpi fuzz_corpus "$norandom" -seed="$seed" -runs="$runs"
echo "fuzz: no failure found"
