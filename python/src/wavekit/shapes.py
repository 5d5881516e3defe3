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
"""

from __future__ import annotations

import ctypes
import numbers
import warnings

import numpy as np

from . import _lib
from ._threads import accepts_threads
from .errors import CalcZeroDivisionError, ShapeError, ZeroDivisorWarning
from .waveform import DEFAULT_CLOCK, Waveform, as_samples

__all__ = [
    "sine", "triangle", "dc", "square", "pulse", "sinc", "exp_rise", "exp_decay", "lorentz",
    "multitone", "sweep", "noise", "calc",
]

_MODES = {"overwrite": 0, "add": 2, "insert": 3}
_EDGES = {"linear": 0, "sine": 1}
_POLARITY = {"positive": 0, "negative": 1}
_NOISE = {"white": 0, "pink": 1}
_OPS = {
    "add": 0, "+": 0,
    "subtract": 1, "sub": 1, "-": 1,
    "multiply": 2, "mul": 2, "*": 2,
    "divide": 3, "div": 3, "/": 3,
}
_INT32_MAX = 0x7FFFFFFF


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
            self.clock = wave.clock if clock is None else float(clock)
        elif wave is not None:
            base, m1, m2 = as_samples(wave), None, None
            if inplace and base is not wave:
                raise ValueError("inplace needs a contiguous float64 ndarray, not a copy of one")
            self.clock = DEFAULT_CLOCK if clock is None else float(clock)
        else:
            base = m1 = m2 = None
            self.clock = DEFAULT_CLOCK if clock is None else float(clock)
        if base is None and points is None:
            raise TypeError("give points or an existing wave")
        if points is not None and (int(points) != points or points < 0):
            raise ValueError("points must be a whole number of 0 or more")
        start = int(start)

        if code == 3:
            length = 0 if base is None else base.shape[0]
            if end is None:
                if points is None:
                    raise TypeError("insert mode needs end or points (the samples inserted)")
                end = start + int(points) - 1
            end = int(end)
            if not 0 <= start <= length:
                raise IndexError(f"insert position {start} outside 0..{length}")
            count = end - start + 1
            if count < 1:
                raise IndexError("the inserted segment is empty")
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
            if not 0 <= start <= end < total:
                raise IndexError(f"segment {start}..{end} outside the waveform 0..{total - 1}")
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
            code, float(amplitude), float(offset), start, end, total
        )

    @property
    def count(self):
        return self.end - self.start + 1

    def result(self):
        return Waveform(self.samples, self.marker1, self.marker2, self.clock)


def _lay(export, params, timed, points, mode, start, end, wave, inplace, amplitude, offset,
         clock):
    layout = _Layout(points, mode, start, end, wave, inplace, amplitude, offset, clock)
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


def sine(points=None, cycles=1.0, phase=0.0, *, amplitude=2.0, offset=0.0, mode="overwrite",
         start=0, end=None, wave=None, inplace=False, clock=None):
    """amplitude/2 * sin(phase + 2 pi cycles i / n) + offset over the n samples of the
    segment."""
    params = _lib.PeriodicParams(float(cycles), float(phase))
    return _lay("arbMakeWfmSine", params, False, points, mode, start, end, wave, inplace,
                amplitude, offset, clock)


def triangle(points=None, cycles=1.0, phase=0.0, *, amplitude=2.0, offset=0.0,
             mode="overwrite", start=0, end=None, wave=None, inplace=False, clock=None):
    """A triangle with straight flanks, rising through the offset at phase 0."""
    params = _lib.PeriodicParams(float(cycles), float(phase))
    return _lay("arbMakeWfmTriangle", params, False, points, mode, start, end, wave, inplace,
                amplitude, offset, clock)


def dc(points=None, cycles=0.0, phase=0.0, *, amplitude=1.0, offset=0.0, mode="overwrite",
       start=0, end=None, wave=None, inplace=False, clock=None):
    """amplitude * sin(x)/x + offset: with cycles 0 and phase 0 a constant level of exactly
    ``amplitude`` (the offset is not added then)."""
    params = _lib.PeriodicParams(float(cycles), float(phase))
    return _lay("arbMakeWfmDC", params, False, points, mode, start, end, wave, inplace,
                amplitude, offset, clock)


# Square and pulse: positions in whole samples, edge times are 10-90 % times in samples.


def square(points=None, cycles=1.0, phase=0.0, *, duty=50.0, rise_time=0.0, fall_time=0.0,
           rise_shape="linear", fall_shape="linear", amplitude=2.0, offset=0.0,
           mode="overwrite", start=0, end=None, wave=None, inplace=False, clock=None):
    """A square wave; ``duty`` in percent of the time the edges leave free, edges
    ``"linear"`` or ``"sine"`` shaped."""
    params = _lib.SquareParams(
        float(cycles), float(phase), float(duty), float(rise_time), float(fall_time),
        _choice(rise_shape, _EDGES, "rise_shape"), _choice(fall_shape, _EDGES, "fall_shape"),
    )
    return _lay("arbMakeWfmSquare", params, False, points, mode, start, end, wave, inplace,
                amplitude, offset, clock)


def pulse(points=None, cycles=1.0, phase=0.0, *, width, rise_time=0.0, fall_time=0.0,
          delay=0, polarity="positive", rise_shape="linear", fall_shape="linear",
          amplitude=2.0, offset=0.0, mode="overwrite", start=0, end=None, wave=None,
          inplace=False, clock=None):
    """A pulse of ``width`` samples (between the 50 % points) after ``delay`` samples at the
    base level; ``polarity`` "negative" goes down from the high level."""
    params = _lib.PulseParams(
        float(cycles), float(phase), float(width), float(rise_time), float(fall_time),
        int(delay), _choice(polarity, _POLARITY, "polarity"),
        _choice(rise_shape, _EDGES, "rise_shape"), _choice(fall_shape, _EDGES, "fall_shape"),
    )
    return _lay("arbMakeWfmPulse", params, False, points, mode, start, end, wave, inplace,
                amplitude, offset, clock)


# Block shapes: one copy in each of trunc(n / cycles) samples.


def sinc(points=None, cycles=1.0, *, zero_crossings=4, amplitude=2.0, offset=0.0,
         mode="overwrite", start=0, end=None, wave=None, inplace=False, clock=None):
    """sin(x)/x with ``zero_crossings`` zero crossings either side of the main lobe."""
    params = _lib.SincParams(float(cycles), 0.0, int(zero_crossings))
    return _lay("arbMakeWfmSinc", params, False, points, mode, start, end, wave, inplace,
                amplitude, offset, clock)


def exp_rise(points=None, cycles=1.0, *, time_constant=0.2, amplitude=1.0, offset=0.0,
             mode="overwrite", start=0, end=None, wave=None, inplace=False, clock=None):
    """(1 - exp(-t / time_constant)) * amplitude + offset, t running 0..1 over a block."""
    params = _lib.ExpParams(float(cycles), 0.0, float(time_constant))
    return _lay("arbMakeWfmExpRise", params, False, points, mode, start, end, wave, inplace,
                amplitude, offset, clock)


def exp_decay(points=None, cycles=1.0, *, time_constant=0.2, amplitude=1.0, offset=0.0,
              mode="overwrite", start=0, end=None, wave=None, inplace=False, clock=None):
    """exp(-t / time_constant) * amplitude + offset, t running 0..1 over a block."""
    params = _lib.ExpParams(float(cycles), 0.0, float(time_constant))
    return _lay("arbMakeWfmExpDecay", params, False, points, mode, start, end, wave, inplace,
                amplitude, offset, clock)


def lorentz(points=None, cycles=1.0, *, half_width, centre=None, amplitude=2.0, offset=0.0,
            mode="overwrite", start=0, end=None, wave=None, inplace=False, clock=None):
    """A Lorentz peak of ``half_width`` seconds (half width at half maximum) in each block.
    ``centre`` (seconds) defaults to one block time, which puts the peak mid-block."""
    if centre is None:
        layout_clock = _clock_of(wave, clock)
        n = _segment_length(points, mode, start, end, wave)
        centre = int(n / float(cycles)) / layout_clock if cycles else 0.0
    params = _lib.LorentzParams(float(cycles), 0.0, float(centre), float(half_width))
    return _lay("arbMakeWfmLorentz", params, True, points, mode, start, end, wave, inplace,
                amplitude, offset, clock)


def multitone(points=None, start_frequency=1.0e6, stop_frequency=None, step_frequency=None, *,
              amplitude=2.0, offset=0.0, mode="overwrite", start=0, end=None, wave=None,
              inplace=False, clock=None):
    """The normalised sum of the tones start, start + step, ... up to stop (Hz), each with
    phase 0 at array index 0. One tone when stop and step are omitted."""
    if stop_frequency is None:
        stop_frequency = start_frequency
    if step_frequency is None:
        step_frequency = 1.0
    params = _lib.ToneParams(float(start_frequency), float(stop_frequency),
                             float(step_frequency))
    return _lay("arbMakeWfmMultiTone", params, True, points, mode, start, end, wave, inplace,
                amplitude, offset, clock)


def sweep(points=None, start_frequency=1.0e3, stop_frequency=1.0e6, sweep_time=None, *,
          amplitude=2.0, offset=0.0, mode="overwrite", start=0, end=None, wave=None,
          inplace=False, clock=None):
    """A linear sweep from start to stop (Hz). It always runs from array index 0: over
    ``sweep_time`` seconds, or over the whole waveform when ``sweep_time`` is omitted;
    ``start`` and ``end`` only place the gap in insert mode."""
    if sweep_time is None:
        params = _lib.SweepParams(float(start_frequency), float(stop_frequency), 0.0)
        export = "arbMakeWfmSweep_T"
    else:
        params = _lib.SweepParams(float(start_frequency), float(stop_frequency),
                                  float(sweep_time))
        export = "arbMakeWfmSweep"
    return _lay(export, params, True, points, mode, start, end, wave, inplace, amplitude,
                offset, clock)


def noise(points=None, kind="white", *, seed=None, amplitude=2.0, offset=0.0,
          mode="overwrite", start=0, end=None, wave=None, inplace=False, clock=None):
    """White (mean of nine uniform values) or pink noise. The generator is seeded from the
    calendar time in seconds, or with ``seed`` for a reproducible sequence."""
    params = _lib.NoiseParams(0.0, _choice(kind, _NOISE, "kind"))
    if seed is None:
        return _lay("arbMakeWfmNoise", params, False, points, mode, start, end, wave,
                    inplace, amplitude, offset, clock)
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


@accepts_threads(_lib.shapegen)
def calc(op, wave, operand, start=0, end=None, *, inplace=False):
    """Combines the range ``start..end`` (inclusive, default all) of ``wave`` with a number or
    with a second array, sample by sample: ``op`` is "add", "subtract", "multiply" or
    "divide" (or + - * /). An array operand holds either one value per sample of the range or
    one per sample of the whole waveform.

    Returns a new waveform (a Waveform for a Waveform, else an array), or ``wave`` itself
    changed with ``inplace=True``. Dividing by the number 0 raises
    :class:`CalcZeroDivisionError`; zero elements of an array divisor are replaced by their
    nearest non-zero neighbour, with a :class:`ZeroDivisorWarning`.
    """
    code = _choice(op, _OPS, "op")
    if code not in (0, 1, 2, 3):
        raise ValueError(f"unknown operation {op!r}")
    is_wave = isinstance(wave, Waveform)
    base = wave.samples if is_wave else as_samples(wave)
    total = base.shape[0]
    if total > _INT32_MAX:
        raise ValueError("the waveform is too long for shapegen")
    start = int(start)
    end = total - 1 if end is None else int(end)
    if not 0 <= start <= end < total:
        raise IndexError(f"range {start}..{end} outside the waveform 0..{total - 1}")
    if inplace:
        if base.dtype != np.float64 or not base.flags.c_contiguous or not base.flags.writeable:
            raise ValueError("inplace needs a writable contiguous float64 sample array")
        if not is_wave and base is not wave:
            raise ValueError("inplace needs a float64 ndarray, not a converted copy")
        target = base
    else:
        target = base.copy()

    if isinstance(operand, numbers.Real) and not isinstance(operand, np.ndarray):
        result = _lib.shapegen.arbCalcScalar(code, target, float(operand), start, end)
        if result == 1:
            raise CalcZeroDivisionError(1, "the range is left unchanged")
    else:
        divisor = as_samples(operand)
        count = end - start + 1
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
            warnings.warn(
                "zero divisors were replaced by their nearest non-zero neighbours",
                ZeroDivisorWarning,
                stacklevel=2,
            )
    if is_wave:
        if inplace:
            return wave
        return Waveform(target, wave.marker1, wave.marker2, wave.clock, wave.format)
    return target
