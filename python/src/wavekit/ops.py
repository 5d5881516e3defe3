"""Edits by range and markers through the operations library (waveops).

Every function takes a :class:`Waveform` (or a plain array of samples, which has no markers)
and returns a new one; the input is not changed. Both markers move with their samples and the
clock is kept (``concat``: the first waveform's). numpy only holds the arrays; every operation
is one call of the library, the same one ``wavetool edit`` and ``wavetool markers`` make, so the
two give the same points.

A range is ``start`` to ``end`` (the last index, inclusive, as in :func:`wavekit.calc`) or
``start`` and ``length`` (a point count); by default the whole waveform.

The operations, their names and defaults come from ``edit_params.json``, the table the tool's
verbs are built from: ``wavetool edit pad IN --multiple 32 --hold`` is
``ops.pad(w, multiple=32, hold=True)``, ``wavetool markers edges IN --where 'x > 0.5'`` is
``ops.mark_edges(w, "x > 0.5")``.
"""

from __future__ import annotations

import ctypes
import json
import logging
import numbers
from pathlib import Path

import numpy as np

from . import _lib
from ._threads import accepts_threads
from .errors import SegmentError
from .waveform import Waveform, as_samples

__all__ = [
    "crop", "delete", "insert", "concat", "repeat", "pad", "reverse", "normalize", "scale",
    "set_markers", "clear_markers", "invert_markers", "mark_edges", "copy_markers",
]

_TABLE = json.loads(Path(__file__).with_name("edit_params.json").read_text(encoding="utf-8"))
_OPS = {op["python"]: op for op in _TABLE["operations"]}
_LEVELS = _TABLE["levels"]
_MARKERS = {"1": 1, "2": 2, "both": 3}
_EDGES = {"rising": 1, "falling": 2, "both": 3}
_MEASURES = {"peak": 0, "rms": 1}
_PAD_VALUE, _PAD_HOLD = 0, 1
_MARK_SET, _MARK_CLEAR, _MARK_INVERT = 0, 1, 2
_INT32_MAX = 0x7FFFFFFF
_log = logging.getLogger("wavekit")

_E_RANGE = -2


def _default(function, param):
    return _OPS[function]["defaults"][param]


class _Arrays:
    """A waveform as the library takes it: float64 samples and int32 markers with room for
    ``capacity`` points, copies of the caller's (conversion only). An array has no markers: the
    library is given none unless ``markers="always"`` (``markers=False``: none, for an operation
    that keeps them, whose result shares the caller's)."""

    def __init__(self, wave, capacity=None, markers=True):
        if isinstance(wave, Waveform):
            samples, m1, m2, self.clock = wave.samples, wave.marker1, wave.marker2, wave.clock
            self.format = wave.format
        else:
            samples, m1, m2 = as_samples(wave), None, None
            self.clock, self.format = None, None
        self.is_wave = isinstance(wave, Waveform)
        self.kept = (m1, m2) if not markers else None
        self.count = samples.shape[0]
        capacity = self.count if capacity is None else max(capacity, self.count)
        self.samples = np.empty(capacity, dtype=np.float64)
        self.samples[: self.count] = samples
        self.samples[self.count:] = 0.0
        self.marker1 = self.marker2 = None
        if markers == "always" or (markers and m1 is not None):
            self.marker1 = np.zeros(capacity, dtype=np.int32)
            self.marker2 = np.zeros(capacity, dtype=np.int32)
            if m1 is not None:
                np.not_equal(m1, 0, out=self.marker1[: self.count], casting="unsafe")
                np.not_equal(m2, 0, out=self.marker2[: self.count], casting="unsafe")
        i32 = ctypes.POINTER(ctypes.c_int32)
        self.record = _lib.WopWave(
            self.samples.ctypes.data_as(ctypes.POINTER(ctypes.c_double)),
            None if self.marker1 is None else self.marker1.ctypes.data_as(i32),
            None if self.marker2 is None else self.marker2.ctypes.data_as(i32),
            self.count, capacity, 0.0 if self.clock is None else self.clock,
        )

    def result(self, as_wave=None):
        """The points the library left, as the caller's kind (array in, array out)."""
        n = self.record.count
        cut = (lambda a: a[:n]) if n == self.samples.shape[0] else (lambda a: a[:n].copy())
        samples = cut(self.samples)
        if not (self.is_wave if as_wave is None else as_wave):
            return samples
        clock = self.record.clock if self.clock is not None else 1.0e8
        if self.kept is not None and self.kept[0] is not None:
            m1, m2 = self.kept  # the markers the operation left as they were, shared
        elif self.marker1 is None:
            m1 = m2 = np.zeros(n, dtype=np.uint8)
            m2 = m2.copy()
        else:
            m1, m2 = cut(self.marker1).astype(np.uint8), cut(self.marker2).astype(np.uint8)
        return Waveform(samples, m1, m2, clock, self.format)


def _check(code, what):
    if code == 0:
        return
    detail = _lib.waveops.wopLastDetail().decode(errors="replace")
    words = _lib.waveops.wopErrorText(code).decode()
    message = f"{what}: {detail or words}"
    if code == _E_RANGE:
        raise SegmentError(message)
    if code == -4:
        raise MemoryError(message)
    raise ValueError(message)


def _whole(name, value, low=0):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        if not (isinstance(value, numbers.Real) and float(value).is_integer()):
            raise ValueError(f"{name}: must be a whole number, not {value!r}")
    value = int(value)
    if value < low:
        raise ValueError(f"{name}: must be at least {low}, not {value}")
    return value


def _count_of(wave):
    return len(wave) if isinstance(wave, Waveform) else as_samples(wave).shape[0]


def _range(wave, start, end, length, what):
    """[first, last) of start..end (end inclusive) or start and length."""
    n = _count_of(wave)
    if end is not None and length is not None:
        raise TypeError(f"{what}: give end or length, not both")
    first = _whole("start", start)
    if first > n:
        raise SegmentError(f"{what}: start {first} is outside the waveform (0..{n})")
    if length is not None:
        last = first + _whole("length", length)
    elif end is not None:
        last = _whole("end", end, -1) + 1
    else:
        last = n
    if last > n or last < first:
        raise SegmentError(
            f"{what}: the range [{first}, {last}) is not within the waveform's {n} points "
            "with start at or before end"
        )
    return first, last


def _markers(marker):
    word = str(marker)
    if word not in _MARKERS:
        raise ValueError(f"marker must be 1, 2 or 'both', not {marker!r}")
    return _MARKERS[word]


def _rule(where, what):
    if where is None or where == "":
        return None
    if not isinstance(where, str):
        raise TypeError(f"{what}: where must be a rule text such as 'x > 0.5'")
    data = where.encode()
    if _lib.waveops.wopCheckRule(data) != 0:
        raise ValueError(f"{what}: {_lib.waveops.wopLastDetail().decode()}")
    return data


def _fits(length, what):
    if length > _INT32_MAX:
        raise ValueError(f"{what}: the result would have {length} points; at most 2147483647 fit "
                         "the file formats")


_ops = accepts_threads(_lib.waveops)


@_ops
def crop(wave, start=0, end=None, *, length=None):
    """Keeps the range and drops the points before and after it."""
    first, last = _range(wave, start, end, length, "crop")
    if first == last:
        raise SegmentError("crop: the range is empty: nothing would be kept")
    a = _Arrays(wave)
    _check(_lib.waveops.wopCrop(ctypes.byref(a.record), first, last), "crop")
    return a.result()


@_ops
def delete(wave, start=0, end=None, *, length=None):
    """Removes the range and closes the gap."""
    first, last = _range(wave, start, end, length, "delete")
    if last - first == _count_of(wave):
        raise SegmentError("delete: the range is the whole waveform")
    a = _Arrays(wave)
    _check(_lib.waveops.wopDelete(ctypes.byref(a.record), first, last), "delete")
    return a.result()


@_ops
def insert(wave, piece, at):
    """Inserts ``piece`` before point ``at`` (``len(wave)`` appends); ``wave``'s clock is kept.
    A piece without markers brings cleared ones."""
    n = _count_of(wave)
    at = _whole("at", at)
    if at > n:
        raise SegmentError(f"insert: at {at} is outside the waveform (0..{n})")
    p = _Arrays(piece)
    _fits(n + p.count, "insert")
    a = _Arrays(wave, n + p.count)
    _check(_lib.waveops.wopInsert(ctypes.byref(a.record), at, ctypes.byref(p.record)), "insert")
    return a.result()


@_ops
def concat(*waves):
    """The waveforms one after the other, with the first one's clock (a Waveform when any of
    them is one)."""
    if len(waves) < 2:
        raise TypeError("concat: give two or more waveforms")
    parts = [_Arrays(w) for w in waves]
    records = (_lib.WopWave * len(parts))(*[p.record for p in parts])
    length = ctypes.c_int64()
    _check(_lib.waveops.wopConcatLength(records, len(parts), ctypes.byref(length)), "concat")
    _fits(length.value, "concat")
    out = _Arrays(np.zeros(0), length.value, markers="always")
    first = next((w for w in waves if isinstance(w, Waveform)), None)
    _check(_lib.waveops.wopConcatenate(records, len(parts), ctypes.byref(out.record)), "concat")
    if first is None:
        return out.result(as_wave=False)
    out.clock = out.record.clock = waves[0].clock if isinstance(waves[0], Waveform) else first.clock
    out.format = first.format
    return out.result(as_wave=True)


@_ops
def repeat(wave, times):
    """The waveform ``times`` times over (1 or more)."""
    times = _whole("times", times, 1)
    length = ctypes.c_int64()
    _check(_lib.waveops.wopRepeatLength(_count_of(wave), times, ctypes.byref(length)), "repeat")
    _fits(length.value, "repeat")
    a = _Arrays(wave, length.value)
    _check(_lib.waveops.wopRepeat(ctypes.byref(a.record), times), "repeat")
    return a.result()


@_ops
def pad(wave, points=None, multiple=None, *, value=None, hold=None):
    """Appends points up to at least ``points`` and then up to a multiple of ``multiple``
    (instruments want 8, 16, 32 ...). The new points hold ``value`` (default 0) with cleared
    markers, or with ``hold=True`` repeat the last point, its markers included."""
    points = _default("pad", "points") if points is None else _whole("points", points)
    multiple = _default("pad", "multiple") if multiple is None else _whole("multiple", multiple)
    hold = _default("pad", "hold") if hold is None else bool(hold)
    if hold and value is not None:
        raise TypeError("pad: give value or hold, not both")
    value = float(_default("pad", "value") if value is None else value)
    if not np.isfinite(value):
        raise ValueError(f"pad: value must be a finite number, not {value!r}")
    n = _count_of(wave)
    length = ctypes.c_int64()
    _check(_lib.waveops.wopPadLength(n, points, multiple, ctypes.byref(length)), "pad")
    _fits(length.value, "pad")
    if hold and n == 0 and length.value > 0:
        raise ValueError("pad: an empty waveform has no last point to hold")
    a = _Arrays(wave, length.value)
    fill = _PAD_HOLD if hold else _PAD_VALUE
    _check(_lib.waveops.wopPad(ctypes.byref(a.record), points, multiple, fill, value), "pad")
    return a.result()


@_ops
def reverse(wave, start=0, end=None, *, length=None):
    """Reverses the order of the points of the range."""
    first, last = _range(wave, start, end, length, "reverse")
    a = _Arrays(wave)
    _check(_lib.waveops.wopReverse(ctypes.byref(a.record), first, last), "reverse")
    return a.result()


@_ops
def normalize(wave, level=None, measure=None, start=0, end=None, *, length=None):
    """Scales the range by one gain so that its peak (``measure="peak"``, the default) or its
    RMS (``"rms"``) becomes ``level`` (default 1 for peak, 0.7071067811865476, a full-scale
    sine, for rms). A silent range or one with a NaN or infinite sample raises ValueError. The
    result shares the markers of ``wave`` (not copied), as :func:`wavekit.calc` does."""
    measure = _default("normalize", "measure") if measure is None else measure
    if measure not in _MEASURES:
        raise ValueError(f"normalize: measure must be 'peak' or 'rms', not {measure!r}")
    level = _LEVELS[measure] if level is None else float(level)
    if not (np.isfinite(level) and level > 0):
        raise ValueError(f"normalize: level must be a finite number above 0, not {level!r}")
    first, last = _range(wave, start, end, length, "normalize")
    a = _Arrays(wave, markers=False)
    gain = ctypes.c_double()
    _check(_lib.waveops.wopNormalize(ctypes.byref(a.record), first, last, _MEASURES[measure],
                                     level, ctypes.byref(gain)), "normalize")
    _log.info("normalize: points %d..%d scaled by %r", first, last - 1, gain.value)
    return a.result()


@_ops
def scale(wave, factor=None, offset=None, start=0, end=None, *, length=None):
    """Multiplies the range by ``factor`` (default 1) and then adds ``offset`` (default 0): each
    sample becomes ``x * factor + offset``, the product rounded before the sum (numpy's
    ``x * factor + offset`` to the bit). Both must be finite. The result shares the markers of
    ``wave`` (not copied), as :func:`normalize` does."""
    factor = _default("scale", "factor") if factor is None else float(factor)
    offset = _default("scale", "offset") if offset is None else float(offset)
    if not (np.isfinite(factor) and np.isfinite(offset)):
        raise ValueError(f"scale: factor and offset must be finite numbers, not {factor!r}, "
                         f"{offset!r}")
    first, last = _range(wave, start, end, length, "scale")
    a = _Arrays(wave, markers=False)
    _check(_lib.waveops.wopScale(ctypes.byref(a.record), first, last, factor, offset), "scale")
    return a.result()


def _mark(function, action, wave, marker, start, end, length, where):
    marker = _default(function, "marker") if marker is None else marker
    mask = _markers(marker)
    rule = _rule(where, function)
    first, last = _range(wave, start, end, length, function)
    a = _Arrays(wave, markers="always")
    _check(_lib.waveops.wopMarkers(ctypes.byref(a.record), mask, action, first, last, rule),
           function)
    return a.result(as_wave=True)


@_ops
def set_markers(wave, marker=None, start=0, end=None, *, length=None, where=None):
    """Sets ``marker`` (1, 2 or "both"; default 1) over the range, or only where the rule
    ``where`` holds (``"x > 0.5"``)."""
    return _mark("set_markers", _MARK_SET, wave, marker, start, end, length, where)


@_ops
def clear_markers(wave, marker=None, start=0, end=None, *, length=None, where=None):
    """Clears ``marker`` over the range, or only where ``where`` holds."""
    return _mark("clear_markers", _MARK_CLEAR, wave, marker, start, end, length, where)


@_ops
def invert_markers(wave, marker=None, start=0, end=None, *, length=None, where=None):
    """Inverts ``marker`` over the range, or only where ``where`` holds."""
    return _mark("invert_markers", _MARK_INVERT, wave, marker, start, end, length, where)


@_ops
def mark_edges(wave, where, marker=None, edge=None, width=None, start=0, end=None, *,
               length=None):
    """Marks the edges of the pulses the rule ``where`` finds: ``marker`` becomes 1 on ``width``
    points (default 1) from each point where the rule starts to hold (``edge="rising"``, the
    default), stops holding (``"falling"``) or either (``"both"``), and 0 on the rest of the
    range. The first point of the range is never an edge."""
    marker = _default("mark_edges", "marker") if marker is None else marker
    edge = _default("mark_edges", "edge") if edge is None else edge
    width = _default("mark_edges", "width") if width is None else _whole("width", width, 1)
    if edge not in _EDGES:
        raise ValueError(f"mark_edges: edge must be 'rising', 'falling' or 'both', not {edge!r}")
    mask = _markers(marker)
    rule = _rule(where, "mark_edges")
    if rule is None:
        raise ValueError("mark_edges: give a rule such as 'x > 0.5'")
    first, last = _range(wave, start, end, length, "mark_edges")
    a = _Arrays(wave, markers="always")
    _check(_lib.waveops.wopMarkEdges(ctypes.byref(a.record), mask, rule, _EDGES[edge], width,
                                     first, last), "mark_edges")
    return a.result(as_wave=True)


@_ops
def copy_markers(wave, source, marker=None, at=None):
    """Copies ``marker`` (default "both") of the Waveform ``source`` onto ``wave``: source's
    point 0 goes to point ``at`` (default 0), as far as either reaches."""
    if not isinstance(source, Waveform):
        raise TypeError("copy_markers: source must be a Waveform (an array has no markers)")
    marker = _default("copy_markers", "marker") if marker is None else marker
    mask = _markers(marker)
    at = _default("copy_markers", "at") if at is None else _whole("at", at)
    n = _count_of(wave)
    if at > n:
        raise SegmentError(f"copy_markers: at {at} is outside the waveform (0..{n})")
    a = _Arrays(wave, markers="always")
    s = _Arrays(source)
    _check(_lib.waveops.wopCopyMarkers(ctypes.byref(a.record), ctypes.byref(s.record), mask, at),
           "copy_markers")
    return a.result(as_wave=True)
