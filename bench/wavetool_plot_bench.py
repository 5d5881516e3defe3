"""wavetool plot of 10,000,000 points: must finish in under a second, and its SVG must stay
under 200 kB. The load alone (wavetool info -s on the same file) is the baseline.

usage: wavetool_plot_bench.py --tool path/to/wavetool [--points N] [--limit SECONDS]

Registered as the CTest test wavetool_bench_plot (label bench) in optimised builds without
sanitizers: `ctest -R wavetool_bench_plot` in the build folder, or run it directly, e.g.
  python3 bench/wavetool_plot_bench.py --tool build/tools/wavetool/wavetool
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def timed(cmd, repeats=3):
    best = None
    for _ in range(repeats):
        t = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        dt = time.perf_counter() - t
        best = dt if best is None else min(best, dt)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--points", default="10M")
    ap.add_argument("--limit", type=float, default=1.0)
    args = ap.parse_args()
    tool = os.path.abspath(args.tool)
    work = tempfile.mkdtemp(prefix="wavetool-bench-")
    try:
        src = os.path.join(work, "big.m1k")
        # Noise with a marker band: every column has work to do.
        subprocess.run([tool, "-q", "shape", "noise", "-n", args.points, "--seed", "1", "-o", src,
                        "--to", "magic1000"], check=True)
        baseline = timed([tool, "info", "-s", src])
        png = os.path.join(work, "big.png")
        svg = os.path.join(work, "big.svg")
        t_png = timed([tool, "plot", src, "-o", png])
        t_svg = timed([tool, "plot", src, "-o", svg])
        svg_size = os.path.getsize(svg)
        print("points %s: load only %.3f s, plot png %.3f s (%.2fx load), plot svg %.3f s, "
              "svg %d bytes, png %d bytes" % (args.points, baseline, t_png, t_png / baseline, t_svg,
                                             svg_size, os.path.getsize(png)))
        failed = False
        for name, t in (("png", t_png), ("svg", t_svg)):
            if t >= args.limit:
                print("FAIL: plot %s took %.3f s (limit %.1f s)" % (name, t, args.limit))
                failed = True
        if svg_size >= 200_000:
            print("FAIL: svg is %d bytes (limit 200000)" % svg_size)
            failed = True
        return 1 if failed else 0
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
