"""Spectrum and figures: the transform, the windows, the dBFS magnitude spectrum and the figures
of a tone (or the peaks of anything else), computed by the waveops library as wavetool's
``spectrum`` and ``analyse`` compute them.

    >>> from wavekit import analysis, shapes
    >>> w = shapes.sine(4096, cycles=64, clock=1e6)
    >>> f = analysis.analyse(w)
    >>> round(f["fundamentalHz"]), f["tone"]
    (15625, True)

The figures come as a dict with the keys of ``wavetool analyse --json``; docs/operations.md
defines each one. numpy only carries the arrays in and out.
"""

from __future__ import annotations

import ctypes
import json
import math
import numbers
from pathlib import Path

import numpy as np

from . import _lib
from ._threads import accepts_threads
from .errors import WaveopsError
from .waveform import DEFAULT_CLOCK, Waveform, as_samples

__all__ = ["WINDOWS", "fft", "rfft", "window", "spectrum", "analyse", "peaks"]

# The defaults wavetool's spectrum and analyse have too: one table for both front ends.
_TABLE = json.loads(Path(__file__).with_name("analysis_params.json").read_text(encoding="utf-8"))
DEFAULT_WINDOW = _TABLE["parameters"]["window"]["default"]
DEFAULT_PEAKS = int(_TABLE["parameters"]["peaks"]["default"])
DEFAULT_FLOOR_DBFS = float(_TABLE["parameters"]["floor"]["default"])


def _windows() -> tuple:
    names = []
    while True:
        name = _lib.waveops.wopWindowName(len(names))
        if name is None:
            return tuple(names)
        names.append(name.decode())


# The names the library gives (wopWindowName), in the order of its codes; _window_code asks the
# library itself, so a name it does not know is refused there.
WINDOWS = ("rect", "hann", "blackman-harris", "flattop")


def _window_code(name) -> int:
    if not isinstance(name, str):
        raise TypeError(f"window must be a name, not {type(name).__name__}")
    names = _windows()
    if name not in names:
        raise ValueError(f"unknown window {name!r} (choose from {', '.join(names)})")
    return names.index(name)


def _check(code):
    if code < 0:
        detail = _lib.waveops.wopLastDetail().decode(errors="replace")
        meaning = _lib.waveops.wopErrorText(int(code)).decode()
        raise WaveopsError(int(code), meaning, detail or None)


def _count(n, name="n") -> int:
    if isinstance(n, bool) or not isinstance(n, numbers.Integral) or n < 1:
        raise ValueError(f"{name} must be a whole number 1 or more, not {n!r}")
    return int(n)


@accepts_threads(_lib.waveops)
def fft(values, inverse=False) -> np.ndarray:
    """The discrete Fourier transform of a 1-D array (complex128 out): forward
    X[k] = sum x[j] exp(-2 pi i j k / n), or with ``inverse=True`` the inverse with its 1/n.
    Any length; the same bits on every platform and at every thread setting."""
    data = np.array(values, dtype=np.complex128, copy=True, order="C")
    if data.ndim != 1:
        raise ValueError(f"values must be one-dimensional, not of shape {data.shape}")
    _count(data.shape[0], "the length")
    _check(_lib.waveops.wopFft(data.ctypes.data, data.shape[0], 1 if inverse else 0))
    return data


@accepts_threads(_lib.waveops)
def rfft(values) -> np.ndarray:
    """The forward transform of real values: bins 0..n/2 (complex128)."""
    x = as_samples(values)
    n = _count(x.shape[0], "the length")
    out = np.empty(n // 2 + 1, dtype=np.complex128)
    _check(_lib.waveops.wopRealFft(x, n, out.ctypes.data, out.shape[0]))
    return out


def window(name, n) -> np.ndarray:
    """The n coefficients of a window in its periodic form (what the spectrum multiplies by)."""
    code = _window_code(name)
    out = np.empty(_count(n), dtype=np.float64)
    _check(_lib.waveops.wopWindow(code, out.shape[0], out))
    return out


def _view(wave, start, end, clock):
    """The samples, the WopWave over them, [first, last) and the clock."""
    if isinstance(wave, Waveform):
        samples = wave.samples
        rate = wave.clock if clock is None else clock
    else:
        samples = as_samples(wave)
        rate = DEFAULT_CLOCK if clock is None else clock
    rate = float(rate)
    if not (rate > 0 and math.isfinite(rate)):
        raise ValueError(f"clock must be a positive number of samples per second, not {rate!r}")
    total = samples.shape[0]
    if total < 2:
        raise ValueError("a spectrum needs at least 2 points")
    first = 0 if start is None else start
    last = total - 1 if end is None else end
    for name, value in (("start", first), ("end", last)):
        if isinstance(value, bool) or not isinstance(value, numbers.Integral):
            raise TypeError(f"{name} must be a sample index, not {value!r}")
    if not 0 <= first < last <= total - 1:
        raise ValueError(
            f"start and end must lie in 0..{total - 1} with start before end, "
            f"not {first} and {last}"
        )
    view = _lib.WopWave()
    view.samples = samples.ctypes.data_as(ctypes.POINTER(ctypes.c_double))
    view.count = total
    view.capacity = total
    view.clock = rate
    return samples, view, int(first), int(last) + 1, rate


@accepts_threads(_lib.waveops)
def spectrum(wave, window=DEFAULT_WINDOW, start=None, end=None, *, clock=None):
    """The magnitude spectrum of samples ``start..end`` (inclusive, default all) in dBFS, as
    ``wavetool spectrum`` draws it: returns (frequencies in Hz, levels in dBFS), n/2 + 1 bins.
    A sine of amplitude 1 centred on a bin reads 0 dBFS; bins below -400 dBFS read -400."""
    code = _window_code(window)
    samples, view, first, last, rate = _view(wave, start, end, clock)
    n = last - first
    bins = int(_lib.waveops.wopSpectrumBins(n))
    _check(bins)
    out = np.empty(bins, dtype=np.float64)
    _check(_lib.waveops.wopSpectrum(ctypes.byref(view), first, last, code, out, bins))
    return np.arange(bins, dtype=np.float64) * (rate / n), out


def _number(v):
    return float(v) if math.isfinite(v) else None


@accepts_threads(_lib.waveops)
def peaks(wave, window=DEFAULT_WINDOW, count=DEFAULT_PEAKS, floor=DEFAULT_FLOOR_DBFS, start=None,
          end=None, *, clock=None):
    """The largest peaks of the spectrum, largest first, at or above ``floor`` dBFS: a list of
    {"hz": ..., "dbfs": ...}, at most ``count``."""
    code = _window_code(window)
    if isinstance(count, bool) or not isinstance(count, numbers.Integral) or count < 0:
        raise ValueError(f"count must be a whole number 0 or more, not {count!r}")
    floor = float(floor)
    if math.isnan(floor):
        raise ValueError("floor must be a number of dBFS")
    samples, view, first, last, _ = _view(wave, start, end, clock)
    hz = np.empty(max(int(count), 1), dtype=np.float64)
    db = np.empty_like(hz)
    found = ctypes.c_int64(0)
    _check(_lib.waveops.wopPeaks(ctypes.byref(view), first, last, code, floor, hz, db, int(count),
                                 ctypes.byref(found)))
    return [{"hz": float(hz[i]), "dbfs": float(db[i])} for i in range(found.value)]


@accepts_threads(_lib.waveops)
def analyse(wave, window=DEFAULT_WINDOW, fundamental=None, start=None, end=None, *, clock=None,
            peaks_count=DEFAULT_PEAKS, floor=DEFAULT_FLOOR_DBFS) -> dict:
    """The figures of samples ``start..end`` (inclusive, default all), as
    ``wavetool analyse --json`` prints them: DC offset, RMS, peak and crest factor; the
    fundamental (the largest bin beside DC's, or the one nearest ``fundamental`` Hz), its
    harmonics 2..10 folded about Nyquist, THD, SFDR, SNR, SINAD and ENOB; ``tone`` says whether
    they describe a single tone, and ``peaks`` lists the largest peaks. Figures that do not
    exist are None."""
    code = _window_code(window)
    wanted = 0.0 if fundamental is None else float(fundamental)
    if fundamental is not None and not wanted > 0:
        raise ValueError(f"fundamental must be a positive frequency in Hz, not {fundamental!r}")
    samples, view, first, last, rate = _view(wave, start, end, clock)
    if wanted > rate / 2:
        raise ValueError(f"fundamental {wanted:g} Hz is above half the clock ({rate / 2:g} Hz)")
    f = _lib.WopFigures()
    _check(_lib.waveops.wopAnalyse(ctypes.byref(view), first, last, code, wanted, ctypes.byref(f)))
    out = {
        "points": int(f.points),
        "clock": float(f.clock),
        "window": window,
        "binHz": float(f.binHz),
    }
    for key in ("dc", "rms", "peak", "crestFactor"):
        out[key] = _number(getattr(f, key))
    out["tone"] = bool(f.tone)
    out["toneShare"] = _number(f.toneShare)
    out["fundamentalHz"] = _number(f.fundamentalHz)
    out["fundamentalDbfs"] = _number(f.fundamentalDbfs)
    out["harmonics"] = [
        {"order": h + 2, "hz": _number(f.harmonicHz[h]), "dbc": _number(f.harmonicDbc[h])}
        for h in range(_lib.WOP_HARMONICS)
    ]
    for key in ("thdDbc", "thdPercent", "sfdrDb", "spurHz", "snrDb", "sinadDb", "enob",
                "noiseDbfs"):
        out[key] = _number(getattr(f, key))
    out["peaks"] = peaks(samples, window, peaks_count, floor, first, last - 1, clock=rate)
    return out
