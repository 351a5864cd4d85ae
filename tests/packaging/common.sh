# What the shell tests share; sourced, after they set root to the checkout.
# skip ends the test as skipped (status 77, which ctest reads as such), fail
# as failed; path_without prints a folder of links to every command on PATH
# but one, to be the whole PATH of a run.

skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# path_without NAME FOLDER: FOLDER (made here) holds a link to every command
# on PATH but NAME, the first of a name on PATH winning, as there.
path_without() {
    dir=$2
    mkdir "$dir"
    reversed=""
    old_ifs=$IFS
    IFS=:
    for d in $PATH; do reversed="$d:$reversed"; done
    for d in $reversed; do
        if [ -d "$d" ]; then ln -sf "$d"/* "$dir"/ 2>/dev/null || true; fi
    done
    IFS=$old_ifs
    rm -f "$dir/$1"
    echo "$dir"
}
