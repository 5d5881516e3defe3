"""Resampling and quantisation, through the waveops library (the same samples as wavetool's
``resample`` and ``--quantize``).

    >>> import wavekit
    >>> from wavekit import shapes
    >>> w = shapes.sine(1000, cycles=5, clock=1e6)
    >>> wavekit.resample(w, clock=441e3).clock, len(wavekit.resample(w, clock=441e3))
    (441000.0, 441)

The names and defaults of the choices (``method``, ``edge``, ``quantize``) come from
``resample_params.json``, which wavetool is built from too.
"""

from __future__ import annotations

import ctypes
import json
import secrets
from pathlib import Path
from typing import NamedTuple

import numpy as np

from . import _lib
from ._threads import accepts_threads
from .errors import WaveopsError
from .waveform import Waveform, as_samples

_TABLE = json.loads(Path(__file__).with_name("resample_params.json").read_text(encoding="utf-8"))


def _choices(key):
    return tuple(_TABLE[key]["choices"])


def _default(key):
    return _TABLE[key]["default"]


METHODS = _choices("method")
EDGES = _choices("edge")
QUANTIZE_METHODS = _choices("quantize")

# The formats that store codes, by the library's code format number.
CODE_FORMATS = {"int": 0, "magic2000": 1, "magic2003": 2, "fg": 3, "legacy": 4}

_MAX_POINTS = 0x7FFFFFFF


def choice_code(key, value, name=None):
    """The library's code of one of the table's choices; ValueError names the choices."""
    names = _choices(key)
    if value not in names:
        raise ValueError(f"{name or key} must be one of {', '.join(names)}, not {value!r}")
    return _TABLE[key]["first"] + names.index(value)


def check(code):
    """Raises WaveopsError with the library's words and detail for a failed call."""
    if code != 0:
        meaning = _lib.waveops.wopErrorText(code).decode()
        raise WaveopsError(code, meaning, _lib.waveops.wopLastDetail().decode() or None)


def wave_struct(samples, marker1=None, marker2=None, clock=1.0, count=None):
    """A WopWave over numpy arrays (kept alive by the caller): float64 samples, int32 markers."""
    n = samples.shape[0] if count is None else count
    p = lambda a, t: None if a is None else a.ctypes.data_as(ctypes.POINTER(t))  # noqa: E731
    return _lib.WopWave(p(samples, ctypes.c_double), p(marker1, ctypes.c_int32),
                        p(marker2, ctypes.c_int32), n, samples.shape[0], float(clock))


def _i32(markers):
    return np.ascontiguousarray(markers != 0, dtype=np.int32)


def resample_length(points, clock_in, clock_out) -> int:
    """The point count a new clock gives ``points`` points over the same duration:
    points x clock_out / clock_in rounded to the nearest, at least 1."""
    n = ctypes.c_int64()
    check(_lib.waveops.wopResampleLength(int(points), float(clock_in), float(clock_out),
                                         ctypes.byref(n)))
    return n.value


@accepts_threads(_lib.waveops)
def resample(waveform, points=None, *, clock=None, method=_default("method"),
             edge=_default("edge")) -> Waveform:
    """A new waveform over the same duration: ``points`` points (the clock scaled to match),
    or the points a new ``clock`` needs; both give ``points`` points labelled ``clock``.

    ``method``: hold, linear or band-limited (a Kaiser-windowed sinc, flat to 0.8 of the lower
    clock's Nyquist frequency, over 115 dB down from 1.0). ``edge``: what linear and
    band-limited read beyond the ends (hold, periodic for a waveform played in a loop, zero).
    Markers follow by holding."""
    if not isinstance(waveform, Waveform):
        waveform = Waveform(waveform)
    m = choice_code("method", method, "method")
    e = choice_code("edge", edge, "edge")
    n_in = len(waveform)
    if n_in == 0:
        raise ValueError("the waveform has no points")
    if points is None and clock is None:
        raise TypeError("give points or clock")
    if points is None:
        points = resample_length(n_in, waveform.clock, clock)
    if isinstance(points, bool) or int(points) != points or not 1 <= points <= _MAX_POINTS:
        raise ValueError(f"points must be a whole number 1..{_MAX_POINTS}, not {points!r}")
    points = int(points)
    samples = as_samples(waveform.samples)
    # Markers with no set point stay clear without going through the library.
    set1, set2 = bool(np.any(waveform.marker1)), bool(np.any(waveform.marker2))
    m1 = _i32(waveform.marker1) if set1 else None
    m2 = _i32(waveform.marker2) if set2 else None
    out = np.empty(points, dtype=np.float64)
    o1 = np.empty(points, dtype=np.int32) if set1 else None
    o2 = np.empty(points, dtype=np.int32) if set2 else None
    src = wave_struct(samples, m1, m2, waveform.clock)
    dst = wave_struct(out, o1, o2, 0.0, count=0)
    check(_lib.waveops.wopResample(ctypes.byref(src), ctypes.byref(dst), points, m, e))
    markers = [np.zeros(points, dtype=np.uint8) if o is None else o.astype(np.uint8)
               for o in (o1, o2)]
    return Waveform(out, markers[0], markers[1], dst.clock if clock is None else float(clock),
                    waveform.format)


class QuantizationError(NamedTuple):
    """The error of storing samples as a format's codes: input minus stored value in codes
    (RMS and peak), the SNR in dB (inf without error), the samples limited to the code range,
    and the dither seed used (None for the other methods)."""

    rms_codes: float
    peak_codes: float
    snr_db: float
    limited: int
    seed: int | None


def _quantize(samples, format, method, sample_bits, seed, write):
    if format not in CODE_FORMATS:
        raise ValueError(f"format must store codes ({', '.join(CODE_FORMATS)}), not {format!r}")
    q = choice_code("quantize", method, "method")
    if seed is not None and method != "dither":
        raise TypeError("seed applies to the dither method only")
    if method == "dither" and seed is None:
        seed = secrets.randbits(32)
    if seed is not None and (isinstance(seed, bool) or int(seed) != seed or
                             not 0 <= seed < 2**64):
        raise ValueError(f"seed must be a whole number 0..2**64-1, not {seed!r}")
    samples = as_samples(samples)
    out = np.empty_like(samples) if write else None
    err = _lib.WopQuantError()
    check(_lib.waveops.wopQuantize(
        samples, None if out is None else out.ctypes.data_as(ctypes.c_void_p),
        samples.shape[0], CODE_FORMATS[format], int(sample_bits), q,
        0 if seed is None else int(seed), ctypes.byref(err)))
    report = QuantizationError(err.rmsCodes, err.peakCodes, err.snrDb, err.limited,
                               None if seed is None else int(seed))
    return out, report


@accepts_threads(_lib.waveops)
def quantize(waveform, format, method=_default("quantize"), *, sample_bits=14, seed=None):
    """The samples as the values ``format``'s codes read back as, so that the format stores
    exactly those codes, and the :class:`QuantizationError` that costs. ``method``: truncate
    (the format's own rule), round (the nearest code) or dither (TPDF of +-1 code, then the
    nearest; ``seed`` repeats it, a fresh one is drawn and returned otherwise).
    ``sample_bits`` is for the int format. Returns (Waveform or array, error), the first of
    the caller's kind."""
    is_wave = isinstance(waveform, Waveform)
    samples = waveform.samples if is_wave else waveform
    out, report = _quantize(samples, format, method, sample_bits, seed, True)
    if is_wave:
        out = Waveform(out, waveform.marker1.copy(), waveform.marker2.copy(), waveform.clock,
                       waveform.format)
    return out, report


@accepts_threads(_lib.waveops)
def quantization_error(waveform, format, method=_default("quantize"), *, sample_bits=14,
                       seed=None) -> QuantizationError:
    """What storing the samples as ``format``'s codes would cost (see :func:`quantize`),
    without changing them (wavetool ``info --quant-error``, ``--quant-report``)."""
    samples = waveform.samples if isinstance(waveform, Waveform) else waveform
    return _quantize(samples, format, method, sample_bits, seed, False)[1]
