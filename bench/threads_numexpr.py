#!/usr/bin/python3
"""numexpr over the threads_bench equations, for the table beside the C++ run.

    /usr/bin/python3 bench/threads_numexpr.py [--threads N] [--repeat R] [--sizes A,B]

Prints one line per workload and size: the best time of R runs in microseconds, named
numexpr_1 on one thread (beside lib_1) and numexpr_all otherwise (beside lib_all). The variables
are prepared arrays (t, x, w, v), as numexpr needs them; their set-up is not timed. numexpr has
no sample check and no in-place v: it writes a new array.
"""

import argparse
import os
import time

import numexpr as ne
import numpy as np

CLOCK = 1.0e6
TWO_PI = 6.283185307

WORKLOADS = [
    ("sin_w", "sin(w)"),
    ("two_tones", "0.5*sin(3*w)+0.25*cos(7*w)"),
    ("decaying_sine", "exp(-t/2e-3)*sin(10*w)"),
    ("v_scaled", "v*2+0.1"),
    ("clipped_ramp", "where(4*x-2 > 1, 1, where(4*x-2 < -1, -1, 4*x-2))"),
    ("staircase", "floor(8*x+0.5)/8"),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)))
    ap.add_argument("--repeat", type=int, default=7)
    ap.add_argument("--sizes", default="10000,1000000,16000000")
    args = ap.parse_args()
    ne.set_num_threads(args.threads)
    way = "numexpr_1" if args.threads == 1 else "numexpr_all"
    print(f"numexpr {ne.__version__}, {args.threads} threads")
    for n in map(int, args.sizes.split(",")):
        i = np.arange(n, dtype=np.float64)
        step = 1.0 / n
        env = {
            "t": i * (1.0 / CLOCK),
            "x": i * step,
            "w": i * step * TWO_PI,
            "v": 0.3 * np.sin(i * 0.001),
        }
        out = np.empty(n)
        for name, expr in WORKLOADS:
            ne.evaluate(expr, local_dict=env, out=out)  # compile once
            best = float("inf")
            for _ in range(args.repeat):
                start = time.perf_counter()
                ne.evaluate(expr, local_dict=env, out=out)
                best = min(best, time.perf_counter() - start)
            print(f"{name}/{n}/{way} {best * 1e6:12.0f} us")


if __name__ == "__main__":
    main()
