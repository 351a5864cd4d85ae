#!/usr/bin/env python3
"""Instructions the program executes per rig request, counted by valgrind's
callgrind: the same count on every run and every machine load, so that two
builds can be compared to well under a percent where wall-clock figures
spread by more than that from one build to the next.

    bench/instructions_per_request.py BINARY [BASELINE_BINARY] [--requests=N]

Each binary runs `serve` (record port, default settings) under callgrind
twice, answering N and then 2N requests of each kind, one client waiting for
every reply; the difference of the two totals, divided by N, is the count
per request without the start-up and the exit. The kinds: a get (`f`), and
a set (`F`) alternating between two frequencies, so that each loads its
words.
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

KINDS = {
    "get (f)": [b"f\n"],
    "set (F, words loaded)": [b"F 435000000\n", b"F 435100000\n"],
}


def ask(sock, line):
    sock.sendall(line)
    reply = b""
    while not reply.endswith(b"\n"):
        chunk = sock.recv(4096)
        if not chunk:
            raise RuntimeError("the server closed the connection")
        reply += chunk
    return reply


def total_instructions(binary, lines, count):
    with tempfile.TemporaryDirectory(prefix="ravelock-ir") as work:
        out = os.path.join(work, "callgrind.out")
        err = open(os.path.join(work, "err.log"), "w+")
        child = subprocess.Popen(
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, os.path.abspath(binary), "serve",
             "--listen=127.0.0.1:0", "--port=record:" + os.path.join(work, "rec.bin")],
            cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        port = None
        deadline = time.monotonic() + 60
        while port is None:
            if time.monotonic() > deadline or child.poll() is not None:
                child.kill()
                raise RuntimeError(binary + " did not start listening")
            time.sleep(0.05)
            err.seek(0)
            found = re.search(r"listening on 127\.0\.0\.1:(\d+)\n", err.read())
            if found:
                port = int(found.group(1))
        with socket.create_connection(("127.0.0.1", port)) as sock:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            for i in range(count):
                reply = ask(sock, lines[i % len(lines)])
                if not (reply[:-1].isdigit() or reply == b"RPRT 0\n"):
                    raise RuntimeError("unexpected reply " + repr(reply))
        child.terminate()
        child.wait(timeout=60)
        with open(out) as f:
            for line in f:
                if line.startswith("totals:") or line.startswith("summary:"):
                    return int(line.split()[1])
    raise RuntimeError("callgrind wrote no totals")


def per_request(binary, lines, n):
    return (total_instructions(binary, lines, 2 * n) - total_instructions(binary, lines, n)) / n


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--requests=")]
    n = next((int(a.split("=", 1)[1]) for a in sys.argv[1:] if a.startswith("--requests=")), 2000)
    if not args:
        print(__doc__.strip().splitlines()[3].strip(), file=sys.stderr)
        return 2
    for kind, lines in KINDS.items():
        ours = per_request(args[0], lines, n)
        text = f"{kind}: {ours:.0f} instructions"
        if len(args) > 1:
            theirs = per_request(args[1], lines, n)
            text += f", baseline {theirs:.0f} ({100 * ours / theirs:.1f} %)"
        print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
