#!/usr/bin/env python3
"""Grows a raw firmware binary to an exact size; refuses one that is larger."""
import sys

path, size, fill = sys.argv[1], int(sys.argv[2], 0), int(sys.argv[3], 0)
with open(path, "rb") as f:
    data = f.read()
if len(data) > size:
    sys.exit(f"{path}: {len(data)} bytes do not fit in {size}")
with open(path, "wb") as f:
    f.write(data + bytes([fill]) * (size - len(data)))
