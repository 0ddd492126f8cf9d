#!/usr/bin/env python3
"""The duplicate scan end to end through the serve host (the call sent, the scan, the reply
written and read) against the same scan alone, on a tree made by orvik_dup_bench; and the
program's peak memory.

usage: bench/dup_scan_serve.py [--files N] [--work DIR] [--rounds N]
  Makes the tree with `orvik_dup_bench --make-only` (kept in DIR when it is already there for N
  files), then for each round: the scan alone in orvik_dup_bench's child (its own figure, without
  the start-up or the printing of groups) and `dup_scan` over HTTP to a freshly started program.
"""
import argparse
import json
import os
import re
import socket
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = os.path.join(ROOT, "build/linux/orvik-cleaner")
BENCH = os.path.join(ROOT, "build/linux/bench/orvik_dup_bench")
BENCH_ROOT = "C:\\Bench"


def start(machine):
    env = dict(os.environ, ORVIK_HOST="serve", ORVIK_MACHINE=machine, ORVIK_SERVE_PORT="")
    child = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    url = child.stdout.readline().strip()
    port = int(url.split(":")[2].split("/")[0])
    return child, port, url.split("token=")[1]


def call(port, token, cmd, args):
    body = json.dumps({"cmd": cmd, "args": args}).encode()
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"POST /ipc HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Orvik-Token: %s\r\nContent-Type: application/json\r\n"
              b"Content-Length: %d\r\nConnection: close\r\n\r\n%s" % (port, token.encode(), len(body), body))
    chunks = []
    while True:
        chunk = s.recv(1 << 20)
        if not chunk:
            break
        chunks.append(chunk)
    s.close()
    return b"".join(chunks)


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", type=int, default=200000)
    parser.add_argument("--work", default="/tmp/orvik-dup-serve")
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()

    machine = os.path.join(options.work, "machine")
    stamp = os.path.join(options.work, "files")
    if not (os.path.exists(stamp) and open(stamp).read() == str(options.files)):
        subprocess.run([BENCH, "--make-only", "--files", str(options.files), "--work", options.work], check=True,
                       stdout=subprocess.DEVNULL)
        with open(stamp, "w") as f:
            f.write(str(options.files))
    arguments = {"options": {"paths": [BENCH_ROOT], "minSize": 0, "types": [], "skipSystem": False}}

    alone, through, peaks, sizes = [], [], [], []
    for _ in range(options.rounds):
        scan = subprocess.run([BENCH, "--scan-only", machine, BENCH_ROOT], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, check=True)
        alone.append(float(re.search(r"scan ([0-9.]+) s", scan.stderr).group(1)))

        child, port, token = start(machine)
        try:
            call(port, token, "app_info", {})
            started = time.monotonic()
            reply = call(port, token, "dup_scan", arguments)
            through.append(time.monotonic() - started)
            peaks.append(peak_kib(child.pid) / 1024)
            sizes.append(len(reply))
            if not reply.startswith(b"HTTP/1.1 200"):
                raise SystemExit("dup_scan failed: " + reply[:300].decode(errors="replace"))
        finally:
            child.kill()
            child.wait()

    best_alone, best_through = min(alone), min(through)
    print(f"{options.files} files, best of {options.rounds}")
    print(f"  the scan alone:              {best_alone:7.2f} s")
    print(f"  dup_scan through serve:      {best_through:7.2f} s  ({best_through / best_alone:.2f}x the scan; goal <= 1.2x)")
    print(f"  reply {max(sizes) / 1e6:.1f} MB; the program's peak memory {max(peaks):.0f} MB (goal < 700 MB at 1,000,000 files)")


if __name__ == "__main__":
    main()
