"""Waveform files through wavio: detect, load, save."""

from __future__ import annotations

import ctypes
import os
from typing import NamedTuple

import numpy as np

from . import _checks, _lib
from ._threads import accepts_threads
from .errors import WavioError, warn, wavio_os_error
from .waveform import DEFAULT_CLOCK, Waveform, as_samples

# Load type codes by format name, as wavio's format table names them.
LOAD_TYPES = {
    "text": 0,
    "int": 1,
    "magic1000": 2,
    "magic2000": 3,
    "magic2003": 5,
    "legacy": 6,
    "scope-wfm": 7,
    "fg": 9,
    "scope-pre": 10,
}
_TYPE_NAMES = {code: name for name, code in LOAD_TYPES.items()}

# What arbCheckFileFormat reports, by name.
_KIND_NAMES = {
    0: "text",
    1: "magic1000",
    2: "magic2000",
    3: "magic2003",
    6: "legacy",
    7: "scope-wfm",
    8: "text-data",
    9: "fg",
    10: "scope-pre",
}

# Formats saved through arbSaveWfmData, by save type; fg and legacy have their own exports.
_SAVE_TYPES = {"text": 0, "int": 1, "magic1000": 2, "magic2000": 3, "magic2003": 5}
WRITABLE_FORMATS = ("text", "int", "magic1000", "magic2000", "magic2003", "fg", "legacy")
READABLE_FORMATS = tuple(LOAD_TYPES) + ("csv",)

# Header lines the size query does not count: a first line "#CLOCK..." (kind 0) or "Data..."
# (kind 8) opens a two-line header.
_HEADER_KINDS = (0, 8)

_CSV_LAYOUTS = (1, 2, 3, 5)
_INT16 = (-32768, 32767)
# The header lines a text load skips at most, as the tool's --skip-lines.
_MAX_SKIP_LINES = 1_000_000


class FileFormat(NamedTuple):
    """What detection found: ``name`` of the format (None when nothing was recognised),
    wavio's detection ``kind``, the ``load_type`` chosen by content and the point count
    (``points``, -1 when it cannot be determined)."""

    name: str | None
    kind: int
    load_type: int
    points: int


def _check(code, path, meaning=None, detail=None):
    if code != 0:
        raise WavioError(code, meaning, path, detail)


def _detect_locked(cpath, path) -> FileFormat:
    kind = ctypes.c_int32(-1)
    _check(_lib.wavio.arbCheckFileFormat(cpath, ctypes.byref(kind)), path)
    load_type = ctypes.c_int32(-1)
    count = ctypes.c_int32(-1)
    code = _lib.wavio.arbLoadWfmDataSize(ctypes.byref(load_type), cpath, ctypes.byref(count))
    if code == -1:
        _check(code, path, "the byte-count header of the MAGIC file is broken")
    _check(code, path)
    name = _KIND_NAMES.get(kind.value) or _TYPE_NAMES.get(load_type.value)
    return FileFormat(name, kind.value, load_type.value, count.value)


def detect(path) -> FileFormat:
    """Detects the format of a file by its content and counts its points.

    A text file without a "#CLOCK" or "Data" header is reported as "text" with load type 0,
    whatever it holds; CSV files are not told apart from other text (load them with
    ``format="csv"``).
    """
    path = _lib.fs_path(path)
    _lib.encode_path(path)
    _checks.open_check(path)
    with _checks.InputCopy(path) as src, _lib.wavio.lock:
        return _detect_locked(_lib.encode_path(src), path)


def _text_clock(path):
    """The clock of a "#CLOCK=" header line. wavio's text loaders always report 1.0e8 and do not
    read the header back; reading it here keeps the clock through a save and load."""
    try:
        with open(path, "rb") as f:
            line = f.readline(256)
    except OSError:
        return None
    if not line.startswith(b"#CLOCK="):
        return None
    try:
        clock = float(line[7:].strip().decode("ascii"))
    except (UnicodeDecodeError, ValueError):
        return None
    return clock if np.isfinite(clock) and clock > 0 else None


def _int16(value, name):
    # The CSV exports use only the low 16 bits of these options: 0..32767, as the tool takes them.
    return _checks.check_whole(name, value, 0, _INT16[1])


def _load_csv(cpath, src, layout, marker_columns, skip_lines, first_column, path):
    """The CSV import of the file src, named path in messages."""
    marker_columns = 1 if marker_columns else 0
    given_skip = skip_lines
    skip_lines = _int16(skip_lines or 0, "skip_lines")
    first_column = _int16(first_column or 0, "first_column")
    # Without a layout: a column of values (1) first, then time and value pairs (2), which
    # also derives the clock from the time column; the oscilloscope export has the second.
    plan = _checks.open_plan(src, False, True, layout if layout in _CSV_LAYOUTS else None)
    if plan.route == _checks._ROUTE_CSV:
        layouts = tuple(plan.layouts[:plan.layoutCount])
        check_lines = bool(plan.checkLines)
    else:
        layouts, check_lines = (1, 2), True
    if layout is not None:
        layouts = (layout,)
    if check_lines:
        skip_lines = _checks.csv_skip_lines(
            src, None if given_skip is None else skip_lines, first_column, path)
    for candidate in layouts:
        if candidate not in _CSV_LAYOUTS:
            raise ValueError(f"CSV layout must be one of {_CSV_LAYOUTS}, not {candidate!r}")
    info = _lib.WfmInfo(-1, DEFAULT_CLOCK, 0)
    with _lib.wavio.lock:
        for candidate in layouts:
            c_layout = ctypes.c_int32(candidate)
            info.pointCount, info.clock = -1, DEFAULT_CLOCK
            code = _lib.wavio.arbLoadCSVDataSize(
                ctypes.byref(c_layout), cpath, ctypes.byref(info),
                marker_columns, skip_lines, first_column,
            )
            if code != 11 or candidate == layouts[-1]:
                break
        tried = " or ".join(str(c) for c in layouts)
        _check(code, path, detail=f"CSV layout {tried}")
        if info.pointCount < 0:
            raise _checks.csv_skip_past_end(path)
        count = info.pointCount
        _checks.check_count_fits("csv", count, src, path)
        _checks.check_memory(count, 16, path)
        samples = np.zeros(count, dtype=np.float64)
        marker1 = np.zeros(count, dtype=np.int32)
        marker2 = np.zeros(count, dtype=np.int32)
        info.pointCount, info.clock = count, DEFAULT_CLOCK
        if count:
            code = _lib.wavio.arbLoadCSVData(
                candidate, cpath, ctypes.byref(info), samples, marker1, marker2,
                marker_columns, skip_lines, first_column,
            )
            _check(code, path, detail=f"CSV layout {candidate}")
            if info.pointCount != count:
                raise WavioError(11, "the file changed between counting and loading", path)
    return Waveform(
        samples, marker1.astype(np.uint8), marker2.astype(np.uint8),
        _checks.checked_clock(info.clock, path), "csv"
    )


@accepts_threads(_lib.wavio, _lib.waverules)
def load(
    path,
    format=None,
    *,
    skip_lines=None,
    sample_bits=None,
    layout=None,
    marker_columns=None,
    first_column=None,
) -> Waveform:
    """Loads a waveform file.

    ``format`` is detected from the content when omitted; give it for the integer text format
    (``"int"``, with ``sample_bits``, 14 by default; ``sample_bits`` alone also selects it for a
    text file) or for CSV files (``"csv"``; a ``.csv`` file that is not
    recognised otherwise, or any of the CSV options, also selects it). Text formats skip the
    two header lines of a "#CLOCK"/"Data" file unless ``skip_lines`` says otherwise.

    CSV options: ``layout`` 1 or 5 (a value per line), 2 (time and value; the clock comes
    from the first two times) or 3 (time and value, clock left alone); tried as 1 then 2 when
    omitted. ``marker_columns`` makes every line carry two marker values, ``skip_lines`` skips
    leading lines and ``first_column`` is the first field used in the first data line.

    A pipe, ``/dev/fd/N`` (process substitution) or a device is read once into a temporary file
    first, and a leading UTF-8 byte-order mark is skipped (with a :class:`TextWarning`). Each
    line of a text file is compared with what the library read from it: lines it would split
    or join are refused, lines it reads as another value give a :class:`TextWarning`. A clock
    that is not a finite positive rate is taken as absent (the default 1e8), and a MAGIC clock
    trailer cut short is named, with a :class:`ClockWarning`.
    """
    if format is not None and format not in READABLE_FORMATS:
        raise ValueError(f"unknown format {format!r}; readable: {', '.join(READABLE_FORMATS)}")
    path = _lib.fs_path(path)
    _lib.encode_path(path)
    _checks.open_check(path)
    with _checks.InputCopy(path) as src:
        return _load(src, path, format, skip_lines, sample_bits, layout, marker_columns,
                     first_column)


def _load(src, path, format, skip_lines, sample_bits, layout, marker_columns, first_column):
    """load() of the file src, named path in messages."""
    cpath = _lib.encode_path(src)
    csv_options = (layout, marker_columns, first_column)
    if format == "csv":
        return _load_csv(cpath, src, layout, marker_columns, skip_lines, first_column, path)
    if format is not None and any(o is not None for o in csv_options):
        raise TypeError("layout, marker_columns and first_column are CSV options")

    text_clock = None
    with _lib.wavio.lock:
        found = _detect_locked(cpath, path)
        # The first bytes can only route a file the library did not recognise.
        plan = _checks.open_plan(src, False, path.lower().endswith(".csv")) \
            if found.kind == -1 else None
        if format is None:
            if (plan is not None and plan.route == _checks._ROUTE_CSV) or any(
                    o is not None for o in csv_options):
                return _load_csv(cpath, src, layout, marker_columns, skip_lines, first_column,
                                 path)
        load_type = LOAD_TYPES[format] if format is not None else found.load_type
        if load_type == -1:
            raise WavioError(11, "the file is not a waveform file that wavio reads", path)
        if format is None and load_type == 0 and sample_bits is not None:
            load_type = 1
        if load_type not in (0, 1) and sample_bits is not None:
            raise TypeError("sample_bits applies to the text formats only")
        if load_type in (0, 1) and found.load_type == 0 and plan is not None:
            _checks.check_text_open(plan, path)

        bits = 14 if sample_bits is None else check_sample_bits(sample_bits)
        info = _lib.WfmInfo(0, DEFAULT_CLOCK, bits)
        count = found.points
        skip = 0
        if load_type in (0, 1):
            header = 2 if found.kind in _HEADER_KINDS else 0
            skip = header if skip_lines is None else _checks.check_whole(
                "skip_lines", skip_lines, 0, _MAX_SKIP_LINES)
            if found.load_type == 0:
                # The size query leaves out the two header lines it recognises; other skips
                # leave that many lines less (or more) to read.
                lines = found.points + header
                _checks.check_skip(skip, lines, path)
                count = lines - skip
                if count > found.points:
                    # The loader fills no more points than the last size query of the file
                    # counted; a size query that opens nothing clears that count.
                    none, no_count = ctypes.c_int32(-1), ctypes.c_int32(-1)
                    _lib.wavio.arbLoadWfmDataSize(ctypes.byref(none), b"", ctypes.byref(no_count))
        elif load_type in (2, 3, 5):
            # The count-and-clock types parse the byte-count header exactly as the loader
            # does, so the arrays fit whatever the loader will read.
            none_f, none_i = np.zeros(0), np.zeros(0, dtype=np.int32)
            _check(_lib.wavio.arbLoadWfmData(
                load_type + 100, cpath, ctypes.byref(info), none_f, none_i, none_i, 0), path)
            count = info.pointCount
        elif load_type in (7, 10) and found.load_type != load_type:
            # These loaders size the curve from the module state that detection and the size
            # query of the same file leave behind; another file's state must not be used.
            raise WavioError(11, None, path, f"detected as {found.name or 'unknown'}")
        elif skip_lines is not None:
            raise TypeError("skip_lines applies to the text formats and CSV files only")
        _checks.check_count_fits(_TYPE_NAMES[load_type], count, src, path)
        _checks.check_memory(count, 16, path)

        samples = np.zeros(count, dtype=np.float64)
        marker1 = np.zeros(count, dtype=np.int32)
        marker2 = np.zeros(count, dtype=np.int32)
        info.pointCount = count
        code = _lib.wavio.arbLoadWfmData(
            load_type, cpath, ctypes.byref(info), samples, marker1, marker2, skip
        )
        if code == 4 and load_type not in (0, 1, 2, 3, 5):
            _check(code, path, "a read failed: the file ends before the points its header "
                               "promises")
        _check(code, path, "the oscilloscope record's curve cannot be read" if code == -1 else None)
        if info.pointCount != count and load_type == 7:
            raise WavioError(11, "the record's point count changed while loading", path)

    if load_type == 1:
        _checks.warn_codes_beyond_bits(samples, bits, path)
    scanned = load_type in (0, 1) and found.load_type == 0
    if scanned:
        # The library's reading of every line is compared with the line itself; a format named
        # by the caller takes the samples as they are.
        text_clock = _checks.check_text(src, path, skip, samples, marker1, marker2,
                                        bits if load_type == 1 else 0,
                                        sample_bits is not None or format is not None)
    clock = info.clock
    if load_type in (0, 1):
        clock = (text_clock if scanned else _text_clock(src)) or clock
    elif load_type in (2, 3, 5):
        clock = _checks.magic_trailer(src, clock, path)
    elif load_type == 10 and clock == DEFAULT_CLOCK:
        # The preamble loader reports the default clock; XIN is the record's sample interval.
        interval = _checks.preamble_interval(src)
        if interval:
            clock = 1.0 / interval
    clock = _checks.checked_clock(clock, path)
    return Waveform(
        samples, marker1.astype(np.uint8), marker2.astype(np.uint8), clock,
        _TYPE_NAMES[load_type],
    )


def _markers_i32(markers) -> np.ndarray:
    # The C interface takes int32 markers; an int32 array passes as it is, others convert once.
    return np.ascontiguousarray(markers, dtype=np.int32)


def check_sample_bits(bits, name="sample_bits"):
    """The bits of integer codes, 2..32 as in wavetool's --bits and --in-bits."""
    return _checks.check_whole(name, bits, 2, 32)


def check_format_holds(fmt, points, path):
    """Refuses a point count the format cannot hold, in wavetool's words."""
    _checks.check_save_count(fmt, points, path)


def _save_error(code, path, why, meaning):
    if why:
        return wavio_os_error(code, path, OSError(why, os.strerror(why)), meaning)
    return WavioError(code, meaning, path)


@accepts_threads(_lib.wavio)
def save(path, waveform, format=None, *, sample_bits=None, value_a=None, value_b=None,
         clip=True, overwrite=False, quantize="truncate", dither_seed=None) -> None:
    """Saves a waveform (or a plain array of samples) in one of the writable formats:
    text, int (integer codes of ``sample_bits`` bits), magic1000, magic2000, magic2003, fg
    (function generator; no markers, no clock) and legacy (12-bit; ``value_a`` and ``value_b``
    go into its header). ``format`` defaults to the waveform's own format.

    Samples outside -1..+1 (and NaN) that a format encodes as codes are clipped (NaN to 0)
    before it encodes them, with a :class:`ClipWarning`; ``clip=False`` hands them over as they
    are (fg then wraps them). Markers a format drops or merges give a :class:`MarkerWarning`.

    What a format keeps only in part gives a :class:`LossWarning` with the count of samples:
    digits beyond the text format's 9 decimals (1e-10 saves as 0.000000000), values beyond
    magic1000's 32-bit floats, a clock other than 100 MHz in fg. ``sample_bits`` (2..32, default
    14) applies to int only, ``value_a`` (default 5) and ``value_b`` (default 0) to legacy only.

    The file is written under a temporary name and renamed over ``path`` on success (FIFOs and
    devices are written through; /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N are
    written through their descriptor), so a failed save leaves nothing behind, also when
    SIGTERM or SIGHUP ends the process. A write-protected file is refused with a
    PermissionError, as cp refuses it, and so is a folder where no file can be made. A
    magic2003 file is only ever created: saving over an existing one fails with code 2 and
    leaves it as it was. ``overwrite=True`` (``wavetool --force``) replaces either as a whole.

    ``quantize`` (formats that store codes): truncate (the format's rule), round or dither
    (``dither_seed`` repeats it); see :func:`wavekit.quantize`.
    """
    if not isinstance(waveform, Waveform):
        waveform = Waveform(waveform)
    if format is None:
        format = waveform.format
    if format not in WRITABLE_FORMATS:
        raise ValueError(f"cannot save as {format!r}; writable: {', '.join(WRITABLE_FORMATS)}")
    n = len(waveform)
    if n > 0x7FFFFFFF:
        raise ValueError("too many points for the file library")
    _checks.check_format_options(format, sample_bits is not None,
                                 value_a is not None or value_b is not None)
    bits = 14 if sample_bits is None else check_sample_bits(sample_bits)
    value_a = 5.0 if value_a is None else float(value_a)
    value_b = 0.0 if value_b is None else float(value_b)
    path = _lib.fs_path(path)
    _lib.encode_path(path)  # refuses a NUL before anything is created
    check_format_holds(format, n, path)
    # The library only ever creates magic2003 files (it refuses an existing one).
    create_only = "magic2003" if format == "magic2003" else None
    if create_only:
        _checks.refuse_existing(path, overwrite, create_only)
    samples = _checks.check_save(as_samples(waveform.samples), waveform.marker1,
                                 waveform.marker2, float(waveform.clock), format, path, clip)[0]
    if quantize != "truncate" or dither_seed is not None:
        from .resample import _quantize  # the operations library, loaded when asked for

        samples = _quantize(samples, format, quantize, 14 if sample_bits is None else sample_bits,
                            dither_seed, True)[0]
    info = _lib.WfmInfo(n, float(waveform.clock), bits)

    target = _checks.SaveTarget(path, overwrite, create_only)
    try:
        cpath = _lib.encode_path(target.temp)
        with _lib.wavio.lock:
            _lib.silence_message_box()
            ctypes.set_errno(0)
            if format == "fg":
                codes = np.empty(n, dtype=np.uint16)  # the saver fills them; not kept
                code = _lib.wavio.arbSave7100WfmData(cpath, ctypes.byref(info), samples, codes)
            else:
                marker1 = _markers_i32(waveform.marker1)
                marker2 = _markers_i32(waveform.marker2)
                if format == "legacy":
                    code = _lib.wavio.arbSave6200WfmData(
                        float(value_a), float(value_b), cpath, ctypes.byref(info),
                        samples, marker1, marker2,
                    )
                else:
                    code = _lib.wavio.arbSaveWfmData(
                        _SAVE_TYPES[format], cpath, ctypes.byref(info), samples, marker1, marker2
                    )
            why = ctypes.get_errno()
        if code != 0:
            meaning = "the file could not be created or written" if code == -1 else None
            raise _save_error(code, path, why, meaning)
        target.commit()
    finally:
        target.cleanup()


def save_legacy_words(path, words, clock=DEFAULT_CLOCK, value_a=5.0, value_b=0.0, value_c=0.0,
                      *, overwrite=False):
    """Writes already encoded 16-bit sample words (code in bits 0-11, markers in bits 13 and 14,
    for example those of another legacy file) to a new legacy file with a fresh header, with the
    same safety as :func:`save`: a temporary name renamed over ``path`` on success, a
    write-protected file refused unless ``overwrite=True``."""
    words = np.asarray(words)
    if words.ndim != 1 or not np.issubdtype(words.dtype, np.integer):
        raise ValueError("words must be a one-dimensional integer array")
    if words.size and (words.min() < 0 or words.max() > 0xFFFF):
        raise ValueError("words must lie in 0..65535")
    # The export takes 32-bit elements and writes the first two bytes of each as they lie in
    # memory; the file holds big-endian words, so place each word there most significant
    # byte first.
    elements = np.zeros(words.shape[0], dtype=np.uint32)
    elements.view(np.uint8).reshape(-1, 4)[:, :2] = (
        words.astype(">u2").view(np.uint8).reshape(-1, 2)
    )
    if elements.shape[0] > 0x7FFFFFFF:
        raise ValueError("too many words for the file library")
    path = _lib.fs_path(path)
    _lib.encode_path(path)
    target = _checks.SaveTarget(path, overwrite)
    try:
        cpath = _lib.encode_path(target.temp)
        with _lib.wavio.lock:
            _lib.silence_message_box()
            ctypes.set_errno(0)
            code = _lib.wavio.arbSaveR6200ToR6200(
                0, cpath, elements, float(clock), float(value_a), float(value_b), float(value_c),
                elements.shape[0], 0, 0,
            )
            why = ctypes.get_errno()
        if code != 0:
            raise _save_error(code, path, why, "the file could not be created or written")
        target.commit()
    finally:
        target.cleanup()
