#!/usr/bin/env python3
"""Compares two outputs of replay_generators (Linux, Windows): every result code, error, line
number, marker and sample must be equal, bit for bit (every build computes with the same
elementary functions). Prints how many samples differ and by how many ulps (for values below 1
in magnitude the unit is the ulp of 1.0), to show how far off a difference is. Exit status 1 on
any difference."""
import math
import struct
import sys


def value(hexbits):
    return struct.unpack("<d", struct.pack("<Q", int(hexbits, 16)))[0]


def ulps(a, b):
    if math.isnan(a) and math.isnan(b):
        return 0.0
    if math.isnan(a) or math.isnan(b) or math.isinf(a) or math.isinf(b):
        return math.inf
    scale = max(abs(a), abs(b), 1.0)
    return abs(a - b) / math.ulp(scale)


def main(linux_path, windows_path, label):
    with open(linux_path) as f:
        lin = f.read().splitlines()
    with open(windows_path) as f:
        win = [l.rstrip("\r") for l in f.read().splitlines()]
    if len(lin) != len(win):
        print("%s: %d lines against %d" % (label, len(win), len(lin)))
        return 1
    values = differ = over1 = structural = 0
    worst = 0.0
    where = ""
    name = ""
    for a, b in zip(lin, win):
        if a.startswith("=="):
            name = a[3:]
        ta, tb = a.split(), b.split()
        head_a = [t for t in ta if len(t) != 16]
        head_b = [t for t in tb if len(t) != 16]
        va = [t for t in ta if len(t) == 16]
        vb = [t for t in tb if len(t) == 16]
        if head_a != head_b or len(va) != len(vb):
            structural += 1
            if structural <= 5:
                print("%s: %s differs:\n  linux:   %s\n  windows: %s" % (label, name, a[:160], b[:160]))
            continue
        for x, y in zip(va, vb):
            values += 1
            if x != y:
                differ += 1
                u = ulps(value(x), value(y))
                if u > 1.0:
                    over1 += 1
                if u > worst:
                    worst, where = u, name
    print("%s: %d samples, %d differ from Linux (%.2f %%), %d by more than 1 ulp, largest %.3g ulp%s;"
          " %d other differences" % (label, values, differ, 100.0 * differ / max(values, 1), over1,
                                     worst, " (%s)" % where if where else "", structural))
    return 1 if structural or differ else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
