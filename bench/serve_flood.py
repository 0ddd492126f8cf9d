#!/usr/bin/env python3
"""What a flood of local connections costs the serve host's calls: connections that send
nothing, one byte, or a call's head with the token and half its body, each opened again as soon
as the host closes it. Meanwhile get_settings on a new connection every 0.5 s (how long a call
takes), or a get_settings body of 6 kB sent in 600-byte pieces 0.6 s apart (whether a body that
keeps coming is answered); the host's resident memory and descriptors during the flood and once
it has ended. 127.0.0.1 only; the host keeps a desktop's 1,024 descriptors.

usage: bench/serve_flood.py [--binary B] [--machine DIR] [--seconds S] [CASE ...]
  CASE: none, silent:N, byte:N, stalled:N, each optionally followed by /slow for the slow body
  instead of calls (e.g. stalled:300/slow). Default: the cases of the serve host's note.
"""
import argparse
import json
import os
import resource
import selectors
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_CASES = ["none", "silent:2000", "byte:2000", "none/slow", "stalled:300/slow", "silent:1000/slow",
                 "stalled:300", "stalled:1000", "silent:4000", "byte:4000"]


def start(binary, machine):
    env = dict(os.environ, ORVIK_HOST="serve", ORVIK_MACHINE=machine, ORVIK_SERVE_PORT="")
    # The Windows program runs under Wine in its build folder's prefix (its memory and
    # descriptors are then Wine's, not printed).
    command = [os.path.join(ROOT, "tools/wine-run"), binary] if binary.endswith(".exe") else [binary]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (1024, hard))
    try:
        child = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                 start_new_session=True)
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    url = child.stdout.readline().strip()
    return child, int(url.split(":")[2].split("/")[0]), url.split("token=")[1]


def resident_mb(pid):
    if not pid:
        return 0.0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd")) if pid else 0


def call_head(port, token, length, close=True):
    return (b"POST /ipc HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Orvik-Token: %s\r\nContent-Length: %d\r\n%s\r\n"
            % (port, token.encode(), length, b"Connection: close\r\n" if close else b""))


def answered(s):
    """The answer's body once the host closes, or None."""
    data = b""
    try:
        while True:
            got = s.recv(65536)
            if not got:
                break
            data += got
    except OSError:
        return None
    finally:
        s.close()
    head, _, body = data.partition(b"\r\n\r\n")
    return body if head.startswith(b"HTTP/1.1 200") else None


def call(port, token):
    """Seconds a get_settings call took on a new connection, None when it was not answered."""
    body = json.dumps({"cmd": "get_settings", "args": {}}).encode()
    started = time.monotonic()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.sendall(call_head(port, token, len(body)) + body)
    except OSError:
        return None
    reply = answered(s)
    return time.monotonic() - started if reply and b'"ok":true' in reply else None


def slow_call(port, token):
    """A get_settings body of 6 kB in 600-byte pieces 0.6 s apart: whether it was answered."""
    body = json.dumps({"cmd": "get_settings", "args": {}, "pad": "p" * 6000}).encode()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.sendall(call_head(port, token, len(body)))
        for at in range(0, len(body), 600):
            s.sendall(body[at:at + 600])
            if at + 600 < len(body):
                time.sleep(0.6)
    except OSError:
        return False
    reply = answered(s)
    return bool(reply and b'"ok":true' in reply)


class Flood:
    """`count` connections sending `first` and stopping, each opened again when the host closes it."""

    def __init__(self, port, count, first):
        self.port, self.count, self.first = port, count, first
        self.reopened = 0
        self.running = True
        self.selector = selectors.DefaultSelector()
        self.thread = threading.Thread(target=self.run)
        self.ready = threading.Event()
        self.thread.start()
        self.ready.wait()

    def open_one(self):
        while self.running:
            try:
                s = socket.create_connection(("127.0.0.1", self.port), timeout=5)
                if self.first:
                    s.sendall(self.first)
                s.setblocking(False)
                self.selector.register(s, selectors.EVENT_READ)
                return
            except OSError:
                time.sleep(0.01)

    def run(self):
        for _ in range(self.count):
            self.open_one()
        self.ready.set()
        while self.running:
            for key, _ in self.selector.select(0.1):
                s = key.fileobj
                try:
                    if s.recv(65536):
                        continue
                except BlockingIOError:
                    continue
                except OSError:
                    pass
                self.selector.unregister(s)
                s.close()
                self.reopened += 1
                self.open_one()

    def stop(self):
        self.running = False
        self.thread.join()
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()


def run_case(case, port, token, pid, seconds):
    kind, _, slow = case.partition("/")
    kind, _, count = kind.partition(":")
    first = {"none": None, "silent": b"", "byte": b"G",
             "stalled": call_head(port, token, 100, close=False) + b'{"cmd":"get_settings","args":{},"pad":"'}[kind]
    flood = Flood(port, int(count), first) if first is not None else None
    peak_mb, peak_fds = resident_mb(pid), descriptors(pid)
    stop = threading.Event()

    def watch():
        nonlocal peak_mb, peak_fds
        while not stop.wait(0.05):
            peak_mb, peak_fds = max(peak_mb, resident_mb(pid)), max(peak_fds, descriptors(pid))

    watcher = threading.Thread(target=watch)
    watcher.start()
    time.sleep(1.0)  # the flood in full swing
    if slow:
        rounds = max(1, int(seconds // 6.5))
        results = [slow_call(port, token) for _ in range(rounds)]
        figure = f"slow body answered {sum(results)} of {len(results)}"
    else:
        times = []
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            started = time.monotonic()
            times.append(call(port, token))
            time.sleep(max(0.0, 0.5 - (time.monotonic() - started)))
        done = [t for t in times if t is not None]
        figure = (f"call mean {statistics.mean(done) * 1000:.0f} ms, max {max(done) * 1000:.0f} ms, "
                  f"{len(times) - len(done)} of {len(times)} unanswered" if done else f"0 of {len(times)} answered")
    stop.set()
    watcher.join()
    reopened = flood.reopened if flood else 0
    if flood:
        flood.stop()
    time.sleep(2.0)
    after = call(port, token)
    print(f"{case:>18}: {figure}; reopened {reopened}; peak {peak_mb:.1f} MB, {peak_fds} descriptors; "
          f"after: {resident_mb(pid):.1f} MB, {descriptors(pid)} descriptors, a call "
          f"{'unanswered' if after is None else f'{after * 1000:.0f} ms'}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(ROOT, "build/linux/orvik-cleaner"))
    parser.add_argument("--machine", help="a sample machine (tools/make-sample-machine); default: a fresh one")
    parser.add_argument("--seconds", type=float, default=10.0, help="calls per case for this long")
    parser.add_argument("cases", nargs="*", default=DEFAULT_CASES)
    options = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 16384), hard))
    with tempfile.TemporaryDirectory(prefix="orvik-flood-") as scratch:
        machine = options.machine
        if not machine:
            machine = os.path.join(scratch, "machine")
            subprocess.run([sys.executable, os.path.join(ROOT, "tools/make-sample-machine"), machine],
                           check=True, stdout=subprocess.DEVNULL)
        child, port, token = start(options.binary, machine)
        pid = 0 if options.binary.endswith(".exe") else child.pid
        try:
            call(port, token)
            time.sleep(1.0)
            print(f"{options.binary}: {resident_mb(pid):.1f} MB, {descriptors(pid)} descriptors at rest")
            for case in options.cases:
                run_case(case, port, token, pid, options.seconds)
        finally:
            os.killpg(child.pid, 9)
            child.wait()


if __name__ == "__main__":
    main()
