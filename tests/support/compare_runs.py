#!/usr/bin/env python3
"""Runs a program and checks its output and exit status, or runs two programs
and checks that they print the same bytes and exit alike (a differential test).

  compare_runs.py [--status N] [--output TEXT] [--timeout S] -- CMD ARGS... [--versus CMD ARGS...]
"""
import subprocess
import sys


def run(cmd, timeout):
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        sys.exit(f"timed out after {timeout} s: {' '.join(cmd)}")
    return p.returncode, p.stdout, p.stderr


def show(label, out):
    text = out.decode("utf-8", "replace")
    lines = text.splitlines()
    print(f"--- {label} ({len(out)} bytes)")
    for line in lines[:200]:
        print(line)
    if len(lines) > 200:
        print(f"... {len(lines) - 200} more lines")


def main(argv):
    status = None
    output = None
    timeout = 120
    i = 0
    while i < len(argv) and argv[i] != "--":
        if argv[i] == "--status":
            status = int(argv[i + 1]); i += 2
        elif argv[i] == "--output":
            output = argv[i + 1].encode().decode("unicode_escape").encode("latin-1"); i += 2
        elif argv[i] == "--timeout":
            timeout = float(argv[i + 1]); i += 2
        else:
            sys.exit(f"unknown option {argv[i]}")
    rest = argv[i + 1:]
    if "--versus" in rest:
        k = rest.index("--versus")
        first, second = rest[:k], rest[k + 1:]
    else:
        first, second = rest, None
    if not first:
        sys.exit(__doc__)

    rc, out, err = run(first, timeout)
    failed = False
    if status is not None and rc != status:
        print(f"exit status {rc}, expected {status}")
        failed = True
    if output is not None and out != output:
        show("expected", output)
        show("got", out)
        failed = True
    if second:
        rc2, out2, err2 = run(second, timeout)
        if rc2 != rc or out2 != out:
            print(f"the two runs differ: exit {rc} versus {rc2}")
            show(" ".join(first), out)
            show(" ".join(second), out2)
            sys.stdout.write(err2.decode("utf-8", "replace")[-4000:])
            failed = True
    if failed:
        sys.stdout.write(err.decode("utf-8", "replace")[-4000:])
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
