#!/bin/sh
# Builds Ravelock in build/ (installing what is missing) and starts it in the
# current directory, where it keeps pllset.dat. Arguments go to the program.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/prepare.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DRAVELOCK_TESTS=OFF -DRAVELOCK_BENCH=OFF >/dev/null
cmake --build "$here/build" --target ravelock >/dev/null
exec "$here/build/ravelock" "$@"
