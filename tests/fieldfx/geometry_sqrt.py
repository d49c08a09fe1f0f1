#!/usr/bin/env python3
"""Exact integer square roots: one value a line in, floor(sqrt(value)) a line
out (0 for 0 and below)."""

import math
import sys

for line in sys.stdin:
    if line.strip():
        v = int(line)
        print(math.isqrt(v) if v > 0 else 0)
