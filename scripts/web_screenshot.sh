#!/bin/sh
# Takes the picture of the web panel for the README, doc/web-panel.png: the
# interactive program at its main screen (an ADF4351 at its default settings,
# so that the output switch and level show; port bytes recorded into a file)
# and its page in headless Chromium, 1000 x 1250 CSS px, after a sweep of 11
# points from 433 to 435 MHz run from its sweep panel (so that the plot shows).
#
# The program runs in a pseudo-terminal of 80 x 30 that script(1) gives it,
# in a folder of its own, with its web panel on 127.0.0.1:8532 (another free
# port when that one is taken); the page is driven by
# tests/browser/page_driver.py (the browser tests' driver), which waits until
# the page's stream is live, its readout and output switch show and its grid
# shows the main screen, and the sweep's 11 points are plotted, before it
# takes the picture; the browser's profile is made in the folder. Then the
# program is told x (save and exit) and the folder goes.
#
# Needs a build (build/ravelock, or RAVELOCK=path) and Debian's chromium,
# chromium-driver and python3-selenium (scripts/prepare.sh test installs them).
# Usage: scripts/web_screenshot.sh [OUTPUT.png]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/doc/web-panel.png}")
bin=$(realpath "${RAVELOCK:-$root/build/ravelock}")
py=/usr/bin/python3
[ -x "$bin" ] || { echo "no program at $bin: build it first (cmake --build build)" >&2; exit 1; }
"$py" -c 'import selenium' 2>/dev/null && [ -x /usr/bin/chromium ] && [ -x /usr/bin/chromedriver ] || {
    echo "needs chromium, chromium-driver and python3-selenium: scripts/prepare.sh test" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/ravelock-shot-XXXXXX")
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT INT TERM

# The default port when it is free (the URL on the screen is then the usual one).
port=$("$py" -c '
import socket
s = socket.socket()
try:
    s.bind(("127.0.0.1", 8532))
except OSError:
    s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
printf '433.92,0,25,1,.1,1,632,1\r\n' >"$dir/pllset.dat"
mkfifo "$dir/keys"
(cd "$dir" && exec script -qec "stty rows 30 cols 80 && exec '$bin' --port=record:rec.bin --ktd=1E8 \
    --chip=adf4351 --http=127.0.0.1:$port" /dev/null <"$dir/keys" >"$dir/terminal.log" 2>&1) &
pid=$!
exec 3>"$dir/keys"  # the terminal's keyboard, open until the end

url="http://127.0.0.1:$port/"
tries=0
until "$py" -c "import urllib.request; urllib.request.urlopen('$url', timeout=2)" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "the program did not serve $url:" >&2; cat "$dir/terminal.log" >&2; exit 1; }
    sleep 0.2
done
# The browser's profile and temporary files go in the folder too.
answers=$(TMPDIR="$dir" "$py" "$root/tests/browser/page_driver.py" <<EOF
{"cmd": "open", "url": "$url", "width": 1000, "height": 1250}
{"cmd": "wait", "js": "const g = document.getElementById('grid').textContent; return document.getElementById('conn').textContent === 'live' && g.includes('ZENKA') && g.includes('INT =') && document.getElementById('readout').textContent === '0433.920000' && document.getElementById('output') !== null;", "timeout_ms": 20000}
{"cmd": "eval", "js": "const set = (id, v) => { document.getElementById(id).value = v; }; set('swstart', '433'); set('swstop', '435'); set('swpoints', '11'); set('swdwell', '0.05'); document.getElementById('swonce').click(); return 'run';"}
{"cmd": "wait", "js": "return document.querySelectorAll('#plot circle').length === 11 && document.getElementById('swpoint').textContent.startsWith('not sweeping;');", "timeout_ms": 20000}
{"cmd": "shot", "path": "$out"}
{"cmd": "quit"}
EOF
)
printf x >&3
exec 3>&-
wait "$pid" || true
pid=
if printf '%s\n' "$answers" | grep -q '^error'; then
    printf '%s\n' "$answers" >&2
    exit 1
fi
echo "$out"
