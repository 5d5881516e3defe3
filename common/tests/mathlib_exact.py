#!/usr/bin/env python3
"""Distance of the project's and the C library's elementary functions from the exact value,
in ulps of the correctly rounded result, per argument set (mpmath as the reference):
    mathlib_sweep --dump 2000 | python3 mathlib_exact.py"""
import math
import sys

import mpmath as mp


def exact(fn, a, b):
    x = mp.mpf(a)
    if fn == "sin":
        return mp.sin(x)
    if fn == "cos":
        return mp.cos(x)
    if fn == "tan":
        return mp.tan(x)
    if fn == "asin":
        return mp.asin(x)
    if fn == "exp":
        return mp.exp(x)
    if fn == "log":
        return mp.log(x)
    if fn == "log10":
        return mp.log10(x)
    if fn == "pow":
        return mp.power(x, mp.mpf(b))
    raise ValueError(fn)


def ulp_error(got, ref):
    """|got - ref| in ulps of the double nearest ref (subnormal spacing below 2^-1022)."""
    r = float(ref)
    if r == 0.0 or math.isinf(r):
        return 0.0 if got == r else float("inf")
    e = max(math.frexp(abs(r))[1] - 53, -1074)
    return float(abs(mp.mpf(got) - ref) / mp.mpf(2) ** e)


stats = {}
for line in sys.stdin:
    name, a, b, ours, libc = line.split()
    a, b, ours, libc = (float.fromhex(v) for v in (a, b, ours, libc))
    if any(math.isnan(v) or math.isinf(v) for v in (a, b, ours, libc)):
        continue
    fn = name.split("_")[0]
    big = fn in ("sin", "cos", "tan") and abs(a) > 1e5
    mp.mp.prec = 2300 if big else 300
    if fn == "pow" and a < 0:
        ref = exact(fn, -a, b) * (-1 if int(b) % 2 else 1)
    else:
        ref = exact(fn, a, b)
    if abs(ref) > 1.8e308 or (ref != 0 and abs(ref) < mp.mpf(2) ** -1075):
        continue
    s = stats.setdefault(name, [0, 0.0, 0.0])
    s[0] += 1
    s[1] = max(s[1], ulp_error(ours, ref))
    s[2] = max(s[2], ulp_error(libc, ref))

print(f"{'set':34} {'n':>6} {'ours max ulp':>13} {'C library':>10}")
for name, (n, o, c) in stats.items():
    print(f"{name:34} {n:6} {o:13.3f} {c:10.3f}")
