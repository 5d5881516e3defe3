"""Waveforms from equation texts through exprgen."""

from __future__ import annotations

import ctypes

import numpy as np

from . import _lib
from ._threads import accepts_threads
from .errors import EquationError
from .waveform import Waveform, as_samples


def _base_arrays(base, points):
    """Fresh int32 markers and samples that the equation may write, starting from base."""
    if base is None:
        samples = np.zeros(points, dtype=np.float64)
        return samples, np.zeros(points, dtype=np.int32), np.zeros(points, dtype=np.int32)
    if isinstance(base, Waveform):
        samples, m1, m2 = base.samples, base.marker1, base.marker2
    else:
        samples = as_samples(base)
        m1 = m2 = None
    if samples.shape[0] != points:
        raise ValueError(f"base has {samples.shape[0]} points, not {points}")
    # The library writes in place; copy once so the caller's arrays stay as they were.
    samples = np.array(samples, dtype=np.float64, order="C")
    marker1 = np.zeros(points, np.int32) if m1 is None else np.array(m1 != 0, dtype=np.int32)
    marker2 = np.zeros(points, np.int32) if m2 is None else np.array(m2 != 0, dtype=np.int32)
    return samples, marker1, marker2


def _line_text(text: str, line: int):
    lines = text.split("\n")
    return lines[line - 1] if 1 <= line <= len(lines) else None


@accepts_threads(_lib.exprgen)
def equation(text: str, points=None, clock=None, base=None) -> Waveform:
    """Runs an equation text over a waveform of ``points`` samples at ``clock`` samples per
    second and returns the result.

    ``base`` (a Waveform or an array) is the waveform the equation starts from and edits; it is
    not changed itself. Without it the equation starts from zeros and no markers. ``points`` and
    ``clock`` default to the base's length and clock.

    Lines are separated by line feeds; the text must contain a range statement such as
    ``range(0,1ms)`` before the statements it applies to. A failing line raises
    :class:`EquationError` with its code, line number and text; ``err.waveform`` holds what the
    lines before it had written.
    """
    if not isinstance(text, str):
        raise TypeError("the equation text must be a str")
    if points is None:
        if base is None:
            raise TypeError("equation() needs points or a base waveform")
        points = len(base)
    points = int(points)
    if not 0 <= points <= 0x7FFFFFFF:
        raise ValueError("points must lie in 0..2**31-1")
    if clock is None:
        if not isinstance(base, Waveform):
            raise TypeError("equation() needs a clock (or a base Waveform that has one)")
        clock = base.clock
    clock = float(clock)
    data = text.encode("latin-1")
    if b"\0" in data:
        raise ValueError("the equation text contains a NUL character")

    samples, marker1, marker2 = _base_arrays(base, points)
    error = ctypes.c_int32(0)
    line = ctypes.c_int32(-1)  # left alone by the errors that name no line
    with _lib.exprgen.lock:
        # The clock is module state of the library: set it and run under one lock.
        _lib.exprgen.arbSetClockVal(clock)
        result = _lib.exprgen.arbMakeWfmEqu(
            data, points, samples, marker1, marker2, ctypes.byref(error), ctypes.byref(line)
        )
    wave = Waveform(samples, marker1.astype(np.uint8), marker2.astype(np.uint8), clock)
    if result != 0:
        number = line.value if line.value >= 0 else None
        text_of_line = _line_text(text, number) if number else None
        raise EquationError(error.value, number, text_of_line, wave)
    return wave
