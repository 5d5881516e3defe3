"""Waveforms from equation texts through exprgen."""

from __future__ import annotations

import ctypes

import numpy as np

from . import _lib, _notes
from ._threads import accepts_threads
from .errors import EquationError, PrecedenceWarning, TextWarning, warn
from .shapes import check_clock, check_points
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
    :class:`EquationError` with its code, line number and text, the column and length of the
    offending token, the failing sample of a value error and an explanation with a caret under
    the token; ``err.waveform`` holds what the lines before it had written. A '^' after a '*' or
    '/' operand or after a unary minus (it binds like '*': 2*3^2 is 36) gives a
    :class:`PrecedenceWarning` that shows how it groups.
    """
    if not isinstance(text, str):
        raise TypeError("the equation text must be a str")
    if points is None:
        if base is None:
            raise TypeError("equation() needs points or a base waveform")
        points = len(base)
    points = check_points(points)
    if clock is None:
        if not isinstance(base, Waveform):
            raise TypeError("equation() needs a clock (or a base Waveform that has one)")
        clock = base.clock
    clock = check_clock(clock)
    # Text read from a UTF-8 file may open with a byte-order mark, which is no statement.
    if text.startswith("\ufeff"):
        text = text[1:]
        warn("equation: skipped the UTF-8 byte-order mark that opens the text", TextWarning)
    # Lines ended with CR LF (a file written on another system) have their CR dropped, as the
    # tool drops it from a file: the engine would take it as part of the line.
    text = text.replace("\r\n", "\n")
    if text.endswith("\r"):
        text = text[:-1]
    # The engine reads bytes; the text goes to it as UTF-8, the bytes the tool passes from a file
    # (characters outside ASCII belong in comments only).
    data = text.encode("utf-8")
    if b"\0" in data:
        raise ValueError("the equation text contains a NUL character")

    for note in _notes.precedence_notes(text):
        warn(note, PrecedenceWarning)
    samples, marker1, marker2 = _base_arrays(base, points)
    error = ctypes.c_int32(0)
    line = ctypes.c_int32(-1)  # left alone by the errors that name no line
    place = _lib.EquationDiagnostic()
    with _lib.exprgen.lock:
        # The clock is module state of the library: set it and run under one lock.
        _lib.exprgen.arbSetClockVal(clock)
        result = _lib.exprgen.arbMakeWfmEqu(
            data, points, samples, marker1, marker2, ctypes.byref(error), ctypes.byref(line)
        )
        if result != 0:
            _lib.exprgen.arbGetEquationDiagnostic(ctypes.byref(place))
    wave = Waveform(samples, marker1.astype(np.uint8), marker2.astype(np.uint8), clock)
    if result != 0:
        number = line.value if line.value >= 0 else None
        text_of_line = _line_text(text, number) if number else None
        value_error = 2000 <= error.value <= 2003
        raise EquationError(
            error.value, number, text_of_line, wave,
            column=place.column or None, length=place.length if place.column else None,
            sample_index=place.sampleIndex if value_error else None,
            value=place.value if value_error else None,
            explanation=_notes.explain(text, error.value, place.line, place.column,
                                       place.length, place.sampleIndex, place.value),
        )
    return wave
