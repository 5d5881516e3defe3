"""The waveform record: samples, two marker arrays and a sample clock."""

from __future__ import annotations

import numpy as np

DEFAULT_CLOCK = 1.0e8


def as_samples(values) -> np.ndarray:
    """Samples as a 1-D contiguous float64 array: the caller's array itself when it already is
    one, otherwise converted once."""
    samples = np.ascontiguousarray(values, dtype=np.float64)
    if samples.ndim != 1:
        raise ValueError(f"samples must be one-dimensional, not of shape {samples.shape}")
    return samples


def _as_markers(values, length: int, name: str) -> np.ndarray:
    if values is None:
        return np.zeros(length, dtype=np.uint8)
    markers = np.asarray(values)
    if markers.ndim != 1 or markers.shape[0] != length:
        raise ValueError(f"{name} must be one-dimensional with {length} elements")
    if markers.dtype != np.bool_ and not np.issubdtype(markers.dtype, np.integer):
        markers = (markers != 0).astype(np.uint8)
    return markers


class Waveform:
    """A waveform as the libraries see it.

    ``samples`` is a float64 array (nominally -1..+1 for generator formats, physical units for
    oscilloscope imports), ``marker1`` and ``marker2`` hold one marker per sample (loads give
    uint8 arrays of 0 and 1; any integer or bool array is accepted, nonzero meaning set),
    ``clock`` is in samples per second and ``format`` names the file format it came from.
    Arrays passed in are kept as they are when they already have a suitable type: no copy.
    """

    __slots__ = ("samples", "marker1", "marker2", "clock", "format")

    def __init__(self, samples, marker1=None, marker2=None, clock=DEFAULT_CLOCK, format=None):
        self.samples = as_samples(samples)
        n = self.samples.shape[0]
        self.marker1 = _as_markers(marker1, n, "marker1")
        self.marker2 = _as_markers(marker2, n, "marker2")
        self.clock = float(clock)
        self.format = format

    def __len__(self) -> int:
        return self.samples.shape[0]

    def copy(self) -> "Waveform":
        return Waveform(
            self.samples.copy(), self.marker1.copy(), self.marker2.copy(), self.clock, self.format
        )

    def __repr__(self) -> str:
        return (
            f"Waveform({len(self)} points, clock={self.clock:g}, format={self.format!r}, "
            f"markers={int(np.count_nonzero(self.marker1))}/"
            f"{int(np.count_nonzero(self.marker2))} set)"
        )

    def __eq__(self, other) -> bool:
        if not isinstance(other, Waveform):
            return NotImplemented
        return (
            self.clock == other.clock
            and np.array_equal(self.samples, other.samples)
            and np.array_equal(self.marker1 != 0, other.marker1 != 0)
            and np.array_equal(self.marker2 != 0, other.marker2 != 0)
        )

    __hash__ = None
