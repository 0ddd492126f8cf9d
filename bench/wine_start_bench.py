#!/usr/bin/env python3
"""Start-up of the Windows program under Wine: from launch until the served interface answers
its first page, against Wine's floor (bench/wine_floor.c: a program that only serves a page,
and the same with a notification-area icon first) and the Linux program doing the same. Not a
test: it prints the figures and the ratios.

Ours runs as Windows runs it without the WebView2 runtime (no ORVIK_HOST: the desktop program's
browser fallback, with its icon and single-instance window), started with --autostart so that
it opens no browser; "serve host" is the bare ORVIK_HOST=serve program.
Every Wine program runs on an Xvfb display of the bench's own (Windows always has a desktop).
Warm: Wine's server, services and desktop (with its notification area) already running, held
by a resident wine_floor_tray.exe, as Windows' own always run. Cold: the server ended before each
round (`wineserver -k`), so Wine starts it, runs wineboot, its services and its desktop again
before a program's first window.

    python3 bench/wine_start_bench.py [--rounds N] [--cold-rounds N] [--cpus LIST] [--trace] [--before EXE]
--cpus pins every program (and the Wine server it starts) to those cores (taskset -c).
--trace prints, for one warm and one cold start of ours, the program's own start-up marks
(ORVIK_STARTUP_TRACE) and the processes Wine had running once the page was served."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build/windows")
WINDOWS_EXE = os.path.join(BUILD, "orvik-cleaner.exe")
FLOOR_EXE = os.path.join(BUILD, "bench/wine_floor.exe")
FLOOR_TRAY_EXE = os.path.join(BUILD, "bench/wine_floor_tray.exe")
LINUX_EXE = os.path.join(ROOT, "build/linux/orvik-cleaner")
WINE_RUN = os.path.join(ROOT, "tools/wine-run")
WINE_ENV = os.path.join(ROOT, "tools/wine-env")  # the prefix's own HOME and XDG folders
PREFIX = os.path.join(BUILD, "wineprefix")
WINESERVER = "/usr/lib/wine/wineserver"


def end_wine():
    """Ends the prefix's Wine server and every Wine process of the prefix."""
    subprocess.run([WINE_ENV, PREFIX, WINESERVER, "-k"], stderr=subprocess.DEVNULL)
    subprocess.run([WINE_ENV, PREFIX, WINESERVER, "-w"], stderr=subprocess.DEVNULL)


def hold_session(pin, env):
    """A warm start's machine: Wine's server, its services and its desktop with a notification
    area already running, held by a resident floor program (as Windows' own always run)."""
    holder = subprocess.Popen(pin + [WINE_RUN, FLOOR_TRAY_EXE], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    if not holder.stdout.readline().startswith("http://"):
        raise RuntimeError("the resident floor program did not start")
    time.sleep(1)  # Wine's services settle
    return holder


def start_display():
    """An Xvfb display of the bench's own: Windows always has a desktop, so Wine gets one."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1366x768x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        server.kill()
        sys.exit("Xvfb did not start")
    return server, ":" + number


def wine_processes():
    """The Windows processes of the prefix, by name (from /proc: Wine names them by their exe)."""
    names = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"WINEPREFIX={PREFIX}".encode() not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().split(b"\0")[0].decode(errors="replace")
        except OSError:
            continue
        names.append(command.replace("\\", "/").rsplit("/", 1)[-1] or "?")
    return sorted(names)


def start_to_page(command, env, trace=False):
    """Seconds from launch until GET of the printed address answers 200."""
    # A file, not a pipe: a child process of the program (schtasks) may hold it open long after.
    errors = tempfile.TemporaryFile(mode="w+") if trace else subprocess.DEVNULL
    begin = time.perf_counter()
    child = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=errors, text=True)
    try:
        url = child.stdout.readline().strip()
        if not url.startswith("http://"):
            raise RuntimeError(f"no address printed by {command}")
        with urllib.request.urlopen(url, timeout=20) as reply:
            reply.read()
            if reply.status != 200:
                raise RuntimeError(f"status {reply.status}")
        elapsed = time.perf_counter() - begin
        if trace:
            time.sleep(1)  # the marks of the work deferred past serving
            print(f"    served after {elapsed * 1000:.0f} ms; Wine processes then: {', '.join(wine_processes())}")
        return elapsed
    finally:
        child.terminate()
        try:
            child.wait(timeout=10)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
        child.stdout.close()
        if trace:
            errors.seek(0)
            for line in errors:
                if line.startswith("startup:"):
                    print("    " + line.rstrip())
            errors.close()


def rounds_of(count, command, env, cold, pin):
    times = []
    end_wine()
    holder = None if cold else hold_session(pin, env)
    try:
        for _ in range(count):
            if cold:
                end_wine()
            times.append(start_to_page(command, env))
    finally:
        if holder:
            holder.terminate()
            holder.wait()
        end_wine()
    return times


def figure(times):
    if not times:
        return "-"
    return f"{statistics.median(times) * 1000:6.0f} ms ({min(times) * 1000:.0f}-{max(times) * 1000:.0f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cold-rounds", type=int, default=5)
    parser.add_argument("--cpus", help="taskset -c list, e.g. 0-1")
    parser.add_argument("--trace", action="store_true")
    parser.add_argument("--before", help="another build of the Windows program (inside build/windows), timed beside")
    options = parser.parse_args()
    for needed in (WINDOWS_EXE, FLOOR_EXE, FLOOR_TRAY_EXE):
        if not os.path.exists(needed):
            sys.exit(f"{os.path.relpath(needed, ROOT)} is missing: cmake --build --preset windows")
    pin = ["taskset", "-c", options.cpus] if options.cpus else []
    display, display_name = start_display()
    env = dict(os.environ, ORVIK_SERVE_PORT="", WINEDEBUG="-all", DISPLAY=display_name)
    env.pop("ORVIK_HOST", None)
    env.pop("WAYLAND_DISPLAY", None)
    try:
        run(options, pin, env)
    finally:
        end_wine()
        display.terminate()
        display.wait()


def run(options, pin, env):
    programs = [
        ("Wine's floor (serves a page)", [FLOOR_EXE], env),
        ("Wine's floor with a tray icon", [FLOOR_TRAY_EXE], env),
        ("ours, browser fallback", [WINDOWS_EXE, "--autostart"], env),
        ("ours, serve host", [WINDOWS_EXE], dict(env, ORVIK_HOST="serve")),
    ]
    if options.before:
        before = os.path.abspath(options.before)
        programs += [("before: browser fallback", [before, "--autostart"], env),
                     ("before: serve host", [before], dict(env, ORVIK_HOST="serve"))]
    load_before = os.getloadavg()
    # The prefix's first start (made or converted) is not any program's.
    end_wine()
    start_to_page(pin + [WINE_RUN, FLOOR_EXE], env)
    results = {}
    for name, command, program_env in programs:
        warm = rounds_of(options.rounds, pin + [WINE_RUN] + command, program_env, False, pin)
        cold = rounds_of(options.cold_rounds, pin + [WINE_RUN] + command, program_env, True, pin)
        results[name] = (warm, cold)
    linux = []
    if os.path.exists(LINUX_EXE):
        with tempfile.TemporaryDirectory() as machine:
            linux_env = dict(env, ORVIK_HOST="serve", ORVIK_MACHINE=machine)
            linux_env.pop("DISPLAY")
            linux = [start_to_page(pin + [LINUX_EXE], linux_env) for _ in range(options.rounds)]
    if options.trace:
        ours = pin + [WINE_RUN, WINDOWS_EXE, "--autostart"]
        trace_env = dict(env, ORVIK_STARTUP_TRACE="1")
        print("ours, warm start:")
        end_wine()
        holder = hold_session(pin, env)
        start_to_page(ours, trace_env, trace=True)
        holder.terminate()
        holder.wait()
        print("ours, cold start:")
        end_wine()
        start_to_page(ours, trace_env, trace=True)
    load_after = os.getloadavg()

    print(f"start to served interface, median (min-max) of {options.rounds} warm / {options.cold_rounds} cold rounds;"
          f" cores: {options.cpus or 'all ' + str(os.cpu_count())};"
          f" load average {load_before[0]:.1f} before, {load_after[0]:.1f} after")
    floor_warm = statistics.median(results[programs[0][0]][0])
    floor_cold = statistics.median(results[programs[0][0]][1])
    linux_median = statistics.median(linux) if linux else None
    print(f"{'':32} {'warm':>22} {'cold':>22}   warm/floor cold/floor warm/linux")
    for name, _, _ in programs:
        warm, cold = results[name]
        ratios = f"{statistics.median(warm) / floor_warm:10.1f}x {statistics.median(cold) / floor_cold:9.1f}x"
        if linux_median:
            ratios += f" {statistics.median(warm) / linux_median:9.1f}x"
        print(f"{name:32} {figure(warm):>22} {figure(cold):>22}   {ratios}")
    if linux:
        print(f"{'linux program, serve host':32} {figure(linux):>22}")
    else:
        print("linux program: build/linux/orvik-cleaner is missing, no peer figure")


if __name__ == "__main__":
    main()
