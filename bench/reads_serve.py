#!/usr/bin/env python3
"""What reads of the simulated machine's state cost through the serve host.

usage: bench/reads_serve.py [--binary PATH] [--callers N] [--calls N] [--cmd NAME ...]

A fresh sample machine (tools/make-sample-machine) in a temporary folder; the program starts with
the serve host. For each command (default services_list, then get_settings), `callers` clients
(default 300, each on its own kept-alive connection) make `calls` calls each (default 10) at once.
Printed per command: the wall time, the mean and the slowest call, and state.json's size and
whether it was rewritten (its inode or time changed) during the round.
"""
import argparse
import concurrent.futures
import http.client
import json
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def state_signature(machine):
    try:
        st = os.stat(os.path.join(machine, "state.json"))
        return (st.st_ino, st.st_mtime_ns, st.st_size)
    except FileNotFoundError:
        return None


def send(connection, token, cmd):
    connection.request("POST", "/ipc", body=json.dumps({"cmd": cmd, "args": {}}),
                       headers={"X-Orvik-Token": token, "Content-Type": "application/json"})
    return connection.getresponse()


def caller(port, token, cmd, calls):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=900)
    took = []
    for _ in range(calls):
        started = time.monotonic()
        try:
            response = send(connection, token, cmd)
        except ConnectionError:  # http.client.RemoteDisconnected among them
            # The host closed the kept-alive connection to make room for another (it keeps 64):
            # again on a new one, as a browser does.
            connection.close()
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=900)
            response = send(connection, token, cmd)
        reply = json.loads(response.read())
        if response.status != 200 or not reply.get("ok"):
            raise RuntimeError(f"{cmd}: HTTP {response.status} {reply}")
        took.append(time.monotonic() - started)
    connection.close()
    return took


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(ROOT, "build/linux/orvik-cleaner"))
    parser.add_argument("--callers", type=int, default=300)
    parser.add_argument("--calls", type=int, default=10)
    parser.add_argument("--cmd", nargs="*", default=["services_list", "get_settings"])
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="orvik-reads-") as folder:
        machine = os.path.join(folder, "machine")
        subprocess.run([os.path.join(ROOT, "tools/make-sample-machine"), machine], check=True,
                       stdout=subprocess.DEVNULL)
        home = os.path.join(folder, "home")
        env = dict(os.environ, ORVIK_HOST="serve", ORVIK_MACHINE=machine, ORVIK_SERVE_PORT="", HOME=home,
                   XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"))
        child = subprocess.Popen([options.binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 text=True)
        try:
            url = child.stdout.readline().strip()
            port = int(url.split(":")[2].split("/")[0])
            token = url.split("token=")[1]
            for cmd in options.cmd:
                before = state_signature(machine)
                started = time.monotonic()
                with concurrent.futures.ThreadPoolExecutor(options.callers) as pool:
                    rounds = list(pool.map(lambda _: caller(port, token, cmd, options.calls), range(options.callers)))
                wall = time.monotonic() - started
                took = [t for r in rounds for t in r]
                after = state_signature(machine)
                print(f"{cmd}: {options.callers} x {options.calls} calls in {wall:.2f} s, "
                      f"mean {sum(took) / len(took) * 1000:.1f} ms, slowest {max(took) * 1000:.0f} ms; "
                      f"state.json {after[2] if after else 0} bytes, "
                      f"{'rewritten' if after != before else 'unchanged'}")
        finally:
            child.kill()
            child.wait()


if __name__ == "__main__":
    sys.exit(main())
