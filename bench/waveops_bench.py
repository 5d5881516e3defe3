"""Resampling and quantisation of 10,000,000 points beside their baselines, in one run:

- the sox program against wavetool resample, both on a 16-bit WAV that sox makes itself
  (48 kHz to 44.1 kHz, file to file; sox's default rate quality is its high one);
- scipy.signal.resample_poly (its default filter, and the library's own taps) against
  wavekit.resample, in memory;
- numpy's rounding to 16-bit codes against wavekit.quantize.

Each figure is the best of three runs. wavetool and wavekit run on one thread (-j1,
threads=1) and on all; the results are the same at both.

usage: PYTHONPATH=python/src WAVEKIT_LIB_DIR=... python3 bench/waveops_bench.py \\
           --tool build/release/tools/wavetool/wavetool [--points N]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np


def best(fn, repeats=3):
    times = []
    for _ in range(repeats):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def row(name, seconds, baseline=None):
    ratio = "" if baseline is None else f"{baseline / seconds:6.2f}x the baseline"
    print(f"  {name:46} {seconds * 1000:9.1f} ms  {ratio}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--points", type=int, default=10_000_000)
    args = ap.parse_args()
    tool = os.path.abspath(args.tool)
    import wavekit

    work = tempfile.mkdtemp(prefix="waveops-bench-")
    try:
        if shutil.which("sox"):
            src = os.path.join(work, "big.wav")
            seconds = args.points / 48000
            subprocess.run(["sox", "-n", "-r", "48000", "-b", "16", src, "synth", f"{seconds}",
                            "sine", "1000", "gain", "-3"], check=True)
            out = os.path.join(work, "out.wav")
            print(f"48 kHz -> 44.1 kHz, {args.points} points, WAV to WAV:")
            sox = best(lambda: subprocess.run(["sox", src, "-b", "16", out, "rate", "44100"],
                                              check=True))
            row("sox rate 44100 (baseline)", sox)
            for j in ("1", "0"):
                t = best(lambda: subprocess.run([tool, "-q", "-j", j, "resample", src, "--clock",
                                                 "44100", "-o", out], check=True))
                row(f"wavetool resample band-limited -j{j}", t, sox)
            t = best(lambda: subprocess.run([tool, "-q", "convert", src, out], check=True))
            row("wavetool convert (the load and save alone)", t, sox)
        else:
            print("sox is not installed: no file-to-file comparison")

        x = np.sin(0.0654 * np.arange(args.points)) * 0.5
        w = wavekit.Waveform(x, clock=48000)
        print(f"48 kHz -> 44.1 kHz, {args.points} points in memory:")
        try:
            from scipy import signal

            base = best(lambda: signal.resample_poly(x, 147, 160))
            row("scipy resample_poly, its default filter (baseline)", base)
            sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "python", "tests"))
            from test_resample import kernel

            taps = kernel(147, 160)
            row("scipy resample_poly, the library's taps", best(
                lambda: signal.resample_poly(x, 147, 160, window=taps, padtype="edge")), base)
        except ImportError:
            base = None
            print("  scipy is not installed")
        for threads in (1, 0):
            t = best(lambda: wavekit.resample(w, clock=44100, threads=threads))
            row(f"wavekit.resample band-limited threads={threads}", t, base)
        for method in ("linear", "hold"):
            t = best(lambda: wavekit.resample(w, clock=44100, method=method, threads=0))
            row(f"wavekit.resample {method} threads=0", t, base)

        print(f"Rounding {args.points} samples to 16-bit codes (magic2003):")
        base = best(lambda: np.round((x + 1) * 32767) * (1 / 32767) - 1)
        row("numpy round and back (baseline, no error figures)", base)
        for threads in (1, 0):
            t = best(lambda: wavekit.quantize(x, "magic2003", "round", threads=threads))
            row(f"wavekit.quantize round threads={threads}", t, base)
        t = best(lambda: wavekit.quantize(x, "magic2003", "dither", seed=1, threads=0))
        row("wavekit.quantize dither threads=0", t, base)
    finally:
        shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
