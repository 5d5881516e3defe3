"""Samples from and for audio and numeric tools, through the waveops library (wavetool reads
and writes the same): WAV, FLAC and AIFF (one channel; where the library was built with its
sound file support), raw little-endian samples, a column of a text table, and numpy's .npy.

Import maps full scale to +-1 (a b-bit integer code c reads as c / 2^(b-1)) and takes the
file's sample rate as the clock; files without one get ``clock`` (100 MHz by default). Export
keeps no markers (a :class:`MarkerWarning` says how many set ones are dropped) and clips values
beyond +-1 before an integer encoding (a :class:`ClipWarning`; ``clip=False`` lets the library
limit them to the codes).
"""

from __future__ import annotations

import ctypes
import os
import warnings

import numpy as np

from . import _checks, _lib
from .errors import MarkerWarning
from .resample import check, choice_code, wave_struct
from .waveform import DEFAULT_CLOCK, Waveform, as_samples

RAW_ENCODINGS = ("f32", "f64", "i16")
SOUND_ENCODINGS = ("pcm16", "pcm24", "pcm32", "float", "double")
_CONTAINERS = {".wav": 1, ".flac": 2, ".aif": 3, ".aiff": 3}
_CONTAINER_NAMES = {1: "wav", 2: "flac", 3: "aiff"}
_SIZES = {"f32": 4, "f64": 8, "i16": 2}


def _read_bytes(path) -> bytes:
    path = _lib.fs_path(path)
    _checks.open_check(path)
    with open(path, "rb") as f:
        return f.read()


def _write_bytes(path, data: bytes):
    target = _checks.SaveTarget(_lib.fs_path(path))
    try:
        with open(target.temp, "wb") as f:
            f.write(data)
        target.commit()
    finally:
        target.cleanup()


def _drop_markers(waveform, path, fmt):
    m1, m2 = int(np.count_nonzero(waveform.marker1)), int(np.count_nonzero(waveform.marker2))
    if m1 + m2:
        warnings.warn(f"{path}: the {fmt} format keeps no markers: {m1} set marker 1 and {m2} "
                      "set marker 2 samples are dropped", MarkerWarning, stacklevel=3)


def _as_wave(waveform):
    return waveform if isinstance(waveform, Waveform) else Waveform(waveform)


def load_raw(path, raw, *, clock=DEFAULT_CLOCK) -> Waveform:
    """Raw little-endian samples: ``raw`` f32, f64 or i16 (full scale 32768)."""
    enc = choice_code("raw", raw, "raw")
    data = _read_bytes(path)
    n = ctypes.c_int64()
    check(_lib.waveops.wopRawLength(len(data), enc, ctypes.byref(n)))
    out = np.empty(n.value, dtype=np.float64)
    w = wave_struct(out, None, None, clock, count=0)
    check(_lib.waveops.wopRawDecode(data, len(data), enc, ctypes.byref(w)))
    return Waveform(out, clock=clock, format="raw")


def save_raw(path, waveform, raw, *, clip=True) -> None:
    """Raw little-endian samples without markers or clock (``raw`` f32, f64 or i16)."""
    enc = choice_code("raw", raw, "raw")
    waveform = _as_wave(waveform)
    path = _lib.fs_path(path)
    samples = _checks.check_save(as_samples(waveform.samples), waveform.marker1,
                                 waveform.marker2, float(waveform.clock), "raw", path, clip,
                                 raw)[0]
    buf = ctypes.create_string_buffer(samples.shape[0] * _SIZES[raw])
    w = wave_struct(samples, None, None, waveform.clock)
    check(_lib.waveops.wopRawEncode(ctypes.byref(w), enc, buf, len(buf), None))
    _write_bytes(path, buf.raw)


_SEPARATORS = {None: 0, ",": ord(","), ";": ord(";"), "\t": ord("\t"), " ": ord(" ")}


def load_column(path, column, *, separator=None, clock=DEFAULT_CLOCK) -> Waveform:
    """Column ``column`` (from 1) of a plain text table. The separator (``","``, ``";"``,
    ``"\\t"`` or ``" "`` for runs of spaces) is found when not given; leading lines whose field
    is not a number are skipped as a header."""
    if separator not in _SEPARATORS:
        raise ValueError(f"separator must be one of ',', ';', tab, ' ' or None, not {separator!r}")
    if isinstance(column, bool) or int(column) != column or column < 1:
        raise ValueError(f"column counts from 1, not {column!r}")
    data = _read_bytes(path)
    info = _lib.WopColumnInfo()
    check(_lib.waveops.wopColumnScan(data, len(data), int(column), _SEPARATORS[separator],
                                     ctypes.byref(info)))
    out = np.empty(info.rows, dtype=np.float64)
    w = wave_struct(out, None, None, clock, count=0)
    check(_lib.waveops.wopColumnRead(data, len(data), int(column), ctypes.byref(info),
                                     ctypes.byref(w)))
    return Waveform(out, clock=clock, format="column")


def sound_available() -> bool:
    """Whether this build of the library reads and writes WAV, FLAC and AIFF."""
    info = _lib.WopSoundInfo()
    return _lib.waveops.wopSoundInfo(b"", ctypes.byref(info)) != -7


def load_sound(path, *, channel=1) -> Waveform:
    """One channel (from 1) of a WAV, FLAC or AIFF file, its sample rate as the clock."""
    path = _lib.fs_path(path)
    cpath = _lib.encode_path(path)
    _checks.open_check(path)
    info = _lib.WopSoundInfo()
    check(_lib.waveops.wopSoundInfo(cpath, ctypes.byref(info)))
    if isinstance(channel, bool) or int(channel) != channel or not 1 <= channel <= info.channels:
        raise ValueError(f"channel must be 1..{info.channels} for {path}, not {channel!r}")
    out = np.empty(info.frames, dtype=np.float64)
    w = wave_struct(out, None, None, 0.0, count=0)
    check(_lib.waveops.wopSoundLoad(cpath, int(channel) - 1, ctypes.byref(w)))
    return Waveform(out, clock=w.clock, format=_CONTAINER_NAMES.get(info.container, "wav"))


def save_sound(path, waveform, *, encoding="pcm16", clip=True) -> None:
    """A one-channel WAV, FLAC or AIFF file, the container from the extension (.wav, .flac,
    .aif, .aiff). ``encoding``: pcm16, pcm24, pcm32, float or double (FLAC: pcm16, pcm24).
    The clock becomes the sample rate, rounded to a whole number with a warning."""
    path = _lib.fs_path(path)
    ext = os.path.splitext(path)[1].lower()
    if ext not in _CONTAINERS:
        raise ValueError(f"{path}: the extension names no sound container (.wav .flac .aif .aiff)")
    container = _CONTAINERS[ext]
    enc = choice_code("encoding", encoding, "encoding")
    if container == 2 and encoding not in ("pcm16", "pcm24"):
        raise ValueError("FLAC stores pcm16 or pcm24 only")
    waveform = _as_wave(waveform)
    samples, rate = _checks.check_save(as_samples(waveform.samples), waveform.marker1,
                                       waveform.marker2, float(waveform.clock),
                                       _CONTAINER_NAMES[container], path, clip, encoding)
    target = _checks.SaveTarget(path)
    try:
        w = wave_struct(samples, None, None, rate)
        check(_lib.waveops.wopSoundSave(_lib.encode_path(target.temp), ctypes.byref(w),
                                        container, enc, None))
        target.commit()
    finally:
        target.cleanup()


def load_npy(path, *, clock=DEFAULT_CLOCK) -> Waveform:
    """A one-dimensional numpy array of real numbers saved with numpy.save."""
    samples = np.load(_lib.fs_path(path), allow_pickle=False)
    if samples.ndim != 1 or not np.issubdtype(samples.dtype, np.number) or \
            np.issubdtype(samples.dtype, np.complexfloating):
        raise ValueError(f"{path}: not a one-dimensional array of real numbers "
                         f"({samples.dtype}, shape {samples.shape})")
    return Waveform(samples.astype(np.float64), clock=clock, format="npy")


def save_npy(path, waveform) -> None:
    """The samples as a float64 .npy file (numpy.save); markers and clock are not kept."""
    waveform = _as_wave(waveform)
    path = _lib.fs_path(path)
    _drop_markers(waveform, path, "npy")
    target = _checks.SaveTarget(path)
    try:
        with open(target.temp, "wb") as f:
            np.save(f, as_samples(waveform.samples), allow_pickle=False)
        target.commit()
    finally:
        target.cleanup()
