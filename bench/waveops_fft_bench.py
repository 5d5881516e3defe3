#!/usr/bin/env python3
"""wavekit.analysis beside numpy and scipy in the same run: the real transform and the dBFS
spectrum (Hann window, one-sided, coherent-gain corrected) of records of 2^16, 2^20, 10^6 and
999983 points (a prime: the chirp road), median of several rounds, on one thread and on all.

    PYTHONPATH=python/src WAVEKIT_LIB_DIR=build/release/waveops:... bench/waveops_fft_bench.py

numpy and scipy keep their transform plans between calls; waveops plans inside every call.
"""

import statistics
import sys
import time

import numpy as np
import scipy.fft
import scipy.signal

from wavekit import analysis


def median_ms(fn, rounds):
    fn()
    times = []
    for _ in range(rounds):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return statistics.median(times) * 1e3


def scipy_spectrum(x):
    _, pxx = scipy.signal.periodogram(x, 1.0, window="hann", detrend=False, scaling="spectrum")
    side = np.full(pxx.shape, 2.0)
    side[0] = 1
    if len(x) % 2 == 0:
        side[-1] = 1
    return 10 * np.log10(pxx * side)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    rng = np.random.default_rng(1)
    print(f"{'points':>8} {'job':<10} {'waveops 1t':>11} {'waveops all':>12} {'numpy':>8} "
          f"{'scipy 1t':>9} {'scipy all':>10}   (ms, median of {rounds})")
    for n in (1 << 16, 1 << 20, 1_000_000, 999_983):
        x = rng.standard_normal(n)
        rows = {
            "rfft": (lambda t: (lambda: analysis.rfft(x, threads=t)),
                     lambda: np.fft.rfft(x),
                     lambda w: (lambda: scipy.fft.rfft(x, workers=w))),
            "spectrum": (lambda t: (lambda: analysis.spectrum(x, "hann", threads=t)),
                         None,
                         lambda w: (lambda: scipy_spectrum(x))),
        }
        for job, (ours, numpy_fn, scipy_fn) in rows.items():
            one = median_ms(ours(1), rounds)
            every = median_ms(ours(0), rounds)
            npy = median_ms(numpy_fn, rounds) if numpy_fn else float("nan")
            sp1 = median_ms(scipy_fn(1), rounds)
            spn = median_ms(scipy_fn(-1), rounds) if job == "rfft" else float("nan")
            print(f"{n:>8} {job:<10} {one:>11.2f} {every:>12.2f} {npy:>8.2f} {sp1:>9.2f} "
                  f"{spn:>10.2f}")


if __name__ == "__main__":
    main()
