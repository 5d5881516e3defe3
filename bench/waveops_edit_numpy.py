"""normalize of 10,000,000 points: numpy's own expression beside waveops, in one run.

numpy:      x * (level / np.max(np.abs(x)))  and  x * (level / np.sqrt(np.mean(x * x)))
library:    wopNormalize on the array itself (one thread, then every core)
wavekit.ops.normalize: the same call plus the copies that leave the caller's array alone

Run: PYTHONPATH=python/src WAVEKIT_LIB_DIR=build/release/waveops python3 bench/waveops_edit_numpy.py
"""

import ctypes
import sys
import time

import numpy as np

from wavekit import _lib, ops


def best(fn, repeats=7):
    times = []
    for _ in range(repeats):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000_000
    rng = np.random.default_rng(1)
    x = rng.uniform(-0.8, 0.8, n)
    work = x.copy()
    m = np.zeros(n, dtype=np.int32)
    record = _lib.WopWave(work.ctypes.data_as(ctypes.POINTER(ctypes.c_double)),
                          m.ctypes.data_as(ctypes.POINTER(ctypes.c_int32)),
                          m.ctypes.data_as(ctypes.POINTER(ctypes.c_int32)), n, n, 1e6)
    rows = []
    for measure, code, numpy_fn in (
            ("peak", 0, lambda: x * (1.0 / np.max(np.abs(x)))),
            ("rms", 1, lambda: x * (0.5 / np.sqrt(np.mean(x * x))))):
        level = 1.0 if measure == "peak" else 0.5
        t_np = best(numpy_fn)
        lib = {}
        for threads in (1, 0):
            _lib.waveops.wopSetThreads(threads)

            def call():
                work[:] = x  # the copy back is timed apart below
                _lib.waveops.wopNormalize(ctypes.byref(record), 0, n, code, level, None)
            t_copy = best(lambda: work.__setitem__(slice(None), x))
            lib[threads] = best(call) - t_copy
        t_ops = best(lambda: ops.normalize(x, level, measure))
        rows.append((measure, t_np, lib[1], lib[0], t_ops))
        if measure == "peak":
            assert np.array_equal(ops.normalize(x, level, measure), numpy_fn())
    print(f"normalize of {n} points (best of 7, seconds)")
    print(f"{'measure':8} {'numpy':>8} {'lib 1 thread':>13} {'lib all':>8} {'ops.normalize':>14}")
    for measure, t_np, t1, t0, t_ops in rows:
        print(f"{measure:8} {t_np:8.4f} {t1:13.4f} {t0:8.4f} {t_ops:14.4f}"
              f"   (numpy / lib: {t_np / t1:.2f}x on one thread, {t_np / t0:.2f}x on all)")


if __name__ == "__main__":
    main()
