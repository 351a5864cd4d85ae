#!/bin/sh
# Fails when a source file includes a project header from a layer it may not
# use, names a project header in <...> (project headers are included with
# "..."), or when the modules of one layer include each other in a cycle (a
# module is a header and its source file: core/chips/mb1501.h and .cpp). The
# layers, each with the layers it may include:
#   core      core                     pure computations, no I/O
#   platform  core platform            the operating system's facilities
#   ports     core platform ports      the Port interface and its backends
#   settings  core platform settings   the settings file
#   tui       core platform tui        what the operator sees and types
#   net       core platform net        the network protocol and server
#   app       everything               operations, event loop wiring, commands
#   main.cpp  app
set -eu
src="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"

allowed() {
    case "$1" in
        core) echo "core" ;;
        platform) echo "core platform" ;;
        ports) echo "core platform ports" ;;
        settings) echo "core platform settings" ;;
        tui) echo "core platform tui" ;;
        net) echo "core platform net" ;;
        app) echo "core platform ports settings tui net app" ;;
        main) echo "app" ;;
        *) echo "" ;;
    esac
}

bad=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for file in $(cd "$src" && find . -name '*.h' -o -name '*.cpp' | sed 's#^\./##' | sort); do
    case "$file" in
        */*) layer=${file%%/*} ;;
        main.cpp) layer=main ;;
        *) echo "$file: not in a layer folder"; bad=1; continue ;;
    esac
    ok=$(allowed "$layer")
    if [ -z "$ok" ]; then
        echo "$file: unknown layer '$layer' (add it to scripts/check_layers.sh)"
        bad=1
        continue
    fi
    for inc in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$src/$file"); do
        case "$inc" in
            core/* | platform/* | ports/* | settings/* | tui/* | net/* | app/*)
                echo "$file includes <$inc>: include the project's own headers with \"$inc\""
                bad=1
                ;;
        esac
    done
    module=${file%.*}
    for inc in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$src/$file"); do
        target=${inc%%/*}
        [ "$target" = "$inc" ] && continue  # a header beside the file
        case " $ok " in
            *" $target "*) ;;
            *) echo "$file includes $inc: $layer may include only $ok"; bad=1 ;;
        esac
        # An edge between two modules of the same layer, for the cycle check.
        if [ "$target" = "$layer" ] && [ "${inc%.*}" != "$module" ]; then
            echo "$module ${inc%.*}" >>"$edges"
        fi
    done
done
# tsort names the modules of a cycle on standard error.
cycles=$(tsort "$edges" 2>&1 >/dev/null || true)
if [ -n "$cycles" ]; then
    echo "include cycle between modules of one layer:"
    echo "$cycles" | sed -n 's/^tsort: //p' | grep -v 'input contains a loop' | sed 's/^/  /'
    bad=1
fi
if [ "$bad" -ne 0 ]; then
    echo "layer check failed"
    exit 1
fi
echo "layer check passed"
