"""The checks the package makes around the libraries, which read and write exactly what they are
given: text files line by line before a text load, samples and markers a format cannot keep
before a save, the clock a record carries, and where a save may write."""

from __future__ import annotations

import ctypes
import errno
import functools
import math
import numbers
import os
import shutil
import signal
import stat
import sys
import tempfile
import threading
import warnings

import numpy as np

from . import _lib
from .errors import (AliasingWarning, CalcZeroDivisionError, ClipWarning, ClockWarning,
                     LossWarning, MarkerWarning, TextWarning, WavioError, warn, wavio_os_error)


def format_number(value: float) -> str:
    """A number for messages, as the tool writes it: whole numbers without a point, others in
    the fewest digits (6 at least) that read back as the same value."""
    value = float(value)
    if math.isfinite(value) and value == math.floor(value) and abs(value) < 1e15:
        return "%.0f" % (0.0 if value == 0 else value)
    for precision in range(6, 18):
        text = "%.*g" % (precision, value)
        if float(text) == value:
            break
    return text


# Arguments: each value goes to the rules library as a number and as the caller wrote it; a
# refusal comes back as a record whose text the exception carries.

_WKR_OK = 0


def _number_and_text(value):
    """A value as the rules library's checks take it: a double (NaN for what is no number) and
    the text that names it in a message."""
    if isinstance(value, bool):
        return math.nan, repr(value)
    if isinstance(value, numbers.Integral):
        whole = int(value)
        try:
            return float(whole), str(whole)
        except OverflowError:
            return math.copysign(math.inf, whole), str(whole)
    if isinstance(value, numbers.Real):
        return float(value), str(value)
    return math.nan, str(value)


def _text(message) -> str:
    return message.text.decode("utf-8", "replace")


def check_whole(name: str, value, low: int, high: int, error=ValueError) -> int:
    """A whole number within low..high (a float with a whole value counts as one)."""
    number, shown = _number_and_text(value)
    out = ctypes.c_int64(0)
    message = _lib.WkrMessage()
    if _lib.waverules.wkrCheckWhole(name.encode(), number, shown.encode(), int(low), int(high),
                                    ctypes.byref(out), ctypes.byref(message)) != _WKR_OK:
        raise error(_text(message))
    return out.value


def check_number(name: str, value) -> float:
    """A finite number (NaN and infinities are refused, as the tool's options refuse them)."""
    number = float(value)
    message = _lib.WkrMessage()
    if _lib.waverules.wkrCheckNumber(name.encode(), number, str(value).encode(),
                                     ctypes.byref(message)) != _WKR_OK:
        raise ValueError(_text(message))
    return number


def check_threads(value) -> int:
    """A thread setting: a whole number 0..1024."""
    number, _ = _number_and_text(value)
    out = ctypes.c_int32(0)
    message = _lib.WkrMessage()
    if _lib.waverules.wkrCheckThreads(number, repr(value).encode(), _WKR_SPELL_PYTHON,
                                      ctypes.byref(out), ctypes.byref(message)) != _WKR_OK:
        raise ValueError(_text(message))
    return out.value


def check_calc_scalar(op: int, scalar: float):
    """Dividing a range by the number 0 is refused: the library would leave it unchanged."""
    message = _lib.WkrMessage()
    if _lib.waverules.wkrCheckCalcScalar(int(op), float(scalar),
                                         ctypes.byref(message)) != _WKR_OK:
        raise CalcZeroDivisionError(1, _text(message).partition(": ")[2])


def check_skip(skip: int, lines: int, path):
    """A text load may not skip more lines than the file has."""
    message = _lib.WkrMessage()
    if _lib.waverules.wkrCheckSkip(int(skip), int(lines), _WKR_SPELL_PYTHON,
                                   ctypes.byref(message)) != _WKR_OK:
        raise WavioError(3, _text(message), path)


def csv_skip_past_end(path):
    message = _lib.WkrMessage()
    _lib.waverules.wkrCsvSkipPastEnd(_WKR_SPELL_PYTHON, ctypes.byref(message))
    return WavioError(3, _text(message), path)


def check_format_options(fmt: str, bits_given: bool, legacy_given: bool):
    """sample_bits belongs to the int format, value_a and value_b to the legacy format."""
    message = _lib.WkrMessage()
    if _lib.waverules.wkrCheckFormatOptions(fmt.encode(), int(bits_given), int(legacy_given),
                                            _WKR_SPELL_PYTHON,
                                            ctypes.byref(message)) != _WKR_OK:
        raise TypeError(_text(message))


def check_shape(shape: str, segment: int, clock: float, cycles=0.0, time_constant=0.0,
                start_frequency=0.0, stop_frequency=0.0, step_frequency=0.0, sweep_time=None):
    """The parameter ranges of a shape before it is laid down (ValueError), and frequencies
    above half the clock (AliasingWarning at the caller's line)."""
    args = _lib.WkrShapeArgs(float(segment), float(clock), float(cycles), float(time_constant),
                             float(start_frequency), float(stop_frequency),
                             float(step_frequency),
                             0.0 if sweep_time is None else float(sweep_time),
                             0 if sweep_time is None else 1, 0)
    messages = (_lib.WkrMessage * 4)()
    count = ctypes.c_int32(0)
    _lib.waverules.wkrCheckShape(shape.encode(), ctypes.byref(args), _WKR_SPELL_PYTHON,
                                 messages, 4, ctypes.byref(count))
    for message in messages[:count.value]:
        if message.severity == _WKR_ERROR:
            raise ValueError(_text(message))
        warn(_text(message), AliasingWarning)


def format_si(value: float, unit: str = "Hz") -> str:
    out = ctypes.create_string_buffer(96)
    _lib.waverules.wkrFormatSi(float(value), unit.encode(), out, 96)
    return out.value.decode()


# Message codes of the rules library (wavekit/waverules.h) that are not a TextWarning.
_WKR_ERROR = 2
_WKR_TEXT_BAD_CLOCK = 109
_WKR_SPELL_PYTHON = 1
_WKR_E_MEMORY = -3
_WKR_REFUSED = 1
_MESSAGES = 16


def check_text(src, path, header_lines: int, samples, marker1, marker2, bits: int,
               reading_named: bool):
    """Checks the text file src, named path in messages, after a text load of it, against what
    the load read (integer codes of ``bits`` bits, 0 for samples): the rules library refuses
    lines the text formats would not read one point each, text that is mostly not numbers and
    whole numbers beyond -1..+1 read as samples unless the caller named the reading
    (WavioError 11), and warns about lines read as something else (TextWarning) and a #CLOCK
    line that holds no rate (ClockWarning). Returns the clock of the #CLOCK line, or None."""
    options = _lib.WkrTextOptions(int(header_lines), int(bits), 1 if reading_named else 0,
                                  _WKR_SPELL_PYTHON, 0)
    result = _lib.WkrTextResult()
    messages = (_lib.WkrMessage * _MESSAGES)()
    count = ctypes.c_int32(0)
    code = _lib.waverules.wkrCheckText(_lib.encode_path(src), ctypes.byref(options), samples,
                                   marker1, marker2, samples.shape[0], ctypes.byref(result),
                                   messages, _MESSAGES, ctypes.byref(count))
    _report(messages, count, path, code)
    return result.clock if result.clock > 0 else None


def _report(messages, count, path, code):
    """Shows the records of a check: warnings at the caller's line, an error raised."""
    for message in messages[:count.value]:
        text = message.text.decode("utf-8", "replace")
        if message.severity == _WKR_ERROR:
            raise WavioError(11, text, path)
        warn(f"{path}: {text}",
             ClockWarning if message.code == _WKR_TEXT_BAD_CLOCK else TextWarning)
    if code == _WKR_E_MEMORY:
        raise MemoryError(f"{path}: out of memory while checking its lines")


def csv_skip_lines(path, skip_lines, first_column, name=None) -> int:
    """The header lines to skip in a comma-separated file: one leading line that is not numeric
    is skipped with a warning; any other is refused with its line number (the rules library's
    CSV check)."""
    skip = skip_lines or 0
    if first_column:
        return skip
    options = _lib.WkrCsvOptions(int(skip), 0 if skip_lines is None else 1, _WKR_SPELL_PYTHON)
    result = _lib.WkrCsvResult()
    messages = (_lib.WkrMessage * _MESSAGES)()
    count = ctypes.c_int32(0)
    code = _lib.waverules.wkrCheckCsv(_lib.encode_path(path), ctypes.byref(options),
                                  ctypes.byref(result), messages, _MESSAGES, ctypes.byref(count))
    _report(messages, count, path if name is None else name, code)
    return int(result.skipLines)


# The rules of opening a file (wavekit/waverules.h, "Opening"): the package reads the bytes and
# sizes they decide from and shows their records.
_ROUTE_CSV = 1
_OPEN_COUNT_UNKNOWN = 709
_SNIFF_BYTES = 4096
_MAGIC_HEAD_BYTES = 30
_TRAILER_BYTES = 64
_PREAMBLE_BYTES = 65536


def _head(path, size, offset=0):
    with open(path, "rb") as f:
        f.seek(offset)
        return f.read(size)


def _warn_records(messages, count, path, category):
    for message in messages[:count.value]:
        warn(f"{path}: {_text(message)}", category)


def open_plan(path, recognised: bool, csv_named: bool, layout=None, head=None):
    """How the file is opened, from its first bytes: as CSV (plan.route, the layouts to try and
    whether its lines are checked first) or through wavio."""
    head = _head(path, _SNIFF_BYTES) if head is None else head
    facts = _lib.WkrOpenFacts(1 if recognised else 0, 0, 1 if csv_named else 0, layout or 0)
    plan = _lib.WkrOpenPlan()
    _lib.waverules.wkrPlanOpen(head, len(head), ctypes.byref(facts), ctypes.byref(plan), None)
    return plan


def opens_with_bom(head: bytes, path=None) -> bool:
    """The bytes open with a UTF-8 byte-order mark; with a path, warns that it is skipped."""
    facts = _lib.WkrOpenFacts(0, 0, 0, 0)
    plan = _lib.WkrOpenPlan()
    message = _lib.WkrMessage()
    _lib.waverules.wkrPlanOpen(head, len(head), ctypes.byref(facts), ctypes.byref(plan),
                               ctypes.byref(message))
    if plan.byteOrderMark and path is not None:
        warn(f"{path}: {_text(message)}", TextWarning)
    return bool(plan.byteOrderMark)


def check_text_open(plan, path):
    """A file with NUL bytes that the size query took for text is not a waveform file."""
    message = _lib.WkrMessage()
    if _lib.waverules.wkrCheckTextOpen(ctypes.byref(plan), ctypes.byref(message)) != _WKR_OK:
        raise WavioError(11, _text(message), path)


def checked_clock(clock, path):
    """A clock that is not a finite positive rate is taken as absent: the default, warned."""
    taken = ctypes.c_double(0)
    messages = (_lib.WkrMessage * 1)()
    count = ctypes.c_int32(0)
    _lib.waverules.wkrCheckClock(float(clock), ctypes.byref(taken), messages, 1,
                                 ctypes.byref(count))
    _warn_records(messages, count, path, ClockWarning)
    return taken.value


def magic_trailer(path, clock, name):
    """Says what the library made of the bytes after the samples of a MAGIC file (a trailer cut
    short or damaged, bytes that are none); a trailer clock that is not a rate becomes the
    default."""
    end = ctypes.c_int64(-1)
    with open(path, "rb") as f:
        head = f.read(_MAGIC_HEAD_BYTES)
        _lib.waverules.wkrMagicSamplesEnd(head, len(head), ctypes.byref(end))
        if end.value < 0:
            return clock
        size = os.fstat(f.fileno()).st_size
        tail = b""
        if size > end.value:
            f.seek(end.value)
            tail = f.read(_TRAILER_BYTES)
    result = _lib.WkrTrailerResult()
    messages = (_lib.WkrMessage * 2)()
    count = ctypes.c_int32(0)
    _lib.waverules.wkrCheckMagicTrailer(tail, len(tail), size, end.value, float(clock),
                                        ctypes.byref(result), messages, 2, ctypes.byref(count))
    _warn_records(messages, count, name, ClockWarning)
    return result.clock


def preamble_interval(path):
    """The sample interval of a preamble record (its XIN or XINCR key), None without one."""
    head = _head(path, _PREAMBLE_BYTES)
    interval = ctypes.c_double(0)
    _lib.waverules.wkrPreambleInterval(head, len(head), ctypes.byref(interval))
    return interval.value or None


def check_count_fits(fmt: str, count: int, src, path):
    """Refuses a point count the file src cannot hold, before anything is allocated."""
    message = _lib.WkrMessage()
    if _lib.waverules.wkrCheckCountFits(fmt.encode("ascii"), int(count),
                                        os.path.getsize(src), ctypes.byref(message)) != _WKR_OK:
        raise WavioError(4 if message.code == _OPEN_COUNT_UNKNOWN else 3, _text(message), path)


@functools.lru_cache(maxsize=1)
def _machine_memory() -> float:
    """The machine's memory and swap in bytes, as the tool counts them (0: unknown); read once."""
    try:
        with open("/proc/meminfo", "rb") as f:
            fields = dict(line.split(b":", 1) for line in f if b":" in line)
        return float(sum(int(fields[k].split()[0]) for k in (b"MemTotal", b"SwapTotal")) * 1024)
    except (OSError, KeyError, ValueError, IndexError):
        return 0.0


def check_memory(points: int, bytes_per_point: int, what):
    """Refuses (MemoryError) points that need more memory than the machine has."""
    message = _lib.WkrMessage()
    if _lib.waverules.wkrCheckMemory(int(points), int(bytes_per_point), _machine_memory(),
                                     ctypes.byref(message)) != _WKR_OK:
        raise MemoryError(f"{what}: {_text(message)}")


# The classes the save rules' records are shown as, by code (wavekit/waverules.h: 3xx); the
# others are a LossWarning.
_SAVE_CLASSES = {301: ClipWarning, 302: ClipWarning, 303: ClipWarning, 304: ClipWarning,
                 309: MarkerWarning, 311: MarkerWarning, 315: ClipWarning, 317: ClipWarning}
_WKR_E_ARGUMENT = -1


def check_save(samples: np.ndarray, marker1, marker2, clock: float, fmt: str, path,
               clip: bool, encoding=None):
    """The samples to hand to the library for a save in fmt (and, for the exchange formats,
    ``encoding``), as the rules library decides them: clipped to -1..+1 (NaN to 0) where the
    format would wrap or clip them (ClipWarning with the count), and what the format drops of
    the rest said with counts: digits, range and the clock (LossWarning), markers dropped or
    merged (MarkerWarning). A clock a sound file cannot carry is refused (ValueError). Returns
    the samples and the clock the file is to carry."""
    options = _lib.WkrSaveOptions(fmt.encode("ascii"),
                                  None if encoding is None else encoding.encode("ascii"),
                                  float(clock), 1 if clip else 0, _WKR_SPELL_PYTHON)
    result = _lib.WkrSaveResult()
    messages = (_lib.WkrMessage * _MESSAGES)()
    count = ctypes.c_int32(0)
    out = np.empty_like(samples)
    m1, m2 = _markers(marker1), _markers(marker2)
    if m1.shape != samples.shape or m2.shape != samples.shape:
        raise ValueError(f"{path}: the markers do not have one value per sample")
    code = _lib.waverules.wkrCheckSave(
        ctypes.byref(options), samples, out, m1.ctypes.data_as(ctypes.c_void_p),
        m2.ctypes.data_as(ctypes.c_void_p), samples.shape[0], ctypes.byref(result), messages,
        _MESSAGES, ctypes.byref(count))
    if code == _WKR_E_ARGUMENT:
        raise ValueError(f"the rules library does not know the format {fmt!r}")
    for message in messages[:count.value]:
        text = f"{path}: {message.text.decode('utf-8', 'replace')}"
        if message.severity == _WKR_ERROR:
            raise ValueError(text)
        warn(text, _SAVE_CLASSES.get(message.code, LossWarning))
    if code == _WKR_E_MEMORY:
        raise MemoryError(f"{path}: out of memory while checking the samples")
    return out, result.clock


def _markers(markers):
    """Markers as the rules library reads them: int32, one per sample (any nonzero is set)."""
    markers = np.asarray(markers)
    if markers.dtype == np.int32 and markers.flags.c_contiguous:
        return markers
    return np.ascontiguousarray(markers != 0, dtype=np.int32)


def check_save_count(fmt: str, points: int, path):
    """Refuses a point count the format cannot hold (a MAGIC block counts its bytes in nine
    digits), in wavetool's words."""
    message = _lib.WkrMessage()
    if _lib.waverules.wkrCheckSaveCount(fmt.encode("ascii"), int(points),
                                        ctypes.byref(message)) == _WKR_REFUSED:
        raise ValueError(f"{path}: {message.text.decode('utf-8', 'replace')}")


def warn_codes_beyond_bits(samples: np.ndarray, bits: int, path):
    """Codes above 2 x full (16382 for 14 bits) or below 0 read as values beyond -1..+1: the file
    most likely holds codes of more bits than it was read with."""
    messages = (_lib.WkrMessage * 1)()
    count = ctypes.c_int32(0)
    _lib.waverules.wkrCheckCodes(np.ascontiguousarray(samples, dtype=np.float64),
                                 samples.shape[0], int(bits), messages, 1, ctypes.byref(count))
    _warn_records(messages, count, path, LossWarning)


class InputCopy:
    """The file the loaders read for path. wavio opens a file several times: a pipe, a process
    substitution (/dev/fd/N) or a device would be empty (or a FIFO wait) the second time, and a
    leading UTF-8 byte-order mark would be read as part of the first line. Such an input is read
    once into a temporary file, without the mark; any other file is read where it is."""

    def __init__(self, path):
        self.path = path
        self.folder = None
        st = os.stat(path)
        regular = stat.S_ISREG(st.st_mode)
        if regular:
            if not opens_with_bom(_head(path, 3)):
                return
        self.folder = tempfile.mkdtemp(prefix=".wavekit-in-")
        self.path = os.path.join(self.folder, "input")
        # Removed with the saves' temporary files when SIGTERM or SIGHUP ends the process.
        _track(self.folder, self.path)
        try:
            with open(path, "rb") as src, open(self.path, "wb") as dst:
                head = src.read(3)
                while len(head) < 3:
                    more = src.read(3 - len(head))
                    if not more:
                        break
                    head += more
                if not opens_with_bom(head, path):
                    dst.write(head)
                shutil.copyfileobj(src, dst, 1 << 16)
        except BaseException:
            self.close()
            raise

    def close(self):
        if self.folder is None:
            return
        _untrack(self.folder)
        try:
            os.unlink(self.path)
        except OSError:
            pass
        try:
            os.rmdir(self.folder)
        except OSError:
            pass
        self.folder = None

    def __enter__(self):
        return self.path

    def __exit__(self, *exc):
        self.close()


def open_check(path):
    """Raises the system's reason (as a WavioError that is also the matching OSError) when the
    file cannot be opened for reading."""
    try:
        st = os.stat(path)
        if stat.S_ISDIR(st.st_mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
        if stat.S_ISREG(st.st_mode):
            with open(path, "rb"):
                pass
    except OSError as exc:
        raise wavio_os_error(2, path, exc) from None


def _descriptor_name(path: str):
    """The descriptor that /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N (or a link on
    the way to one) stands for, else None: opening such a name by its path would reach the file
    behind the descriptor at its start, and a rename would replace that file."""
    for _ in range(40):
        fd = _lib.waverules.wkrDescriptorOfName(_lib.encode_path(path))
        if fd >= 0:
            return fd
        try:
            target = os.readlink(path)
        except OSError:
            return None
        path = os.path.join(os.path.dirname(path), target)
    return None


# Temporary folders of the saves in progress, removed when a signal ends the process (Python's
# own handling of SIGTERM and SIGHUP ends it without running any cleanup).
_live_temps: dict = {}
_signal_lock = threading.Lock()
_saved_handlers: dict = {}
_ENDING_SIGNALS = tuple(getattr(signal, name) for name in ("SIGTERM", "SIGHUP")
                        if hasattr(signal, name))


def _on_ending_signal(sig, frame):
    for folder, temp in list(_live_temps.items()):
        _remove(folder, temp)
    signal.signal(sig, _saved_handlers.get(sig, signal.SIG_DFL))
    os.kill(os.getpid(), sig)


def _remove(folder, temp):
    for undo in (lambda: os.unlink(temp), lambda: os.rmdir(folder)):
        try:
            undo()
        except OSError:
            pass


def _track(folder, temp):
    with _signal_lock:
        if not _live_temps and threading.current_thread() is threading.main_thread():
            for sig in _ENDING_SIGNALS:
                # Only the default action, which would end the process without cleaning up, is
                # replaced; a program's own handler (or an ignored signal) stays as it is.
                if signal.getsignal(sig) == signal.SIG_DFL:
                    _saved_handlers[sig] = signal.signal(sig, _on_ending_signal)
        _live_temps[folder] = temp


def _untrack(folder):
    with _signal_lock:
        _live_temps.pop(folder, None)
        if not _live_temps and threading.current_thread() is threading.main_thread():
            for sig, old in list(_saved_handlers.items()):
                if signal.getsignal(sig) == _on_ending_signal:
                    signal.signal(sig, old)
                del _saved_handlers[sig]


# What a name is, for the output rules (WKR_PATH_*), and how the result reaches it (WKR_WRITE_*).
_PATH_MISSING, _PATH_REGULAR, _PATH_FOLDER, _PATH_STREAM, _PATH_OTHER, _PATH_DESCRIPTOR = range(6)
_WRITE_THROUGH = 2
_OUTPUT_NAMES_FOLDER, _OUTPUT_IS_FOLDER, _OUTPUT_PROTECTED, _OUTPUT_CREATE_ONLY = 401, 402, 404, 405


def plan_output(path: str, overwrite: bool, create_only=None, fd=None, st=None):
    """How a save reaches path, as the rules library decides it from what the system says of the
    name (st: its os.stat, None when it is missing; fd: the descriptor it names). Raises the
    refusals: a name that ends in a folder, a folder, neither a file, a FIFO nor a device, a
    file of a create-only format and a write-protected file unless ``overwrite``."""
    if fd is not None:
        kind = _PATH_DESCRIPTOR
    elif st is None:
        kind = _PATH_MISSING
    elif stat.S_ISREG(st.st_mode):
        kind = _PATH_REGULAR
    elif stat.S_ISDIR(st.st_mode):
        kind = _PATH_FOLDER
    elif stat.S_ISFIFO(st.st_mode) or stat.S_ISCHR(st.st_mode) or stat.S_ISBLK(st.st_mode):
        kind = _PATH_STREAM
    else:
        kind = _PATH_OTHER
    regular = kind == _PATH_REGULAR
    facts = _lib.WkrOutputFacts(
        kind, 1 if os.path.isfile(path) else 0,
        0 if regular and not os.access(path, os.W_OK) else 1, 1 if overwrite else 0,
        _WKR_SPELL_PYTHON, None if create_only is None else create_only.encode("ascii"))
    plan = _lib.WkrOutputPlan()
    message = _lib.WkrMessage()
    if _lib.waverules.wkrPlanOutput(_lib.encode_path(path), ctypes.byref(facts),
                                    ctypes.byref(plan), ctypes.byref(message)) != 0:
        text = message.text.decode("utf-8", "replace")
        if message.code in (_OUTPUT_NAMES_FOLDER, _OUTPUT_IS_FOLDER):
            raise wavio_os_error(
                2, path, IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path),
                text if message.code == _OUTPUT_NAMES_FOLDER else None)
        if message.code == _OUTPUT_PROTECTED:
            raise wavio_os_error(2, path, PermissionError(
                errno.EACCES, os.strerror(errno.EACCES), path), text)
        raise WavioError(2, text, path)
    return plan


def refuse_existing(path: str, overwrite: bool, create_only: str):
    """Refuses, before anything is done, an existing file of a format whose files are only ever
    created, unless ``overwrite`` (the output rules' first refusal; the others come with the
    save's target)."""
    facts = _lib.WkrOutputFacts(_PATH_MISSING, 1 if os.path.isfile(path) else 0, 1,
                                1 if overwrite else 0, _WKR_SPELL_PYTHON,
                                create_only.encode("ascii"))
    plan = _lib.WkrOutputPlan()
    message = _lib.WkrMessage()
    if (_lib.waverules.wkrPlanOutput(_lib.encode_path(path), ctypes.byref(facts),
                                     ctypes.byref(plan), ctypes.byref(message)) != 0
            and message.code == _OUTPUT_CREATE_ONLY):
        raise WavioError(2, message.text.decode("utf-8", "replace"), path)


class SaveTarget:
    """Where a save writes. A regular file (or a new name) is written under a temporary name in
    its own folder and renamed over it on success, so a failed save leaves nothing behind and an
    existing file as it was; the rename keeps the old file's permissions and goes to the file a
    symbolic link points at. A write-protected file is refused, as cp refuses it, unless
    ``overwrite``. A FIFO, a device or the name of an open descriptor (/dev/stdout, /dev/fd/N)
    cannot be replaced that way: the file is made in a temporary folder and then written through
    to it (a descriptor where it stands, appending when it was opened to append). The temporary
    folder is removed on errors and on SIGTERM and SIGHUP as well. The rules library decides
    which (:func:`plan_output`); ``create_only`` names a format whose existing files are refused
    unless ``overwrite``."""

    def __init__(self, path: str, overwrite: bool = False, create_only=None):
        self.path = path
        self.target = path
        self.mode = None
        self.folder = None
        self.fd = _descriptor_name(path)
        if self.fd is not None:
            try:
                os.fstat(self.fd)
            except OSError as exc:
                raise wavio_os_error(2, path, exc) from None
        st = None
        if self.fd is None:
            # The system follows the links of an existing name; a dangling link is followed to
            # the file it names.
            try:
                st = os.stat(path)
            except FileNotFoundError:
                self.target = os.path.realpath(path)
            except OSError as exc:
                raise wavio_os_error(2, path, exc) from None
        plan = plan_output(path, overwrite, create_only, self.fd, st)
        self.stream = plan.method == _WRITE_THROUGH
        if plan.keepMode:
            self.target = os.path.realpath(path)
            self.mode = stat.S_IMODE(st.st_mode)
        through = self.stream or self.fd is not None
        folder = tempfile.gettempdir() if through else os.path.dirname(self.target)
        try:
            self.folder = tempfile.mkdtemp(prefix=".wavekit-", dir=folder)
        except OSError as exc:
            # No file can be made beside it: writing into the file itself would leave it cut
            # short when the save fails, so the save is refused as the tool refuses it.
            raise wavio_os_error(2, path, exc, f"cannot create a file in {folder}") from None
        self.temp = os.path.join(self.folder, os.path.basename(self.target) or "out")
        _track(self.folder, self.temp)

    def commit(self):
        try:
            if self.fd is not None:
                if self.fd in (1, 2):
                    for stream in (sys.stdout, sys.stderr):
                        if stream is not None:
                            stream.flush()
                dup = os.dup(self.fd)
                with open(self.temp, "rb") as src, os.fdopen(dup, "wb", buffering=0) as dst:
                    shutil.copyfileobj(src, dst, 1 << 16)
            elif self.stream:
                with open(self.temp, "rb") as src:
                    fd = os.open(self.target, os.O_WRONLY)
                    with os.fdopen(fd, "wb", buffering=0) as dst:
                        shutil.copyfileobj(src, dst, 1 << 16)
            else:
                if self.mode is not None:
                    os.chmod(self.temp, self.mode)
                os.replace(self.temp, self.target)
        except OSError as exc:
            raise wavio_os_error(5, self.path, exc) from None

    def cleanup(self):
        if self.folder is None:
            return
        _remove(self.folder, self.temp)
        _untrack(self.folder)
