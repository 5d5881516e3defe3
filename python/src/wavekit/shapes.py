"""Standard shapes through shapegen, laid into a segment of a new or an existing waveform.

Every shape takes the same keywords for where and how it is laid down:

``amplitude``
    peak to peak (2.0 spans full scale -1..+1); DC and the exponentials use it as the full step.
``offset``
    level added to every value written.
``mode``
    ``"overwrite"`` (default), ``"add"`` onto the existing samples, or ``"insert"``, which
    moves the samples from ``start`` on up and lays the shape into the gap.
``start``, ``end``
    the segment, ``end`` inclusive. By default the whole waveform; in insert mode ``end``
    defaults to ``start + points - 1``, ``points`` then counting the samples inserted.
``wave``
    the existing waveform (a :class:`Waveform` or an array). It is not changed unless
    ``inplace=True`` (overwrite and add only; its samples must then be a writable contiguous
    float64 array). Without it the shape goes into ``points`` zeros.
``clock``
    samples per second of the result, which the shapes given in seconds and hertz (Lorentz,
    multi-tone, sweep) compute with; defaults to the clock of ``wave``, else 1e8.

Each returns a :class:`Waveform`. Its markers are those of ``wave`` (shared, not copied; in
insert mode with cleared markers inserted), or zeros.

The shape parameters, their defaults and their older names come from ``shape_params.json``,
the table ``wavetool shape`` is built from: a keyword is the tool's option with ``_`` for
``-`` (``start_frequency`` is ``--start-frequency``), and the older names (``kind`` for
``type``, ``center`` for ``centre``, polarity ``"up"``/``"down"``) are still accepted.
"""

from __future__ import annotations

import ctypes
import functools
import json
import logging
import math
import numbers
import os
from pathlib import Path

import numpy as np

from . import _lib
from ._threads import accepts_threads
from . import _checks
from .errors import PairingWarning, SegmentError, ShapeError, ZeroDivisorWarning, warn
from .waveform import DEFAULT_CLOCK, Waveform, as_samples

__all__ = [
    "sine", "triangle", "dc", "square", "pulse", "sinc", "exp_rise", "exp_decay", "lorentz",
    "multitone", "sweep", "noise", "calc",
]

_TABLE = json.loads(Path(__file__).with_name("shape_params.json").read_text(encoding="utf-8"))


def _hz(value):
    """A clock for the pairing warning, as calc words it."""
    for factor, prefix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if abs(value) >= factor:
            return f"{value / factor:g} {prefix}Hz"
    return f"{value:g} Hz"


def _py(name):
    return name.replace("-", "_")


def _choices(param):
    """Word -> code of a choice parameter of the table, older words included."""
    entry = _TABLE["parameters"][param]
    table = {word: code for code, word in enumerate(entry["choices"])}
    for old, new in entry.get("value-aliases", {}).items():
        table[old] = table[new]
    return table


# Per shape: Python keyword -> default (None: computed from the segment).
_D = {
    shape["python"]: {_py(k): v for k, v in shape["defaults"].items()}
    | {"amplitude": shape["amplitude"]}
    for shape in _TABLE["shapes"]
}
# The lowest and highest value of each whole-number parameter that has a range.
_RANGES = {
    _py(name): tuple(entry["range"])
    for name, entry in _TABLE["parameters"].items()
    if "range" in entry
}
_ALIASES = {
    _py(alias): _py(name)
    for name, entry in _TABLE["parameters"].items()
    for alias in entry.get("aliases", ())
}


def _vocabulary(fn):
    """Accepts the table's older keyword names for the function's parameters."""
    @functools.wraps(fn)
    def wrapper(*args, **kwargs):
        for old, new in _ALIASES.items():
            if old in kwargs:
                if new in kwargs:
                    raise TypeError(f"{fn.__name__}() got both {new!r} and its older name {old!r}")
                kwargs[new] = kwargs.pop(old)
        return fn(*args, **kwargs)
    return wrapper


_MODES = {"overwrite": 0, "add": 2, "insert": 3}
_EDGES = _choices("rise-shape")
_POLARITY = _choices("polarity")
_NOISE = _choices("type")
_OPS = {
    "add": 0, "+": 0,
    "subtract": 1, "sub": 1, "-": 1,
    "multiply": 2, "mul": 2, "*": 2,
    "divide": 3, "div": 3, "/": 3,
}
_INT32_MAX = 0x7FFFFFFF
_log = logging.getLogger("wavekit")


check_number = _checks.check_number


def check_clock(clock):
    """A clock in samples per second: above 0 and finite."""
    value = float(clock)
    if not value > 0 or not np.isfinite(value):
        raise ValueError(f"clock: must be above 0 Hz, not {clock!r}")
    return value


def check_points(points):
    """A point count of a new waveform: 1..2**31-1."""
    if isinstance(points, bool) or int(points) != points:
        raise ValueError(f"points: must be a whole number, not {points!r}")
    if points < 1:
        raise ValueError(f"points: must be at least 1, not {points!r}")
    if points > _INT32_MAX:
        raise ValueError(f"points: at most 2147483647 fit the libraries, not {points!r}")
    return int(points)


def check_index(name, value, low, high, low_name="start"):
    """A sample index within low..high of a waveform whose last index is high."""
    value = int(value)
    if not 0 <= value <= high:
        raise SegmentError(f"{name}: {value} is outside the waveform (0..{high})")
    if value < low:
        raise SegmentError(f"{name}: {value} is before {low_name} ({low})")
    return value


def _choice(value, table, name):
    if isinstance(value, str):
        try:
            return table[value]
        except KeyError:
            raise ValueError(f"{name} must be one of {', '.join(table)}, not {value!r}") from None
    if isinstance(value, (bool, numbers.Integral)):
        return int(value)
    raise TypeError(f"{name} must be one of {', '.join(table)} or an int")


class _Layout:
    """The result array, the segment record and the markers for one shape call."""

    def __init__(self, points, mode, start, end, wave, inplace, amplitude, offset, clock):
        code = _MODES.get(mode)
        if code is None:
            raise ValueError(f"mode must be one of {', '.join(_MODES)}, not {mode!r}")
        if isinstance(wave, Waveform):
            base, m1, m2 = wave.samples, wave.marker1, wave.marker2
            self.clock = wave.clock if clock is None else check_clock(clock)
        elif wave is not None:
            base, m1, m2 = as_samples(wave), None, None
            if inplace and base is not wave:
                raise ValueError("inplace needs a contiguous float64 ndarray, not a copy of one")
            self.clock = DEFAULT_CLOCK if clock is None else check_clock(clock)
        else:
            base = m1 = m2 = None
            self.clock = DEFAULT_CLOCK if clock is None else check_clock(clock)
        if base is None and points is None:
            raise TypeError("give points or an existing wave")
        if points is not None:
            check_points(points)
        start = int(start)

        if code == 3:
            length = 0 if base is None else base.shape[0]
            if end is None:
                if points is None:
                    raise TypeError("insert mode needs end or points (the samples inserted)")
                end = start + int(points) - 1
            end = int(end)
            check_index("start", start, 0, length)
            count = end - start + 1
            if count < 1:
                raise SegmentError("the inserted segment is empty")
            total = length + count
            if total > _INT32_MAX:
                raise ValueError("the waveform would be too long for shapegen")
            if inplace:
                raise ValueError("insert mode cannot work in place: the waveform grows")
            self.samples = np.zeros(total, dtype=np.float64)
            if length:
                self.samples[:length] = base
            cleared = np.zeros(count, dtype=np.uint8)
            self.marker1 = None if m1 is None else np.insert(m1, start, cleared)
            self.marker2 = None if m2 is None else np.insert(m2, start, cleared)
        else:
            if base is None:
                base = np.zeros(int(points), dtype=np.float64)
                inplace = True  # a fresh array: nothing of the caller's to protect
            elif points is not None and int(points) != base.shape[0]:
                raise ValueError(f"points {points} differs from the wave's {base.shape[0]}")
            total = base.shape[0]
            if total > _INT32_MAX:
                raise ValueError("the waveform is too long for shapegen")
            end = total - 1 if end is None else int(end)
            check_index("start", start, 0, total - 1)
            check_index("end", end, start, total - 1)
            if inplace:
                if base.dtype != np.float64 or not base.flags.c_contiguous:
                    raise ValueError("inplace needs a contiguous float64 sample array")
                if not base.flags.writeable:
                    raise ValueError("inplace needs a writable sample array")
                self.samples = base
            else:
                self.samples = base.copy()
            self.marker1, self.marker2 = m1, m2
        self.start, self.end, self.total = start, end, total
        self.record = _lib.WfmSegment(
            code, check_number("amplitude", amplitude), check_number("offset", offset), start,
            end, total
        )

    @property
    def count(self):
        return self.end - self.start + 1

    def result(self):
        return Waveform(self.samples, self.marker1, self.marker2, self.clock)


def _lay(export, params, timed, points, mode, start, end, wave, inplace, amplitude, offset,
         clock, shape=None, **checked):
    layout = _Layout(points, mode, start, end, wave, inplace, amplitude, offset, clock)
    if shape is not None:
        # The parameter ranges of the shape, over the segment as laid out.
        _checks.check_shape(shape, layout.count, layout.clock, **checked)
    fn = getattr(_lib.shapegen, export)
    if timed:
        c_clock = ctypes.c_double(layout.clock)
        code = fn(ctypes.byref(layout.record), ctypes.byref(c_clock), ctypes.byref(params),
                  layout.samples)
    else:
        code = fn(ctypes.byref(layout.record), ctypes.byref(params), layout.samples)
    if code != 0:
        raise ShapeError(code, export)
    return layout.result()


# Sine, triangle and DC: a phase in degrees at the segment's first sample.

_S, _T, _DC = _D["sine"], _D["triangle"], _D["dc"]


@_vocabulary
def sine(points=None, cycles=_S["cycles"], phase=_S["phase"], *, amplitude=_S["amplitude"],
         offset=0.0, mode="overwrite", start=0, end=None, wave=None, inplace=False, clock=None):
    """amplitude/2 * sin(phase + 2 pi cycles i / n) + offset over the n samples of the
    segment."""
    params = _lib.PeriodicParams(float(cycles), float(phase))
    return _lay("arbMakeWfmSine", params, False, points, mode, start, end, wave, inplace,
                amplitude, offset, clock)


@_vocabulary
def triangle(points=None, cycles=_T["cycles"], phase=_T["phase"], *, amplitude=_T["amplitude"],
             offset=0.0, mode="overwrite", start=0, end=None, wave=None, inplace=False,
             clock=None):
    """A triangle with straight flanks, rising through the offset at phase 0."""
    params = _lib.PeriodicParams(float(cycles), float(phase))
    return _lay("arbMakeWfmTriangle", params, False, points, mode, start, end, wave, inplace,
                amplitude, offset, clock)


@_vocabulary
def dc(points=None, cycles=_DC["cycles"], phase=_DC["phase"], *, amplitude=_DC["amplitude"],
       offset=0.0, mode="overwrite", start=0, end=None, wave=None, inplace=False, clock=None):
    """amplitude * sin(x)/x + offset: with cycles 0 and phase 0 a constant level of exactly
    ``amplitude`` (the offset is not added then)."""
    params = _lib.PeriodicParams(float(cycles), float(phase))
    return _lay("arbMakeWfmDC", params, False, points, mode, start, end, wave, inplace,
                amplitude, offset, clock)


# Square and pulse: positions in whole samples, edge times are 10-90 % times in samples.

_SQ, _PU = _D["square"], _D["pulse"]


@_vocabulary
def square(points=None, cycles=_SQ["cycles"], phase=_SQ["phase"], *, duty=_SQ["duty"],
           rise_time=_SQ["rise_time"], fall_time=_SQ["fall_time"],
           rise_shape=_SQ["rise_shape"], fall_shape=_SQ["fall_shape"],
           amplitude=_SQ["amplitude"], offset=0.0, mode="overwrite", start=0, end=None,
           wave=None, inplace=False, clock=None):
    """A square wave; ``duty`` in percent of the time the edges leave free, edges
    ``"linear"`` or ``"sine"`` shaped."""
    params = _lib.SquareParams(
        float(cycles), float(phase), float(duty), float(rise_time), float(fall_time),
        _choice(rise_shape, _EDGES, "rise_shape"), _choice(fall_shape, _EDGES, "fall_shape"),
    )
    return _lay("arbMakeWfmSquare", params, False, points, mode, start, end, wave, inplace,
                amplitude, offset, clock, "square", cycles=params.cycles)


@_vocabulary
def pulse(points=None, cycles=_PU["cycles"], phase=_PU["phase"], *, width=_PU["width"],
          rise_time=_PU["rise_time"], fall_time=_PU["fall_time"], delay=_PU["delay"],
          polarity=_PU["polarity"], rise_shape=_PU["rise_shape"], fall_shape=_PU["fall_shape"],
          amplitude=_PU["amplitude"], offset=0.0, mode="overwrite", start=0, end=None,
          wave=None, inplace=False, clock=None):
    """A pulse of ``width`` samples (between the 50 % points; default half a period) after
    ``delay`` samples at the base level; ``polarity`` "negative" goes down from the high
    level."""
    if width is None:
        n = _segment_length(points, mode, start, end, wave)
        width = int(n / float(cycles)) / 2 if cycles else 0.0
    params = _lib.PulseParams(
        float(cycles), float(phase), float(width), float(rise_time), float(fall_time),
        int(math.floor(float(delay) + 0.5)), _choice(polarity, _POLARITY, "polarity"),
        _choice(rise_shape, _EDGES, "rise_shape"), _choice(fall_shape, _EDGES, "fall_shape"),
    )
    return _lay("arbMakeWfmPulse", params, False, points, mode, start, end, wave, inplace,
                amplitude, offset, clock, "pulse", cycles=params.cycles)


# Block shapes: one copy in each of trunc(n / cycles) samples.

_SI, _ER, _ED, _LO = _D["sinc"], _D["exp_rise"], _D["exp_decay"], _D["lorentz"]


@_vocabulary
def sinc(points=None, cycles=_SI["cycles"], *, zero_crossings=_SI["zero_crossings"],
         amplitude=_SI["amplitude"], offset=0.0, mode="overwrite", start=0, end=None,
         wave=None, inplace=False, clock=None):
    """sin(x)/x with ``zero_crossings`` zero crossings either side of the main lobe."""
    params = _lib.SincParams(float(cycles), 0.0,
                             _checks.check_whole("zero_crossings", zero_crossings,
                                                 *_RANGES["zero_crossings"]))
    return _lay("arbMakeWfmSinc", params, False, points, mode, start, end, wave, inplace,
                amplitude, offset, clock, "sinc", cycles=params.cycles)


@_vocabulary
def exp_rise(points=None, cycles=_ER["cycles"], *, time_constant=_ER["time_constant"],
             amplitude=_ER["amplitude"], offset=0.0, mode="overwrite", start=0, end=None,
             wave=None, inplace=False, clock=None):
    """(1 - exp(-t / time_constant)) * amplitude + offset, t running 0..1 over a block
    (``time_constant`` in blocks: 1 is the block's length)."""
    params = _lib.ExpParams(float(cycles), 0.0, check_number("time_constant", time_constant))
    return _lay("arbMakeWfmExpRise", params, False, points, mode, start, end, wave, inplace,
                amplitude, offset, clock, "exp-rise", cycles=params.cycles,
                time_constant=params.timeConstant)


@_vocabulary
def exp_decay(points=None, cycles=_ED["cycles"], *, time_constant=_ED["time_constant"],
              amplitude=_ED["amplitude"], offset=0.0, mode="overwrite", start=0, end=None,
              wave=None, inplace=False, clock=None):
    """exp(-t / time_constant) * amplitude + offset, t running 0..1 over a block
    (``time_constant`` in blocks: 1 is the block's length)."""
    params = _lib.ExpParams(float(cycles), 0.0, check_number("time_constant", time_constant))
    return _lay("arbMakeWfmExpDecay", params, False, points, mode, start, end, wave, inplace,
                amplitude, offset, clock, "exp-decay", cycles=params.cycles,
                time_constant=params.timeConstant)


@_vocabulary
def lorentz(points=None, cycles=_LO["cycles"], *, half_width=_LO["half_width"],
            centre=_LO["centre"], amplitude=_LO["amplitude"], offset=0.0, mode="overwrite",
            start=0, end=None, wave=None, inplace=False, clock=None):
    """A Lorentz peak of ``half_width`` seconds (half width at half maximum; default a tenth
    of a block's duration) in each block. ``centre`` (seconds) defaults to one block's
    duration, which puts the peak mid-block."""
    if centre is None or half_width is None:
        layout_clock = _clock_of(wave, clock)
        n = _segment_length(points, mode, start, end, wave)
        block = int(n / float(cycles)) if cycles else 0
        if centre is None:
            centre = block / layout_clock
        if half_width is None:
            half_width = block / 10.0 / layout_clock
    params = _lib.LorentzParams(float(cycles), 0.0, float(centre), float(half_width))
    return _lay("arbMakeWfmLorentz", params, True, points, mode, start, end, wave, inplace,
                amplitude, offset, clock, "lorentz", cycles=params.cycles)


_MT, _SW, _NO = _D["multitone"], _D["sweep"], _D["noise"]


@_vocabulary
def multitone(points=None, start_frequency=_MT["start_frequency"],
              stop_frequency=_MT["stop_frequency"], step_frequency=_MT["step_frequency"], *,
              amplitude=_MT["amplitude"], offset=0.0, mode="overwrite", start=0, end=None,
              wave=None, inplace=False, clock=None):
    """The normalised sum of the tones start, start + step, ... up to stop (Hz), each with
    phase 0 at array index 0."""
    start_f = check_number("start_frequency", start_frequency)
    stop_f = check_number("stop_frequency", stop_frequency)
    step_f = check_number("step_frequency", step_frequency)
    params = _lib.ToneParams(start_f, stop_f, step_f)
    return _lay("arbMakeWfmMultiTone", params, True, points, mode, start, end, wave, inplace,
                amplitude, offset, clock, "multitone", start_frequency=start_f,
                stop_frequency=stop_f, step_frequency=step_f)


@_vocabulary
def sweep(points=None, start_frequency=_SW["start_frequency"],
          stop_frequency=_SW["stop_frequency"], sweep_time=_SW["sweep_time"], *,
          amplitude=_SW["amplitude"], offset=0.0, mode="overwrite", start=0, end=None,
          wave=None, inplace=False, clock=None):
    """A linear sweep from start to stop (Hz). It always runs from array index 0: over
    ``sweep_time`` seconds, or over the whole waveform when ``sweep_time`` is omitted;
    ``start`` and ``end`` only place the gap in insert mode."""
    start_f = check_number("start_frequency", start_frequency)
    stop_f = check_number("stop_frequency", stop_frequency)
    if sweep_time is None:
        params = _lib.SweepParams(start_f, stop_f, 0.0)
        export = "arbMakeWfmSweep_T"
    else:
        params = _lib.SweepParams(start_f, stop_f, check_number("sweep_time", sweep_time))
        export = "arbMakeWfmSweep"
    return _lay(export, params, True, points, mode, start, end, wave, inplace, amplitude,
                offset, clock, "sweep", start_frequency=start_f, stop_frequency=stop_f,
                sweep_time=None if sweep_time is None else params.sweepTime)


@_vocabulary
def noise(points=None, type=_NO["type"], *, seed=_NO["seed"], amplitude=_NO["amplitude"],
          offset=0.0, mode="overwrite", start=0, end=None, wave=None, inplace=False,
          clock=None):
    """White (mean of nine uniform values) or pink noise (``type``; ``kind`` is its older
    name), seeded with ``seed`` for a reproducible sequence. Without one, every call draws a
    fresh seed from the operating system's random source (the library's own, the calendar time
    in seconds, repeats within a second and across threads) and logs it at INFO level on the
    "wavekit" logger, so a call can be repeated."""
    params = _lib.NoiseParams(0.0, _choice(type, _NOISE, "type"))
    if seed is None:
        seed = int.from_bytes(os.urandom(4), "little")
        _log.info("noise seed %d (repeat with seed=%d)", seed, seed)
    else:
        seed = _checks.check_whole("seed", seed, *_RANGES["seed"])
    # The seed setting belongs to the calling thread, which is the thread of this call.
    _lib.shapegen.arbSetNoiseSeed(1, int(seed) & 0xFFFFFFFF)
    try:
        return _lay("arbMakeWfmNoise", params, False, points, mode, start, end, wave,
                    inplace, amplitude, offset, clock)
    finally:
        _lib.shapegen.arbSetNoiseSeed(0, 0)


def _clock_of(wave, clock):
    if clock is not None:
        return float(clock)
    return wave.clock if isinstance(wave, Waveform) else DEFAULT_CLOCK


def _segment_length(points, mode, start, end, wave):
    if end is not None:
        return int(end) - int(start) + 1
    if mode == "insert" or wave is None:
        return int(points) - (0 if mode == "insert" else int(start))
    return len(wave) - int(start)


def _warn_pairing(wave, total, operand, start, end):
    """Two waveforms of different lengths or clocks are easily combined by mistake: says what
    was paired with what, in wavetool's words."""
    nb, used = len(operand), end - start + 1
    if nb != total:
        what = (f"the operand holds {nb} points, the waveform {total}: its points 0..{used - 1} "
                f"pair with {start}..{end}")
        if start > 0 or end < total - 1:
            what += "; the other samples are left as they are"
        if nb > used:
            what += f"; its last {nb - used} points are not used"
        warn(what, PairingWarning)
    clock = wave.clock if isinstance(wave, Waveform) else DEFAULT_CLOCK
    if operand.clock != clock:
        warn(f"the operand has the clock {_hz(operand.clock)}, the waveform "
             f"{_hz(clock)}: the samples are paired by index and the result keeps "
             f"{_hz(clock)}", PairingWarning)


@accepts_threads(_lib.shapegen)
def calc(op, wave, operand, start=0, end=None, *, inplace=False):
    """Combines the range ``start..end`` (inclusive, default all) of ``wave`` with a number or
    with a second array, sample by sample: ``op`` is "add", "subtract", "multiply" or
    "divide" (or + - * /). An array operand holds either one value per sample of the range or
    one per sample of the whole waveform. A :class:`Waveform` operand pairs as wavetool's
    ``--with FILE2``: its point 0 with ``start``, and without ``end`` the range goes as far as
    it reaches; another length or clock than ``wave``'s gives a :class:`PairingWarning` that says
    what was paired.

    Returns a new waveform (a Waveform for a Waveform, else an array), or ``wave`` itself
    changed with ``inplace=True``. Dividing by the number 0 raises
    :class:`CalcZeroDivisionError` (as wavetool refuses it); NaN and infinite numbers are refused; zero elements of an array divisor are replaced by their
    nearest non-zero neighbour, with a :class:`ZeroDivisorWarning`.
    """
    code = _choice(op, _OPS, "op")
    if code not in (0, 1, 2, 3):
        raise ValueError(f"unknown operation {op!r}")
    is_wave = isinstance(wave, Waveform)
    end_given = end is not None
    base = wave.samples if is_wave else as_samples(wave)
    total = base.shape[0]
    if total > _INT32_MAX:
        raise ValueError("the waveform is too long for shapegen")
    start = check_index("start", start, 0, total - 1)
    end = check_index("end", total - 1 if end is None else end, start, total - 1)
    if inplace:
        if base.dtype != np.float64 or not base.flags.c_contiguous or not base.flags.writeable:
            raise ValueError("inplace needs a writable contiguous float64 sample array")
        if not is_wave and base is not wave:
            raise ValueError("inplace needs a float64 ndarray, not a converted copy")
        target = base
    else:
        target = base.copy()

    if isinstance(operand, numbers.Real) and not isinstance(operand, np.ndarray):
        scalar = check_number("operand", operand)
        _checks.check_calc_scalar(code, scalar)
        _lib.shapegen.arbCalcScalar(code, target, scalar, start, end)
    else:
        # A Waveform operand takes part with its samples.
        divisor = as_samples(operand.samples if isinstance(operand, Waveform) else operand)
        count = end - start + 1
        if isinstance(operand, Waveform):
            # A second waveform pairs as wavetool's --with FILE2 does: its point 0 with start,
            # and without an end the range goes as far as it reaches.
            if end_given and divisor.shape[0] < count:
                raise ValueError(f"operand holds {divisor.shape[0]} points, the range "
                                 f"{start}..{end} needs {count}")
            end = min(end, start + divisor.shape[0] - 1)
            count = end - start + 1
            _warn_pairing(wave, total, operand, start, end)
            divisor = divisor[:count]
        if divisor.shape[0] == count:
            run = divisor
        elif divisor.shape[0] == total:
            run = divisor[start:end + 1]  # a view: still contiguous
        else:
            raise ValueError(
                f"operand has {divisor.shape[0]} values; the range needs {count} "
                f"(or {total}, one per sample of the waveform)"
            )
        # The library reads b while it writes a: only exact aliasing is safe.
        target_run = target[start:end + 1]
        if np.shares_memory(run, target) and not (
            run.ctypes.data == target_run.ctypes.data and run.shape == target_run.shape
        ):
            run = run.copy()
        result = _lib.shapegen.arbCalcWfm(code, target, run, 0.0, start, end)
        if result == 1:
            warn(
                "zero divisors were replaced by their nearest non-zero neighbours",
                ZeroDivisorWarning)
    if is_wave:
        if inplace:
            return wave
        return Waveform(target, wave.marker1, wave.marker2, wave.clock, wave.format)
    return target
