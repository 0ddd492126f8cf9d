#!/usr/bin/env python3
"""Start-up of the Windows program under Wine with the serve host: from launch until the served
interface answers its first page, against the Linux program doing the same on the same
machine folder. Prints the figures (median of several rounds, Wine's server kept warm); it is
not a test.
    python3 bench/wine_start_bench.py [rounds]"""
import os
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINDOWS_EXE = os.path.join(ROOT, "build/windows/orvik-cleaner.exe")
LINUX_EXE = os.path.join(ROOT, "build/linux/orvik-cleaner")
WINE_RUN = os.path.join(ROOT, "tools/wine-run")


def start_to_page(command, env):
    """Seconds from launch until GET of the printed address answers 200."""
    begin = time.perf_counter()
    child = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        url = child.stdout.readline().strip()
        if not url.startswith("http://"):
            raise RuntimeError(f"no address printed by {command[0]}")
        with urllib.request.urlopen(url, timeout=20) as reply:
            reply.read()
            if reply.status != 200:
                raise RuntimeError(f"status {reply.status}")
        return time.perf_counter() - begin
    finally:
        child.terminate()
        try:
            child.wait(timeout=10)
        except subprocess.TimeoutExpired:
            child.kill()


def median_of(rounds, command, env):
    return statistics.median(start_to_page(command, env) for _ in range(rounds))


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    if not os.path.exists(WINDOWS_EXE):
        sys.exit("build/windows/orvik-cleaner.exe is missing: make build-windows")
    env = dict(os.environ, ORVIK_HOST="serve", ORVIK_SERVE_PORT="", WINEDEBUG="-all")
    # Wine's own first start (the prefix, its server) is not the program's: warm it once.
    start_to_page([WINE_RUN, WINDOWS_EXE], env)
    wine = median_of(rounds, [WINE_RUN, WINDOWS_EXE], env)
    print(f"windows program under Wine, start to served interface: {wine * 1000:.0f} ms (median of {rounds})"
          f" {'within' if wine < 1.0 else 'OVER'} the 1 s goal")
    if os.path.exists(LINUX_EXE):
        with tempfile.TemporaryDirectory() as machine:
            linux = median_of(rounds, [LINUX_EXE], dict(env, ORVIK_MACHINE=machine))
        print(f"linux program, start to served interface:             {linux * 1000:.0f} ms;"
              f" Wine takes {wine / linux:.1f}x as long")


if __name__ == "__main__":
    main()
