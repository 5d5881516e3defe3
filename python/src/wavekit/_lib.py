"""ctypes bindings of the three wavekit shared libraries.

Each library is loaded on first use, so the package imports (and the other two libraries work)
when one of them is absent. Search order for a library, first hit wins:

1. ``WAVEKIT_WAVIO_LIB`` / ``WAVEKIT_EXPRGEN_LIB`` / ``WAVEKIT_SHAPEGEN_LIB``: the file itself;
2. ``WAVEKIT_LIB_DIR``: a list of directories (``os.pathsep`` separated);
3. the package directory (the libraries a wheel carries next to ``__init__.py``);
4. the prefix's library folder, for a package that ``cmake --install`` put into the prefix's
   site-packages (it leaves ``_libdir.py`` with the folder relative to the package);
5. the system loader (an installed library).

The records are declared exactly as the C headers lay them out: ``WfmInfo`` and ``WfmSegment``
are packed, the shape parameter blocks are ordinary naturally aligned structs.
"""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from pathlib import Path

import numpy as np
from numpy.ctypeslib import ndpointer

from .errors import LibraryNotFound

# Arrays cross the interface by pointer; ndpointer refuses anything that is not already of the
# exact dtype and contiguous, so a silent conversion (and copy) can never happen here.
_F64 = ndpointer(dtype=np.float64, ndim=1, flags="C_CONTIGUOUS")
_F64_W = ndpointer(dtype=np.float64, ndim=1, flags=("C_CONTIGUOUS", "WRITEABLE"))
_I32_W = ndpointer(dtype=np.int32, ndim=1, flags=("C_CONTIGUOUS", "WRITEABLE"))
_I32 = ndpointer(dtype=np.int32, ndim=1, flags="C_CONTIGUOUS")
_U16_W = ndpointer(dtype=np.uint16, ndim=1, flags=("C_CONTIGUOUS", "WRITEABLE"))
_U32 = ndpointer(dtype=np.uint32, ndim=1, flags="C_CONTIGUOUS")

_c_int32 = ctypes.c_int32
_c_double = ctypes.c_double
_c_path = ctypes.c_char_p


class WfmInfo(ctypes.Structure):
    """Waveform descriptor of every wavio load and save export (packed, 16 bytes)."""

    _pack_ = 1
    _fields_ = [
        ("pointCount", ctypes.c_int32),
        ("clock", ctypes.c_double),
        ("sampleBits", ctypes.c_int32),
    ]


class WfmSegment(ctypes.Structure):
    """Segment record of every shapegen shape export (packed, 32 bytes)."""

    _pack_ = 1
    _fields_ = [
        ("mode", ctypes.c_int32),
        ("amplitude", ctypes.c_double),
        ("offset", ctypes.c_double),
        ("startIndex", ctypes.c_int32),
        ("endIndex", ctypes.c_int32),
        ("totalLength", ctypes.c_int32),
    ]


class EquationDiagnostic(ctypes.Structure):
    """Where the calling thread's last equation call failed (packed, 28 bytes)."""

    _pack_ = 1
    _fields_ = [
        ("error", ctypes.c_int32),
        ("line", ctypes.c_int32),
        ("column", ctypes.c_int32),
        ("length", ctypes.c_int32),
        ("sampleIndex", ctypes.c_int32),
        ("value", ctypes.c_double),
    ]


class PeriodicParams(ctypes.Structure):
    _fields_ = [("cycles", ctypes.c_double), ("phase", ctypes.c_double)]


class SquareParams(ctypes.Structure):
    _fields_ = [
        ("cycles", ctypes.c_double),
        ("phase", ctypes.c_double),
        ("duty", ctypes.c_double),
        ("riseTime", ctypes.c_double),
        ("fallTime", ctypes.c_double),
        ("riseShape", ctypes.c_int32),
        ("fallShape", ctypes.c_int32),
    ]


class PulseParams(ctypes.Structure):
    _fields_ = [
        ("cycles", ctypes.c_double),
        ("phase", ctypes.c_double),
        ("width", ctypes.c_double),
        ("riseTime", ctypes.c_double),
        ("fallTime", ctypes.c_double),
        ("delay", ctypes.c_int32),
        ("polarity", ctypes.c_int32),
        ("riseShape", ctypes.c_int32),
        ("fallShape", ctypes.c_int32),
    ]


class SincParams(ctypes.Structure):
    _fields_ = [
        ("cycles", ctypes.c_double),
        ("spare", ctypes.c_double),
        ("zeroCrossings", ctypes.c_int32),
    ]


class ExpParams(ctypes.Structure):
    _fields_ = [
        ("cycles", ctypes.c_double),
        ("spare", ctypes.c_double),
        ("timeConstant", ctypes.c_double),
    ]


class LorentzParams(ctypes.Structure):
    _fields_ = [
        ("cycles", ctypes.c_double),
        ("spare", ctypes.c_double),
        ("centre", ctypes.c_double),
        ("halfWidth", ctypes.c_double),
    ]


class ToneParams(ctypes.Structure):
    _fields_ = [
        ("startFrequency", ctypes.c_double),
        ("stopFrequency", ctypes.c_double),
        ("stepFrequency", ctypes.c_double),
    ]


class SweepParams(ctypes.Structure):
    _fields_ = [
        ("startFrequency", ctypes.c_double),
        ("stopFrequency", ctypes.c_double),
        ("sweepTime", ctypes.c_double),
    ]


class NoiseParams(ctypes.Structure):
    _fields_ = [("spare", ctypes.c_double), ("noiseType", ctypes.c_int32)]


_P = ctypes.POINTER

# name -> (restype, argtypes), per library, in the order of the C headers.
_WAVIO = {
    "arbCheckFileFormat": (_c_int32, [_c_path, _P(_c_int32)]),
    "arbSetFileThreads": (_c_int32, [_c_int32]),
    "arbLoadWfmDataSize": (_c_int32, [_P(_c_int32), _c_path, _P(_c_int32)]),
    "arbLoadWfmData": (
        _c_int32,
        [_c_int32, _c_path, _P(WfmInfo), _F64_W, _I32_W, _I32_W, _c_int32],
    ),
    "arbSaveWfmData": (_c_int32, [_c_int32, _c_path, _P(WfmInfo), _F64, _I32, _I32]),
    "arbSave7100WfmData": (_c_int32, [_c_path, _P(WfmInfo), _F64, _U16_W]),
    "arbSave6200WfmData": (
        _c_int32,
        [_c_double, _c_double, _c_path, _P(WfmInfo), _F64, _I32, _I32],
    ),
    "arbSaveR6200ToR6200": (
        _c_int32,
        [
            _c_int32, _c_path, _U32, _c_double, _c_double, _c_double, _c_double,
            _c_int32, _c_int32, _c_int32,
        ],
    ),
    "arbLoadCSVDataSize": (
        _c_int32,
        [_P(_c_int32), _c_path, _P(WfmInfo), _c_int32, _c_int32, _c_int32],
    ),
    "arbLoadCSVData": (
        _c_int32,
        [
            _c_int32, _c_path, _P(WfmInfo), _F64_W, _I32_W, _I32_W,
            _c_int32, _c_int32, _c_int32,
        ],
    ),
    "float2int": (None, [ctypes.c_float, _P(ctypes.c_ubyte)]),
    "arbSetMessageBoxHandler": (None, [ctypes.c_void_p]),
}

# The library's one message box ("Error: Data Write", once per byte of a failed header write):
# without a handler it prints a line per byte on standard error, which the save's exception
# says once, with the system's reason.
MESSAGE_BOX_HANDLER = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_char_p)
_silent_message_box = MESSAGE_BOX_HANDLER(lambda text, caption: None)


def silence_message_box():
    wavio.arbSetMessageBoxHandler(ctypes.cast(_silent_message_box, ctypes.c_void_p))

_EXPRGEN = {
    "arbSetClockVal": (None, [_c_double]),
    "arbSetEquThreads": (_c_int32, [_c_int32]),
    "arbMakeWfmEqu": (
        _c_int32,
        [ctypes.c_char_p, _c_int32, _F64_W, _I32_W, _I32_W, _P(_c_int32), _P(_c_int32)],
    ),
    "arbGetEquationDiagnostic": (_c_int32, [_P(EquationDiagnostic)]),
}


def _shape(block):
    return (_c_int32, [_P(WfmSegment), _P(block), _F64_W])


def _timed_shape(block):
    return (_c_int32, [_P(WfmSegment), _P(_c_double), _P(block), _F64_W])


_SHAPEGEN = {
    "arbMakeWfmSine": _shape(PeriodicParams),
    "arbMakeWfmTriangle": _shape(PeriodicParams),
    "arbMakeWfmDC": _shape(PeriodicParams),
    "arbMakeWfmSquare": _shape(SquareParams),
    "arbMakeWfmPulse": _shape(PulseParams),
    "arbMakeWfmSinc": _shape(SincParams),
    "arbMakeWfmExpRise": _shape(ExpParams),
    "arbMakeWfmExpDecay": _shape(ExpParams),
    "arbMakeWfmLorentz": _timed_shape(LorentzParams),
    "arbMakeWfmLorentz_T": _timed_shape(LorentzParams),
    "arbMakeWfmMultiTone": _timed_shape(ToneParams),
    "arbMakeWfmSweep": _timed_shape(SweepParams),
    "arbMakeWfmSweep_T": _timed_shape(SweepParams),
    "arbMakeWfmNoise": _shape(NoiseParams),
    "arbSetNoiseSeed": (None, [_c_int32, ctypes.c_uint32]),
    "arbSetShapeThreads": (_c_int32, [_c_int32]),
    "arbCalcScalar": (_c_int32, [_c_int32, _F64_W, _c_double, _c_int32, _c_int32]),
    "arbCalcWfm": (_c_int32, [_c_int32, _F64_W, _F64, _c_double, _c_int32, _c_int32]),
}



class WopWave(ctypes.Structure):
    """A waveform as the operations library takes it (an ordinary, naturally aligned struct)."""

    _fields_ = [
        ("samples", ctypes.POINTER(ctypes.c_double)),
        ("marker1", ctypes.POINTER(ctypes.c_int32)),
        ("marker2", ctypes.POINTER(ctypes.c_int32)),
        ("count", ctypes.c_int64),
        ("capacity", ctypes.c_int64),
        ("clock", ctypes.c_double),
    ]


WOP_HARMONICS = 9


class WopFigures(ctypes.Structure):
    """The figures of wopAnalyse (an ordinary, naturally aligned struct)."""

    _fields_ = [
        ("points", ctypes.c_int64),
        ("window", ctypes.c_int32),
        ("tone", ctypes.c_int32),
        ("clock", ctypes.c_double),
        ("binHz", ctypes.c_double),
        ("dc", ctypes.c_double),
        ("rms", ctypes.c_double),
        ("peak", ctypes.c_double),
        ("crestFactor", ctypes.c_double),
        ("toneShare", ctypes.c_double),
        ("fundamentalHz", ctypes.c_double),
        ("fundamentalDbfs", ctypes.c_double),
        ("harmonicHz", ctypes.c_double * WOP_HARMONICS),
        ("harmonicDbc", ctypes.c_double * WOP_HARMONICS),
        ("thdDbc", ctypes.c_double),
        ("thdPercent", ctypes.c_double),
        ("sfdrDb", ctypes.c_double),
        ("spurHz", ctypes.c_double),
        ("snrDb", ctypes.c_double),
        ("sinadDb", ctypes.c_double),
        ("enob", ctypes.c_double),
        ("noiseDbfs", ctypes.c_double),
    ]
class WopQuantError(ctypes.Structure):
    _fields_ = [("rmsCodes", ctypes.c_double), ("peakCodes", ctypes.c_double),
                ("snrDb", ctypes.c_double), ("limited", ctypes.c_int64)]


class WopColumnInfo(ctypes.Structure):
    _fields_ = [("rows", ctypes.c_int64), ("headerLines", ctypes.c_int32),
                ("separator", ctypes.c_int32), ("columns", ctypes.c_int32),
                ("reserved", ctypes.c_int32)]


class WopSoundInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("rate", ctypes.c_double),
                ("channels", ctypes.c_int32), ("container", ctypes.c_int32),
                ("encoding", ctypes.c_int32), ("bits", ctypes.c_int32)]


_WAVEOPS = {
    "wopVersion": (ctypes.c_char_p, []),
    "wopErrorText": (ctypes.c_char_p, [_c_int32]),
    "wopLastDetail": (ctypes.c_char_p, []),
    "wopSetThreads": (_c_int32, [_c_int32]),
    # Spectrum and figures.
    "wopWindowName": (ctypes.c_char_p, [_c_int32]),
    "wopWindow": (_c_int32, [_c_int32, ctypes.c_int64, _F64_W]),
    "wopFft": (_c_int32, [ctypes.c_void_p, ctypes.c_int64, _c_int32]),
    "wopRealFft": (_c_int32, [_F64, ctypes.c_int64, ctypes.c_void_p, ctypes.c_int64]),
    "wopSpectrumBins": (ctypes.c_int64, [ctypes.c_int64]),
    "wopSpectrum": (
        _c_int32,
        [_P(WopWave), ctypes.c_int64, ctypes.c_int64, _c_int32, _F64_W, ctypes.c_int64],
    ),
    "wopAnalyse": (
        _c_int32,
        [_P(WopWave), ctypes.c_int64, ctypes.c_int64, _c_int32, ctypes.c_double, _P(WopFigures)],
    ),
    "wopPeaks": (
        _c_int32,
        [_P(WopWave), ctypes.c_int64, ctypes.c_int64, _c_int32, ctypes.c_double, _F64_W, _F64_W,
         ctypes.c_int64, _P(ctypes.c_int64)],
    ),
    # Edits by range and markers (ops.py).
    "wopCrop": (_c_int32, [ctypes.POINTER(WopWave), ctypes.c_int64, ctypes.c_int64]),
    "wopDelete": (_c_int32, [ctypes.POINTER(WopWave), ctypes.c_int64, ctypes.c_int64]),
    "wopInsert": (_c_int32, [ctypes.POINTER(WopWave), ctypes.c_int64, ctypes.POINTER(WopWave)]),
    "wopConcatLength": (_c_int32, [ctypes.POINTER(WopWave), _c_int32,
                                   ctypes.POINTER(ctypes.c_int64)]),
    "wopConcatenate": (_c_int32, [ctypes.POINTER(WopWave), _c_int32, ctypes.POINTER(WopWave)]),
    "wopRepeatLength": (_c_int32, [ctypes.c_int64, ctypes.c_int64,
                                   ctypes.POINTER(ctypes.c_int64)]),
    "wopRepeat": (_c_int32, [ctypes.POINTER(WopWave), ctypes.c_int64]),
    "wopPadLength": (_c_int32, [ctypes.c_int64, ctypes.c_int64, ctypes.c_int64,
                                ctypes.POINTER(ctypes.c_int64)]),
    "wopPad": (_c_int32, [ctypes.POINTER(WopWave), ctypes.c_int64, ctypes.c_int64, _c_int32,
                          _c_double]),
    "wopReverse": (_c_int32, [ctypes.POINTER(WopWave), ctypes.c_int64, ctypes.c_int64]),
    "wopNormalize": (_c_int32, [ctypes.POINTER(WopWave), ctypes.c_int64, ctypes.c_int64,
                                _c_int32, _c_double, ctypes.POINTER(ctypes.c_double)]),
    "wopScale": (_c_int32, [ctypes.POINTER(WopWave), ctypes.c_int64, ctypes.c_int64, _c_double,
                            _c_double]),
    "wopCheckRule": (_c_int32, [ctypes.c_char_p]),
    "wopMarkers": (_c_int32, [ctypes.POINTER(WopWave), _c_int32, _c_int32, ctypes.c_int64,
                              ctypes.c_int64, ctypes.c_char_p]),
    "wopMarkEdges": (_c_int32, [ctypes.POINTER(WopWave), _c_int32, ctypes.c_char_p, _c_int32,
                                ctypes.c_int64, ctypes.c_int64, ctypes.c_int64]),
    "wopCopyMarkers": (_c_int32, [ctypes.POINTER(WopWave), ctypes.POINTER(WopWave), _c_int32,
                                  ctypes.c_int64]),
    # Resampling, quantisation and the exchange formats (resample.py, exchange.py).
    "wopResampleLength": (_c_int32, [ctypes.c_int64, _c_double, _c_double,
                                     _P(ctypes.c_int64)]),
    "wopResample": (_c_int32, [_P(WopWave), _P(WopWave), ctypes.c_int64, _c_int32, _c_int32]),
    "wopQuantize": (_c_int32, [_F64, ctypes.c_void_p, ctypes.c_int64, _c_int32, _c_int32,
                               _c_int32, ctypes.c_uint64, _P(WopQuantError)]),
    "wopRawLength": (_c_int32, [ctypes.c_int64, _c_int32, _P(ctypes.c_int64)]),
    "wopRawDecode": (_c_int32, [ctypes.c_char_p, ctypes.c_int64, _c_int32, _P(WopWave)]),
    "wopRawEncode": (_c_int32, [_P(WopWave), _c_int32, ctypes.c_void_p, ctypes.c_int64,
                                _P(ctypes.c_int64)]),
    "wopColumnScan": (_c_int32, [ctypes.c_char_p, ctypes.c_int64, _c_int32, _c_int32,
                                 _P(WopColumnInfo)]),
    "wopColumnRead": (_c_int32, [ctypes.c_char_p, ctypes.c_int64, _c_int32, _P(WopColumnInfo),
                                 _P(WopWave)]),
    "wopSoundInfo": (_c_int32, [ctypes.c_char_p, _P(WopSoundInfo)]),
    "wopSoundLoad": (_c_int32, [ctypes.c_char_p, _c_int32, _P(WopWave)]),
    "wopSoundSave": (_c_int32, [ctypes.c_char_p, _P(WopWave), _c_int32, _c_int32,
                                _P(ctypes.c_int64)]),
}



class WkrTextOptions(ctypes.Structure):
    """What the text check of the rules library is told about the load (naturally aligned)."""

    _fields_ = [
        ("headerLines", ctypes.c_int64),
        ("bits", ctypes.c_int32),
        ("readingNamed", ctypes.c_int32),
        ("spelling", ctypes.c_int32),
        ("reserved", ctypes.c_int32),
    ]


class WkrTextResult(ctypes.Structure):
    """What the text check found (naturally aligned)."""

    _fields_ = [
        ("lines", ctypes.c_int64),
        ("numeric", ctypes.c_int64),
        ("notNumbers", ctypes.c_int64),
        ("misread", ctypes.c_int64),
        ("oddMarkers", ctypes.c_int64),
        ("sizeHeader", ctypes.c_int64),
        ("clock", ctypes.c_double),
    ]


# The length of a message record's text, its zero included (WKR_MESSAGE_CHARS).
WKR_MESSAGE_CHARS = 1024


class WkrMessage(ctypes.Structure):
    """One message of the rules library: severity, stable code, the line it names, the text."""

    _fields_ = [
        ("severity", ctypes.c_int32),
        ("code", ctypes.c_int32),
        ("line", ctypes.c_int64),
        ("text", ctypes.c_char * WKR_MESSAGE_CHARS),
    ]


class WkrCsvOptions(ctypes.Structure):
    """What the CSV check of the rules library is told (naturally aligned)."""

    _fields_ = [
        ("skipLines", ctypes.c_int64),
        ("skipGiven", ctypes.c_int32),
        ("spelling", ctypes.c_int32),
    ]


class WkrCsvResult(ctypes.Structure):
    _fields_ = [("skipLines", ctypes.c_int64), ("dataLines", ctypes.c_int64)]


class WkrShapeArgs(ctypes.Structure):
    """What the shape check of the rules library is told (naturally aligned)."""

    _fields_ = [
        ("segment", ctypes.c_double),
        ("clock", ctypes.c_double),
        ("cycles", ctypes.c_double),
        ("timeConstant", ctypes.c_double),
        ("startFrequency", ctypes.c_double),
        ("stopFrequency", ctypes.c_double),
        ("stepFrequency", ctypes.c_double),
        ("sweepTime", ctypes.c_double),
        ("sweepTimeGiven", ctypes.c_int32),
        ("reserved", ctypes.c_int32),
    ]


class WkrEquationFailure(ctypes.Structure):
    """A failed equation run as the rules library explains it (naturally aligned)."""

    _fields_ = [
        ("error", ctypes.c_int32),
        ("line", ctypes.c_int32),
        ("column", ctypes.c_int32),
        ("length", ctypes.c_int32),
        ("sampleIndex", ctypes.c_int32),
        ("reserved", ctypes.c_int32),
        ("value", ctypes.c_double),
    ]


_MSG = _P(WkrMessage)
class WkrSaveOptions(ctypes.Structure):
    """What the save check of the rules library is told (naturally aligned)."""

    _fields_ = [
        ("format", ctypes.c_char_p),
        ("encoding", ctypes.c_char_p),
        ("clock", ctypes.c_double),
        ("clip", ctypes.c_int32),
        ("spelling", ctypes.c_int32),
    ]


class WkrSaveResult(ctypes.Structure):
    _fields_ = [*((name, ctypes.c_int64)
                  for name in ("outside", "nan", "changed", "marker1", "marker2")),
                ("clock", ctypes.c_double)]


class WkrOutputFacts(ctypes.Structure):
    """What the output rules are told about a name (naturally aligned)."""

    _fields_ = [
        ("kind", ctypes.c_int32),
        ("existingFile", ctypes.c_int32),
        ("writable", ctypes.c_int32),
        ("force", ctypes.c_int32),
        ("spelling", ctypes.c_int32),
        ("createOnly", ctypes.c_char_p),
    ]


class WkrOutputPlan(ctypes.Structure):
    _fields_ = [("method", ctypes.c_int32), ("keepMode", ctypes.c_int32)]


class WkrOpenFacts(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int32) for name in ("recognised", "fromText", "csvNamed",
                                                     "layout")]


class WkrOpenPlan(ctypes.Structure):
    _fields_ = [("route", ctypes.c_int32), ("layouts", ctypes.c_int32 * 2),
                *((name, ctypes.c_int32) for name in ("layoutCount", "checkLines", "binary",
                                                      "scopeCsv", "byteOrderMark"))]


class WkrTrailerResult(ctypes.Structure):
    _fields_ = [("clock", ctypes.c_double), ("absent", ctypes.c_int32),
                ("reserved", ctypes.c_int32)]


_RULES = {
    "wkrVersion": (ctypes.c_char_p, []),
    "wkrSetThreads": (_c_int32, [_c_int32]),
    "wkrFormatNumber": (_c_int32, [ctypes.c_double, ctypes.c_char_p, _c_int32]),
    "wkrCheckText": (
        _c_int32,
        [_c_path, _P(WkrTextOptions), _F64, _I32, _I32, ctypes.c_int64, _P(WkrTextResult),
         _P(WkrMessage), _c_int32, _P(ctypes.c_int32)],
    ),
    "wkrCheckCsv": (
        _c_int32,
        [_c_path, _P(WkrCsvOptions), _P(WkrCsvResult), _P(WkrMessage), _c_int32,
         _P(ctypes.c_int32)],
    ),
    "wkrCheckWhole": (_c_int32, [ctypes.c_char_p, ctypes.c_double, ctypes.c_char_p,
                                 ctypes.c_int64, ctypes.c_int64, _P(ctypes.c_int64), _MSG]),
    "wkrCheckNumber": (_c_int32, [ctypes.c_char_p, ctypes.c_double, ctypes.c_char_p, _MSG]),
    "wkrCheckThreads": (_c_int32, [ctypes.c_double, ctypes.c_char_p, _c_int32,
                                   _P(ctypes.c_int32), _MSG]),
    "wkrCheckCalcScalar": (_c_int32, [_c_int32, ctypes.c_double, _MSG]),
    "wkrCheckSkip": (_c_int32, [ctypes.c_int64, ctypes.c_int64, _c_int32, _MSG]),
    "wkrCsvSkipPastEnd": (_c_int32, [_c_int32, _MSG]),
    "wkrCheckFormatOptions": (_c_int32, [ctypes.c_char_p, _c_int32, _c_int32, _c_int32, _MSG]),
    "wkrCheckShape": (_c_int32, [ctypes.c_char_p, _P(WkrShapeArgs), _c_int32, _MSG, _c_int32,
                                 _P(ctypes.c_int32)]),
    "wkrFormatSi": (_c_int32, [ctypes.c_double, ctypes.c_char_p, ctypes.c_char_p, _c_int32]),
    "wkrExplainEquation": (_c_int32, [ctypes.c_char_p, ctypes.c_int64, _P(WkrEquationFailure),
                                      ctypes.c_char_p, _c_int32, ctypes.c_char_p, _c_int32]),
    "wkrPrecedenceNotes": (_c_int32, [ctypes.c_char_p, ctypes.c_int64, _MSG, _c_int32,
                                      _P(ctypes.c_int32)]),
    "wkrCheckSave": (
        _c_int32,
        [_P(WkrSaveOptions), _F64, _F64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64,
         _P(WkrSaveResult), _P(WkrMessage), _c_int32, _P(ctypes.c_int32)],
    ),
    "wkrCheckSaveCount": (_c_int32, [ctypes.c_char_p, ctypes.c_int64, _P(WkrMessage)]),
    "wkrPlanOutput": (
        _c_int32, [_c_path, _P(WkrOutputFacts), _P(WkrOutputPlan), _P(WkrMessage)],
    ),
    "wkrDescriptorOfName": (_c_int32, [_c_path]),
    "wkrPlanOpen": (_c_int32, [ctypes.c_char_p, ctypes.c_int64, _P(WkrOpenFacts),
                               _P(WkrOpenPlan), _MSG]),
    "wkrCheckTextOpen": (_c_int32, [_P(WkrOpenPlan), _MSG]),
    "wkrCheckClock": (_c_int32, [ctypes.c_double, _P(ctypes.c_double), _MSG, _c_int32,
                                 _P(ctypes.c_int32)]),
    "wkrMagicSamplesEnd": (_c_int32, [ctypes.c_char_p, ctypes.c_int64, _P(ctypes.c_int64)]),
    "wkrCheckMagicTrailer": (
        _c_int32,
        [ctypes.c_char_p, ctypes.c_int64, ctypes.c_int64, ctypes.c_int64, ctypes.c_double,
         _P(WkrTrailerResult), _MSG, _c_int32, _P(ctypes.c_int32)],
    ),
    "wkrPreambleInterval": (_c_int32, [ctypes.c_char_p, ctypes.c_int64, _P(ctypes.c_double)]),
    "wkrCheckCodes": (_c_int32, [_F64, ctypes.c_int64, _c_int32, _MSG, _c_int32,
                                 _P(ctypes.c_int32)]),
    "wkrCheckCountFits": (_c_int32, [ctypes.c_char_p, ctypes.c_int64, ctypes.c_int64, _MSG]),
    "wkrCheckMemory": (_c_int32, [ctypes.c_int64, ctypes.c_int64, ctypes.c_double, _MSG]),
}

_TABLES = {"wavio": _WAVIO, "exprgen": _EXPRGEN, "shapegen": _SHAPEGEN, "waveops": _WAVEOPS,
           "waverules": _RULES}


def _file_names(name: str) -> list[str]:
    if sys.platform == "win32":
        return [f"{name}.dll", f"lib{name}.dll"]
    if sys.platform == "darwin":
        return [f"lib{name}.dylib"]
    return [f"lib{name}.so"]


def _loader():
    # The exports use the platform's standard calling convention: stdcall on Windows. errno is
    # kept per call, so a failed save can say the system's reason.
    cls = ctypes.WinDLL if sys.platform == "win32" else ctypes.CDLL
    return lambda name: cls(name, use_errno=True)


def env_var(name: str) -> str:
    return f"WAVEKIT_{name.upper()}_LIB"


def _candidates(name: str) -> list[str]:
    found = []
    explicit = os.environ.get(env_var(name))
    if explicit:
        found.append(explicit)
    for folder in filter(None, os.environ.get("WAVEKIT_LIB_DIR", "").split(os.pathsep)):
        found.extend(str(Path(folder) / f) for f in _file_names(name))
    here = Path(__file__).resolve().parent
    found.extend(str(here / f) for f in _file_names(name))
    try:
        from . import _libdir
    except ImportError:
        pass
    else:
        lib_dir = (here / _libdir.RELATIVE).resolve()
        names = _file_names(name) + ([f"lib{name}.so.1"] if sys.platform.startswith("linux") else [])
        found.extend(str(lib_dir / f) for f in names)
    return found


class _Library:
    """One shared library, loaded on first use, with its exports typed from the table."""

    def __init__(self, name: str):
        self.name = name
        self._dll = None
        self._guard = threading.Lock()
        # wavio and exprgen keep unguarded module state that links consecutive calls (the
        # detected record version, the parsed preamble, the clock): callers hold this lock
        # around every sequence of calls that belongs together.
        self.lock = threading.RLock()

    def _open(self):
        explicit = os.environ.get(env_var(self.name))
        if explicit:
            # A library named by its own variable is the one wanted: no fallback.
            try:
                return _loader()(explicit)
            except OSError as exc:
                raise LibraryNotFound(
                    f"{env_var(self.name)}={explicit} cannot be loaded: {exc}"
                ) from None
        errors = []
        for path in _candidates(self.name):
            if not os.path.exists(path):
                continue
            try:
                return _loader()(path)
            except OSError as exc:
                errors.append(f"{path}: {exc}")
        # An installed library without its development link is found by its soname.
        system_names = _file_names(self.name)
        if sys.platform.startswith("linux"):
            system_names.append(f"lib{self.name}.so.1")
        for file_name in system_names:
            try:
                return _loader()(file_name)
            except OSError as exc:
                errors.append(f"{file_name}: {exc}")
        raise LibraryNotFound(
            f"the {self.name} library was not found; set WAVEKIT_LIB_DIR to the build folder "
            f"that holds {_file_names(self.name)[0]} (tried: {'; '.join(errors) or 'nothing'})"
        )

    def dll(self):
        with self._guard:
            if self._dll is None:
                dll = self._open()
                for export, (restype, argtypes) in _TABLES[self.name].items():
                    fn = getattr(dll, export)
                    fn.restype = restype
                    fn.argtypes = argtypes
                self._dll = dll
            return self._dll

    def available(self) -> bool:
        try:
            self.dll()
        except LibraryNotFound:
            return False
        return True

    def __getattr__(self, export: str):
        if export.startswith(("arb", "wop", "wkr")) or export == "float2int":
            return getattr(self.dll(), export)
        raise AttributeError(export)


wavio = _Library("wavio")
exprgen = _Library("exprgen")
shapegen = _Library("shapegen")
waveops = _Library("waveops")
waverules = _Library("waverules")


def fs_path(path, name="path") -> str:
    """A str, bytes or os.PathLike path as a str (bytes decoded as the file system does)."""
    try:
        return os.fsdecode(os.fspath(path))
    except TypeError:
        raise TypeError(
            f"{name} must be a str, bytes or os.PathLike, not {type(path).__name__}"
        ) from None


def encode_path(path) -> bytes:
    """A path as the narrow NUL-terminated string the libraries take."""
    data = os.fsencode(fs_path(path))
    if b"\0" in data:
        raise ValueError("path contains a NUL character")
    return data
