#!/usr/bin/env python3
"""What local programs can cost the serve host: memory held for token-less clients sending large
bodies, descriptors and processor time under a connection flood, and how long a call waits while
a large local picture streams to a client that reads slowly. Prints one figure a line.

usage: bench/serve_probe.py [BINARY ...]   (default: build/linux/orvik-cleaner; give an older
build as a second binary to print its figures beside)"""
import json
import os
import resource
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def start(binary, machine):
    env = dict(os.environ, ORVIK_HOST="serve", ORVIK_MACHINE=machine, ORVIK_SERVE_PORT="")
    child = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    url = child.stdout.readline().strip()
    port = int(url.split(":")[2].split("/")[0])
    token = url.split("token=")[1]
    return child, port, token


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def connect(port):
    s = socket.create_connection(("127.0.0.1", port))
    s.settimeout(10)
    return s


def call(port, token):
    body = json.dumps({"cmd": "get_settings", "args": {}}).encode()
    s = connect(port)
    started = time.monotonic()
    s.sendall(b"POST /ipc HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Orvik-Token: %s\r\nContent-Length: %d\r\n"
              b"Connection: close\r\n\r\n%s" % (port, token.encode(), len(body), body))
    while s.recv(65536):
        pass
    s.close()
    return time.monotonic() - started


def tokenless_bodies(pid, port):
    """20 clients without the token, each sending a 16 MB body."""
    rss_before = status_kib(pid, "VmRSS")
    block = b"x" * (1 << 20)

    def client():
        try:
            s = connect(port)
            s.sendall(b"POST /ipc HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: 16000000\r\n\r\n" % port)
            for _ in range(16):
                s.sendall(block)
            s.recv(100)
            s.close()
        except OSError:
            pass

    peak = rss_before
    threads = [threading.Thread(target=client) for _ in range(20)]
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        peak = max(peak, status_kib(pid, "VmRSS"))
        time.sleep(0.01)
    return (peak - rss_before) / 1024


def flood(pid, port, count=3000, hold=2.0):
    """`count` idle connections held for `hold` seconds."""
    held = []
    for _ in range(count):
        try:
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            held.append(s)
        except OSError:
            break
    time.sleep(0.5)
    cpu = cpu_seconds(pid)
    time.sleep(hold)
    busy = (cpu_seconds(pid) - cpu) / hold
    fds = descriptors(pid)
    for s in held:
        s.close()
    return fds, busy


def asset_and_calls(port, token, windows_path):
    """Calls while a large picture goes to a client that reads 1 MB a second."""
    target = "/asset?token=%s&path=%s" % (token, "".join("%%%02X" % b for b in windows_path.encode()))
    reader = connect(port)
    reader.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
    reader.sendall(b"GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n" % (target.encode(), port))
    stop = threading.Event()

    def slow_read():
        while not stop.is_set():
            try:
                if not reader.recv(65536):
                    return
            except OSError:
                return
            time.sleep(0.06)

    t = threading.Thread(target=slow_read)
    t.start()
    time.sleep(0.05)
    times = [call(port, token) for _ in range(20)]
    stop.set()
    reader.close()
    t.join()
    return statistics.median(times) * 1000, max(times) * 1000


def main():
    binaries = sys.argv[1:] or [os.path.join(ROOT, "build/linux/orvik-cleaner")]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
    for binary in binaries:
        with tempfile.TemporaryDirectory(prefix="orvik-probe-") as machine:
            # The host keeps the usual 1024 descriptors of a desktop session.
            child, port, token = None, 0, ""
            resource.setrlimit(resource.RLIMIT_NOFILE, (1024, hard))
            child, port, token = start(binary, machine)
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
            try:
                call(port, token)
                with open(os.path.join(machine, "machine.json")) as f:
                    drive = json.load(f)["drives"]["C:"]["path"]
                folder = os.path.join(machine, drive, "Users")
                picture = os.path.join(folder, "big.tif")
                with open(picture, "wb") as f:
                    f.write(os.urandom(60 * 1024 * 1024))
                print(f"{binary}")
                print(f"  peak memory grown by 20 token-less 16 MB bodies: {tokenless_bodies(child.pid, port):.0f} MB")
                median, worst = asset_and_calls(port, token, "C:\\Users\\big.tif")
                print(f"  call while a 60 MB picture streams to a slow reader: median {median:.1f} ms, worst {worst:.1f} ms")
                fds, busy = flood(child.pid, port)
                print(f"  3000 idle connections: {fds} descriptors open, {busy * 100:.0f}% of a core busy")
                started = time.monotonic()
                try:
                    call(port, token)
                    print(f"  a call after the flood: {1000 * (time.monotonic() - started):.1f} ms")
                except OSError as e:
                    print(f"  a call after the flood failed: {e}")
            finally:
                child.kill()
                child.wait()


if __name__ == "__main__":
    main()
