#!/usr/bin/env python3
"""Runs net-selftest as host and guest on loopback and checks that both end
on the same state hash.

  selftest_pair.py NET_SELFTEST [OPTIONS...]

The host binds a free port of its own choosing (port 0) and prints it, so no
port is guessed. Every wait is bounded; both processes are ended on failure.
"""
import selectors
import subprocess
import sys
import time

LIMIT_S = 90


def main(argv):
    if len(argv) < 1:
        sys.exit(__doc__)
    tool, options = argv[0], argv[1:]
    host = subprocess.Popen([tool, "host", "0"] + options, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    guest = None
    try:
        port, early = read_port(host, 15)
        guest = subprocess.Popen([tool, "join", f"127.0.0.1:{port}"] + options,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + LIMIT_S
        host_out, host_err = host.communicate(timeout=max(1, deadline - time.monotonic()))
        host_out = early + host_out
        guest_out, guest_err = guest.communicate(timeout=max(1, deadline - time.monotonic()))
    except (subprocess.TimeoutExpired, RuntimeError) as e:
        for p in (host, guest):
            if p and p.poll() is None:
                p.kill()
                p.wait()
        print(f"failed: {e}")
        for name, p in (("host", host), ("guest", guest)):
            if p:
                print(f"--- {name} stderr\n" + p.stderr.read().decode("utf-8", "replace")[-3000:])
        return 1

    host_lines = host_out.decode().splitlines()
    guest_lines = guest_out.decode().splitlines()
    host_hash = host_lines[-1] if host_lines else ""
    guest_hash = guest_lines[-1] if guest_lines else ""
    ok = host.returncode == 0 and guest.returncode == 0 and host_hash.startswith("frames ") and host_hash == guest_hash
    print(f"host:  exit {host.returncode}: {host_hash}")
    print(f"guest: exit {guest.returncode}: {guest_hash}")
    if not ok:
        print("--- host stderr\n" + host_err.decode("utf-8", "replace")[-3000:])
        print("--- guest stderr\n" + guest_err.decode("utf-8", "replace")[-3000:])
        return 1
    return 0


def read_port(process, timeout_s):
    """The port from the host's first line, "port N", and what came after it."""
    selector = selectors.DefaultSelector()
    selector.register(process.stdout, selectors.EVENT_READ)
    line = b""
    deadline = time.monotonic() + timeout_s
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not selector.select(left):
            raise RuntimeError("the host printed no port")
        chunk = process.stdout.read1(64) if hasattr(process.stdout, "read1") else process.stdout.read(1)
        if not chunk:
            raise RuntimeError("the host ended before printing its port")
        line += chunk
    first, _, rest = line.partition(b"\n")
    words = first.decode().split()
    if len(words) != 2 or words[0] != "port":
        raise RuntimeError(f"unexpected first line from the host: {first!r}")
    return int(words[1]), rest


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
