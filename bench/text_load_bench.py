#!/usr/bin/env python3
"""Loading a text waveform of 10M lines (and a CSV of 10M rows) in both front ends, beside
pandas.read_csv and numpy.loadtxt, in one run: wavekit.load, `wavetool info` and `wavetool
convert` (to magic1000), best of a few rounds each; numpy.loadtxt (slow: a Python loop per
line) reads a tenth of the lines, or rows, and its time is scaled up.

    bench/text_load_bench.py --build build/release [--lines 10000000] [--rounds 3]

The files are written by the library's own text and CSV writers into a temporary folder.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LIBS = ("wavio", "exprgen", "shapegen", "waveops", "waverules")


def setup(build, python_src):
    for lib in LIBS:
        path = os.path.join(build, lib, f"lib{lib}.so")
        if os.path.exists(path):
            os.environ[f"WAVEKIT_{lib.upper()}_LIB"] = path
    sys.path.insert(0, python_src or os.path.join(HERE, "..", "python", "src"))


def best(fn, rounds):
    times = []
    for _ in range(rounds):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
        if times[-1] > 10:  # one round says enough of a slow reader
            break
    return min(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--lines", type=int, default=10_000_000)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--python-src", help="the package's sources (default: this tree's)")
    args = ap.parse_args()
    setup(os.path.abspath(args.build), args.python_src)
    import numpy as np
    import pandas as pd
    import wavekit

    tool = os.path.join(os.path.abspath(args.build), "tools", "wavetool", "wavetool")
    rng = np.random.default_rng(1)
    n = args.lines
    samples = np.sin(np.arange(n) * 0.001) * 0.9 + rng.uniform(-0.05, 0.05, n)
    with tempfile.TemporaryDirectory(prefix="wavekit-bench-") as d:
        text = os.path.join(d, "wave.txt")
        csv = os.path.join(d, "wave.csv")
        wavekit.save(text, wavekit.Waveform(samples, clock=1e6), format="text")
        pd.DataFrame({"v": samples}).to_csv(csv, header=False, index=False, float_format="%.9f")
        tenths = {}
        for label, path, head in (("text", text, 2), ("csv", csv, 0)):
            tenths[label] = os.path.join(d, f"tenth.{label}")
            with open(path, "rb") as src, open(tenths[label], "wb") as dst:
                for i, line in enumerate(src):
                    if i >= n // 10 + head:
                        break
                    dst.write(line)
        out = os.path.join(d, "out.m1000")

        def run(*cmd):
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)

        rows = []
        for label, path, skip in (("text", text, 2), ("csv", csv, 0)):
            size = os.path.getsize(path) / 1e6
            figures = [
                ("wavekit.load", best(lambda: wavekit.load(path), args.rounds)),
                ("wavetool info", best(lambda: run(tool, "info", path), args.rounds)),
                ("wavetool convert", best(lambda: run(tool, "convert", path, out, "--to",
                                                      "magic1000", "--force"), args.rounds)),
                ("pandas.read_csv", best(lambda: pd.read_csv(
                    path, header=None, skiprows=skip, usecols=[0], dtype=np.float64,
                    engine="c"), args.rounds)),
            ]
            figures.append(("numpy.loadtxt (x10)", 10 * best(lambda: np.loadtxt(
                tenths[label], delimiter=",", skiprows=skip, usecols=0), 1)))
            rows.append((label, size, figures))
        print(f"{n} lines, best of {args.rounds}; cores: {os.cpu_count()}")
        for label, size, figures in rows:
            base = dict(figures)["wavetool convert"]
            info = dict(figures)["wavetool info"]
            print(f"\n{label} ({size:.0f} MB)")
            for name, t in figures:
                print(f"  {name:22s} {t:8.3f} s  {t / base:6.2f}x the tool's convert  "
                      f"{t / info:6.2f}x its info")


if __name__ == "__main__":
    main()
