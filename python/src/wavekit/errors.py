"""Exceptions carrying the libraries' result codes and what they mean."""

from __future__ import annotations

import errno
import os

# wavio result codes. -1 means different things per export; callers pass a sharper meaning.
WAVIO_MEANINGS = {
    0: "success",
    2: "the file could not be opened or created",
    3: "the end of the file came before all points were read",
    4: "a read failed, or the byte-count header of a MAGIC file is missing or broken",
    5: "a write failed",
    10: "unknown load or save type, or a sample bit count outside 2..32",
    11: "the file does not carry the identification of the requested format",
    12: "the oscilloscope record header cannot be read",
    -1: "the file could not be created or written, or its header is broken",
}

# exprgen error codes (written through arbMakeWfmEqu's error argument).
EXPRGEN_MEANINGS = {
    2000: "a sample value is not a number",
    2001: "a sample value is infinite",
    2002: "a sample value is 50.0 or more",
    2003: "a sample value is -50.0 or less",
    9920: "malformed range statement, or no range statement before the last line",
    9921: "syntax error",
    9922: "empty argument list",
    9923: "invalid seed of the random source",
    9924: "more '(' than ')', or a group or argument list not closed",
    9925: "more ')' than '('",
    9927: "a function name written without its argument list",
    9928: "unknown name",
    10001: "the text is empty",
    10002: "the text has 100 or more line feeds",
    10003: "a line is longer than 60 characters (the last line: 58)",
    10004: "a range needs more samples than the waveform holds",
}

SHAPEGEN_MEANINGS = {
    -1: "unknown noise type",
    1: "division by zero",
}


class WavekitError(Exception):
    """Base of every wavekit error: ``code`` is the library's result code (None when no library
    call produced it) and ``meaning`` says what the code means."""

    library = "wavekit"

    def __init__(self, code, meaning, detail=None):
        self.code = code
        self.meaning = meaning
        self.detail = detail
        text = f"{self.library} error {code}: {meaning}" if code is not None else meaning
        if detail:
            text += f" ({detail})"
        self._text = text
        super().__init__(text)


class WavioError(WavekitError):
    """A file could not be detected, loaded or saved. ``path`` names the file."""

    library = "wavio"

    def __init__(self, code, meaning=None, path=None, detail=None):
        self.path = None if path is None else str(path)
        if meaning is None:
            meaning = WAVIO_MEANINGS.get(code, "unknown result code")
        parts = [p for p in (self.path, detail) if p]
        super().__init__(code, meaning, ", ".join(parts) or None)


class _WavioOSError(WavioError, OSError):
    """A WavioError whose cause the system named: also an OSError with its ``errno``."""

    def __new__(cls, *args, **kwargs):
        return OSError.__new__(cls)

    def __init__(self, code, meaning=None, path=None, detail=None, os_error=None):
        WavioError.__init__(self, code, meaning, path, detail)
        self.args = (self._text,)
        self.errno = os_error.errno
        self.strerror = os_error.strerror
        self.filename = self.path

    def __str__(self):
        return self._text


class WavioFileNotFoundError(_WavioOSError, FileNotFoundError):
    pass


class WavioIsADirectoryError(_WavioOSError, IsADirectoryError):
    pass


class WavioPermissionError(_WavioOSError, PermissionError):
    pass


_OS_CLASSES = {
    errno.ENOENT: WavioFileNotFoundError,
    errno.EISDIR: WavioIsADirectoryError,
    errno.EACCES: WavioPermissionError,
    errno.EPERM: WavioPermissionError,
}


def wavio_os_error(code, path, os_error, meaning=None):
    """The WavioError of a file the system refused, carrying its reason: an instance of the
    matching OSError class (FileNotFoundError, IsADirectoryError, PermissionError, else OSError)
    with the same ``errno``."""
    if os_error.errno is None:
        return WavioError(code, meaning, path, os_error.strerror or str(os_error))
    strerror = os_error.strerror or os.strerror(os_error.errno)
    cls = _OS_CLASSES.get(os_error.errno, _WavioOSError)
    if meaning is None:
        meaning = WAVIO_MEANINGS.get(code, "unknown result code")
    return cls(code, f"{meaning}: {strerror}", path, None, os_error)


class WavekitWarning(UserWarning):
    """Base of the warnings about data a file or a format does not keep as given."""


class AliasingWarning(WavekitWarning):
    """A tone or sweep frequency lies above half the sample clock: its samples alias."""


class ClipWarning(WavekitWarning):
    """A save met samples outside -1..+1 (or NaN) that the format cannot hold."""


class MarkerWarning(WavekitWarning):
    """A save drops or merges markers that are set."""


class TextWarning(WavekitWarning):
    """A text file holds lines that do not read as samples, or a header that disagrees."""


class PrecedenceWarning(WavekitWarning):
    """An equation uses '^' where it groups differently from ordinary arithmetic."""


class EquationError(WavekitError):
    """An equation failed. ``line`` is the 1-based number of the failing line (None when the
    library reports none, 0 for the line-feed limit), ``line_text`` that line as given, and
    ``waveform`` what the lines before the failure had already written. ``column`` and
    ``length`` place the offending token in that line (1-based; None when no place applies),
    ``sample_index`` and ``value`` name the failing sample of the value errors 2000 to 2003, and
    ``explanation`` says all of it in words, with the line and a caret under the token."""

    library = "exprgen"

    def __init__(self, code, line=None, line_text=None, waveform=None, *, column=None,
                 length=None, sample_index=None, value=None, explanation=None):
        self.line = line
        self.line_text = line_text
        self.waveform = waveform
        self.column = column
        self.length = length
        self.sample_index = sample_index
        self.value = value
        self.explanation = explanation
        detail = None
        if line:
            detail = f"line {line}" + (f": {line_text!r}" if line_text is not None else "")
        super().__init__(code, EXPRGEN_MEANINGS.get(code, "unknown error code"), detail)
        if explanation:
            # The place as the front ends show it: what is wrong there, the line, a caret.
            self._text = f"{self.library} error {code}: {explanation}"
            self.args = (self._text,)

    def __str__(self):
        return self._text


class SegmentError(ValueError, IndexError):
    """A segment or range that lies outside the waveform."""


class ShapeError(WavekitError):
    """A shape or arithmetic export reported a failure."""

    library = "shapegen"

    def __init__(self, code, detail=None):
        super().__init__(code, SHAPEGEN_MEANINGS.get(code, "unknown result code"), detail)


class CalcZeroDivisionError(ShapeError, ZeroDivisionError):
    """Division of a range by the scalar 0: the waveform is left unchanged."""


class ZeroDivisorWarning(UserWarning):
    """A waveform division met zero divisors and used their nearest non-zero neighbours."""


class LibraryNotFound(WavekitError, OSError):
    """A wavekit shared library could not be found or loaded."""

    def __init__(self, message):
        WavekitError.__init__(self, None, message)


class WaveopsError(WavekitError):
    """An operation of the waveops library refused its arguments or failed; ``detail`` is the
    library's own account of what was wrong."""

    library = "waveops"
