#!/bin/sh
# Fails when a source file includes a project header from a layer it may not
# use. The layers, each with the layers it may include:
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
    for inc in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$src/$file"); do
        target=${inc%%/*}
        [ "$target" = "$inc" ] && continue  # a header beside the file
        case " $ok " in
            *" $target "*) ;;
            *) echo "$file includes $inc: $layer may include only $ok"; bad=1 ;;
        esac
    done
done
if [ "$bad" -ne 0 ]; then
    echo "layer check failed"
    exit 1
fi
echo "layer check passed"
