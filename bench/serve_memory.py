#!/usr/bin/env python3
"""The serve host's resident memory before, during and after a load, and whether it comes back.

usage: bench/serve_memory.py [--callers N] [--scans N] [--files N] [--binary PATH] [--settle S]

A sample machine (tools/make-sample-machine) gets N extra files (default 20,000: 1-4 KiB, some
of them copies of each other) in the user's Temp folder. The program starts with the serve host;
its resident size once start-up has settled is the baseline. Then, at once, `callers` clients
(default 200, each on its own connection) make ten calls each (settings, system information,
the start-up list), and `scans` scans (default 50: junk, privacy and duplicate scans in turn,
four at a time) run through. The peak is the process's high-water mark (VmHWM); the settled
size is its resident size once the work has ended and it has stayed within 1 MB for a second
(at most `settle` seconds). Printed: baseline, peak and settled in MB, settled less baseline,
and the settled size as a ratio of the baseline.
"""
import argparse
import concurrent.futures
import http.client
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from junk_scan_serve import Program as ServedProgram  # noqa: E402


def resident_kib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


class Program(ServedProgram):
    """The program with the serve host and an event stream open, calling on a given connection."""

    def __init__(self, binary, machine):
        super().__init__(binary, machine, [])

    def call(self, cmd, args, connection=None):
        if connection is None:
            return super().call(cmd, args)
        connection.request("POST", "/ipc", body=json.dumps({"cmd": cmd, "args": args}),
                           headers={"X-Orvik-Token": self.token, "Content-Type": "application/json"})
        response = connection.getresponse()
        reply = json.loads(response.read())
        if response.status != 200 or not reply.get("ok"):
            raise RuntimeError(f"{cmd}: HTTP {response.status} {reply}")
        return reply["value"]

    def stop(self):
        super().stop()
        self.child.wait()


def make_files(folder, count):
    generator = random.Random(7)
    old = time.time() - 3 * 86400
    contents = [bytes(generator.getrandbits(8) for _ in range(1024 + 1024 * (i % 4))) for i in range(400)]
    for i in range(count):
        sub = os.path.join(folder, f"f{i // 100:04d}")
        if i % 100 == 0:
            os.makedirs(sub, exist_ok=True)
        path = os.path.join(sub, f"file{i:06d}.tmp")
        with open(path, "wb") as out:
            out.write(contents[i % len(contents)])  # every 400th file is a copy
        os.utime(path, (old, old))


def caller(program, calls):
    connection = http.client.HTTPConnection("127.0.0.1", program.port, timeout=600)
    try:
        for i in range(calls):
            command = calls_in_turn[i % len(calls_in_turn)]
            try:
                program.call(command, {}, connection)
            except (ConnectionError, http.client.RemoteDisconnected):
                # The host closed the kept-alive connection to make room: again on a new one,
                # as a browser does.
                connection.close()
                connection = http.client.HTTPConnection("127.0.0.1", program.port, timeout=600)
                program.call(command, {}, connection)
    finally:
        connection.close()


calls_in_turn = ["get_settings", "sys_info", "startup_list", "get_settings", "recycle_info"]


def scan(program, n, user_folder):
    kind = n % 3
    if kind == 0:
        program.call("clean_scan", {"module": "junk"})
    elif kind == 1:
        program.call("clean_scan", {"module": "privacy"})
    else:
        program.call("dup_scan", {"options": {"paths": [user_folder], "minSize": 0, "types": [],
                                              "skipSystem": True}})


def settle(pid, limit):
    """The resident size once it has stayed within 1 MB for a second."""
    started = time.monotonic()
    last = resident_kib(pid)
    steady_since = time.monotonic()
    while time.monotonic() - started < limit:
        time.sleep(0.2)
        now = resident_kib(pid)
        if abs(now - last) > 1024:
            last, steady_since = now, time.monotonic()
        elif time.monotonic() - steady_since >= 1.0:
            return now
    return resident_kib(pid)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--callers", type=int, default=200)
    parser.add_argument("--scans", type=int, default=50)
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--settle", type=float, default=20.0)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build/linux/orvik-cleaner"))
    options = parser.parse_args()
    machine = tempfile.mkdtemp(prefix="orvik-memory-bench-")
    try:
        subprocess.run([sys.executable, os.path.join(ROOT, "tools/make-sample-machine"), machine],
                       stdout=subprocess.DEVNULL, check=True)
        with open(os.path.join(machine, "machine.json")) as f:
            description = json.load(f)
        temp_windows = description["env"]["TEMP"]
        drive = temp_windows[0].upper() + ":"
        temp = os.path.join(machine, description["drives"][drive]["path"],
                            *temp_windows[3:].split("\\"))
        make_files(os.path.join(temp, "bench"), options.files)
        user_folder = description["env"]["USERPROFILE"]

        program = Program(options.binary, machine)
        try:
            pid = program.child.pid
            program.call("get_settings", {})
            baseline = settle(pid, options.settle)
            started = time.perf_counter()
            with concurrent.futures.ThreadPoolExecutor(max_workers=options.callers + 4) as pool:
                work = [pool.submit(caller, program, 10) for _ in range(options.callers)]
                scans = concurrent.futures.ThreadPoolExecutor(max_workers=4)
                work += [scans.submit(scan, program, n, user_folder) for n in range(options.scans)]
                for done in work:
                    done.result()
                scans.shutdown()
            took = time.perf_counter() - started
            peak = resident_kib(pid, "VmHWM")
            settled = settle(pid, options.settle)
        finally:
            program.stop()
        mb = lambda kib: kib / 1024
        print(f"{options.callers} callers x 10 calls and {options.scans} scans in {took:.1f} s "
              f"({options.files} extra files)")
        print(f"  baseline: {mb(baseline):.1f} MB")
        print(f"  peak:     {mb(peak):.1f} MB")
        print(f"  settled:  {mb(settled):.1f} MB  ({mb(settled - baseline):+.1f} MB, "
              f"{settled / baseline:.2f}x the baseline; goal: within 30 MB)")
        return 0
    finally:
        shutil.rmtree(machine, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
