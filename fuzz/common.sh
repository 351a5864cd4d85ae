# Shared by fuzz/run.sh and fuzz/explore.sh (sourced): checks for clang++
# and libFuzzer (exits 0 with a note when either is missing) and builds the
# fuzzers into $build (build/fuzz): settings_fuzz with the corpus
# fuzz/corpus, json_fuzz with fuzz/corpus-json, scpi_fuzz with
# fuzz/corpus-scpi.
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
cmake --build "$build" >/dev/null
cp -R "$root/fuzz/corpus" "$work/corpus"
cp -R "$root/fuzz/corpus-json" "$work/corpus-json"
cp -R "$root/fuzz/corpus-scpi" "$work/corpus-scpi"

# Runs the fuzzer with the given options on the copy of the corpus; on a
# failure prints the end of its log and where the input is, and exits 1.
# The corpus is not reloaded while running (a reload every second makes the
# run depend on timing); the caller may put "$norandom" in front of the
# command to turn off address randomization, on which libFuzzer's choices
# depend as well.
norandom=""
if setarch "$(uname -m)" -R true >/dev/null 2>&1; then norandom="setarch $(uname -m) -R"; fi
# FUZZER (settings_fuzz by default) and CORPUS (corpus) choose the target.
fuzz_corpus() {
    launcher=$1
    shift
    target=${FUZZER:-settings_fuzz}
    corpus=${CORPUS:-corpus}
    # shellcheck disable=SC2086
    if ! $launcher "$build/$target" -reload=0 -max_len=4096 -rss_limit_mb=2048 -artifact_prefix="$build/" \
            "$@" "$work/$corpus" >"$work/log" 2>&1; then
        tail -n 60 "$work/log"
        echo "fuzz: $target found a failure; the input is in $build/ (crash-*, leak-*, oom-*, timeout-*)"
        echo "fuzz: replay it with $build/$target FILE; keep it in fuzz/$corpus/ once fixed"
        exit 1
    fi
    grep -E "^#[0-9]+[[:space:]]+DONE|^Done" "$work/log" || tail -n 3 "$work/log"
}
