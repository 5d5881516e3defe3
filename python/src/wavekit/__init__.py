"""wavekit for numpy: waveform files, equations and standard shapes.

    >>> import wavekit
    >>> from wavekit import shapes
    >>> w = shapes.sine(1000, cycles=5, clock=1e6)
    >>> wavekit.save("sine.wfm", w, format="magic2003")
    >>> wavekit.load("sine.wfm").format
    'magic2003'

Edits by range and markers are in ``wavekit.ops`` (the operations library, waveops):

    >>> from wavekit import ops
    >>> len(ops.pad(ops.repeat(w, 3), multiple=32))
    3008

The shared libraries (wavio, exprgen, shapegen, waveops) are found through WAVEKIT_LIB_DIR (a list
of folders), WAVEKIT_<NAME>_LIB (one file each), next to this package, or by the system loader;
each is loaded on first use. Large jobs use every processor the process may run on;
``wavekit.set_threads(n)`` changes that for all of them, and ``threads=n`` on equation,
load, save and calc for one call. Results are the same at every setting.
"""

from . import analysis, shapes
from . import ops, shapes
from ._threads import set_threads
from .equation import equation
from .errors import (
    AliasingWarning,
    CalcZeroDivisionError,
    ClipWarning,
    ClockWarning,
    LossWarning,
    EquationError,
    LibraryNotFound,
    MarkerWarning,
    PairingWarning,
    PrecedenceWarning,
    SegmentError,
    ShapeError,
    TextWarning,
    WavekitError,
    WavekitWarning,
    WaveopsError,
    WavioError,
    ZeroDivisorWarning,
)
from .files import (
    READABLE_FORMATS,
    WRITABLE_FORMATS,
    FileFormat,
    detect,
    load,
    save,
    save_legacy_words,
)
from .shapes import calc
from .waveform import Waveform
from .resample import QuantizationError, quantization_error, quantize, resample, resample_length
from .exchange import (
    load_column,
    load_npy,
    load_raw,
    load_sound,
    save_npy,
    save_raw,
    save_sound,
    sound_available,
)

__version__ = "1.0.0"

__all__ = [
    "Waveform",
    "detect",
    "load",
    "save",
    "save_legacy_words",
    "equation",
    "calc",
    "shapes",
    "analysis",
    "ops",
    "FileFormat",
    "READABLE_FORMATS",
    "WRITABLE_FORMATS",
    "WavekitError",
    "WavioError",
    "WaveopsError",
    "EquationError",
    "ShapeError",
    "CalcZeroDivisionError",
    "ZeroDivisorWarning",
    "WavekitWarning",
    "ClipWarning",
    "ClockWarning",
    "LossWarning",
    "AliasingWarning",
    "MarkerWarning",
    "PairingWarning",
    "TextWarning",
    "PrecedenceWarning",
    "SegmentError",
    "LibraryNotFound",
    "set_threads",
    "resample",
    "resample_length",
    "quantize",
    "quantization_error",
    "QuantizationError",
    "load_raw",
    "save_raw",
    "load_column",
    "load_sound",
    "save_sound",
    "sound_available",
    "load_npy",
    "save_npy",
    "WaveopsError",
]
