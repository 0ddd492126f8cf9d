#!/usr/bin/env python3
"""The junk scan as a user meets it: `clean_scan` {"module":"junk"} over HTTP through the serve
host, against `find` over the same folders.

usage: bench/junk_scan_serve.py [--rounds N] [--files N] [--binary PATH] [--machine DIR]

A sample machine (tools/make-sample-machine) gets N extra files (default 100,000: 1-4 KiB, 100
to a folder, two days old) in the user's Temp folder. Each round starts the program with the
serve host, lets its start-up settle, warms the page cache, then times one `find` pass, the
first scan of the process, and two repeated scans in the same process (as a user's program
keeps running between scans). Each figure is the best of the rounds. Everything runs twice:
on all cores, and with the program and `find` pinned to two cores (taskset -c 0,1).

Which folders `find` walks, and why that is fair: the user's Temp folder (every level, as the
temp rule recurses into it) and every folder a found file lies in (every level below it too),
less those already inside another one. The found files come from the scan's own stored
results (`clean_details` of each item, no debugging aid), so `find` lists at least every
folder the scan had to list to find them, and stats every entry in them, as the scan does. The
scan also looks into folders that hold no junk and checks registry keys; `find` does none of
that, so the ratio errs against the program.

Checked on every round: the files found in Temp equal what `find` counts there among regular
files last written more than 24 hours ago (the temp rule's OLDER24), and include all the
added files.
"""
import argparse
import http.client
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PIN = ["taskset", "-c", "0,1"]


class Program:
    def __init__(self, binary, machine, prefix):
        env = dict(os.environ, ORVIK_HOST="serve", ORVIK_MACHINE=machine, ORVIK_SERVE_PORT="")
        self.child = subprocess.Popen(prefix + [binary], env=env, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, text=True)
        url = self.child.stdout.readline().strip()
        self.port = int(url.split(":")[2].split("/")[0])
        self.token = url.split("token=")[1]
        # The page listens to the event stream while it scans; so does the benchmark.
        self.events = socket.create_connection(("127.0.0.1", self.port))
        self.events.sendall(b"GET /events?token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
                            % (self.token.encode(), self.port))
        threading.Thread(target=self.drain, daemon=True).start()

    def drain(self):
        try:
            while self.events.recv(65536):
                pass
        except OSError:
            pass

    def call(self, cmd, args):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)
        body = json.dumps({"cmd": cmd, "args": args})
        connection.request("POST", "/ipc", body=body,
                           headers={"X-Orvik-Token": self.token, "Content-Type": "application/json"})
        response = connection.getresponse()
        data = response.read()
        connection.close()
        if response.status != 200:
            raise RuntimeError(f"{cmd}: HTTP {response.status} {data[:200]!r}")
        reply = json.loads(data)
        if not reply.get("ok"):
            raise RuntimeError(f"{cmd}: {reply.get('error')}")
        return reply["value"]

    def stop(self):
        self.events.close()
        self.child.kill()
        self.child.wait()


def host_path(drives, machine, windows, spellings=None):
    """The host path of a Windows path; with `spellings`, each name as spelled on disk (names
    match in any case, as on Windows)."""
    drive, rest = windows[:2].upper(), windows[3:]
    path = os.path.join(machine, drives[drive]["path"])
    for name in (p for p in rest.split("\\") if p):
        if spellings is not None:
            if path not in spellings:
                try:
                    spellings[path] = {n.lower(): n for n in os.listdir(path)}
                except OSError:
                    spellings[path] = {}
            name = spellings[path].get(name.lower(), name)
        path = os.path.join(path, name)
    return path


def make_files(root, count):
    old = time.time() - 2 * 86400
    data = b"x" * 4096
    for i in range(count):
        folder = os.path.join(root, f"d{i // 100}")
        if i % 100 == 0:
            os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"t{i}.tmp")
        with open(path, "wb") as f:
            f.write(data[:1024 + (i % 4) * 1024])
        os.utime(path, (old, old))


def timed(action):
    started = time.perf_counter()
    result = action()
    return time.perf_counter() - started, result


def outermost(folders):
    kept = []
    for folder in sorted(set(folders)):
        if not any(folder == k or folder.startswith(k + os.sep) for k in kept):
            kept.append(folder)
    return kept


def found_files(program, items, drives, machine):
    """Host paths of the files the scan stored, from each item's details."""
    paths = []
    spellings = {}
    for item in items:
        if item["id"] == "sys_recycle_bin":
            continue  # the bin's rows are where its items came from, not files on disk
        for row in program.call("clean_details", {"module": "junk", "id": item["id"], "limit": 10**9}):
            path = row["path"]
            if len(path) > 2 and path[1] == ":" and path[0].upper() + ":" in drives:
                paths.append(host_path(drives, machine, path, spellings))
    return paths


def scan(program):
    return program.call("clean_scan", {"module": "junk"})


def run(binary, machine, drives, temp, added, rounds, prefix):
    best = {"find": 1e9, "first": 1e9, "repeated": 1e9}
    folders = None
    summary = None
    for _ in range(rounds):
        program = Program(binary, machine, prefix)
        try:
            program.call("get_settings", {})
            time.sleep(1.0)  # start-up work done, as before a user's first click
            if folders is None:
                items = scan(program)
                files = found_files(program, items, drives, machine)
                folders = outermost([temp] + [os.path.dirname(p) for p in files])
                in_temp = sum(1 for p in files if p.startswith(temp + os.sep))
                limit = time.time() - 86400
                expected = int(subprocess.run(
                    f"find '{temp}' -type f ! -newermt @{limit:.0f} | wc -l",
                    shell=True, capture_output=True, text=True, check=True).stdout)
                summary = (len(items), sum(i["count"] for i in items), len(files), in_temp, expected)
                program.stop()
                program = Program(binary, machine, prefix)
                program.call("get_settings", {})
                time.sleep(1.0)
            command = prefix + ["find"] + folders + ["-printf", "%s %T@\\n"]
            subprocess.run(command, stdout=subprocess.DEVNULL, check=True)  # warm
            best["find"] = min(best["find"], timed(
                lambda: subprocess.run(command, stdout=subprocess.DEVNULL, check=True))[0])
            seconds, items = timed(lambda: scan(program))
            best["first"] = min(best["first"], seconds)
            for _ in range(2):
                seconds, items = timed(lambda: scan(program))
                best["repeated"] = min(best["repeated"], seconds)
            count = sum(i["count"] for i in items)
            if count != summary[1]:
                print(f"  ! a repeated scan found {count} entries, the first {summary[1]}")
        finally:
            program.stop()
    item_count, entries, files, in_temp, expected = summary
    ok = in_temp == expected and in_temp >= added
    print(f"  find over {len(folders)} folders: {best['find'] * 1000:.0f} ms")
    print(f"  first scan:    {best['first'] * 1000:.0f} ms  ({best['first'] / best['find']:.2f}x find)")
    print(f"  repeated scan: {best['repeated'] * 1000:.0f} ms  ({best['repeated'] / best['find']:.2f}x find)")
    print(f"  {item_count} items, {entries} entries, {files} files found, {in_temp} in Temp; "
          f"find counts {expected} there: {'ok' if ok else 'MISMATCH'}")
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--files", type=int, default=100000)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build/linux/orvik-cleaner"))
    parser.add_argument("--machine", help="keep the machine in DIR (made there when missing) and reuse it")
    parser.add_argument("--pinned-only", action="store_true", help="only the two-core run")
    parser.add_argument("--all-only", action="store_true", help="only the all-core run")
    options = parser.parse_args()
    machine = os.path.abspath(options.machine) if options.machine else tempfile.mkdtemp(prefix="orvik-junk-bench-")
    reused = options.machine and os.path.exists(os.path.join(machine, "machine.json"))
    try:
        if not reused:
            subprocess.run([sys.executable, os.path.join(ROOT, "tools/make-sample-machine"), machine],
                           stdout=subprocess.DEVNULL, check=True)
        with open(os.path.join(machine, "machine.json")) as f:
            description = json.load(f)
        drives = description["drives"]
        temp = host_path(drives, machine, description["env"]["TEMP"])
        if not reused:
            started = time.perf_counter()
            make_files(os.path.join(temp, "bench"), options.files)
            subprocess.run(["sync"], check=True)
            print(f"{options.files} files added to {temp} in {time.perf_counter() - started:.1f} s")
        print(f"{machine}: best of {options.rounds} rounds")
        ok = True
        runs = [("all cores", []), ("2 cores (taskset -c 0,1)", PIN)]
        if options.pinned_only:
            runs = runs[1:]
        if options.all_only:
            runs = runs[:1]
        for label, prefix in runs:
            print(label)
            ok = run(options.binary, machine, drives, temp, options.files, options.rounds, prefix) and ok
        return 0 if ok else 1
    finally:
        if not options.machine:
            shutil.rmtree(machine, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
