"""The ctypes declarations against the C headers, and how the libraries are found."""

import ctypes
import shutil
import subprocess

import numpy as np
import pytest

import wavekit
from wavekit import _lib

RECORDS = {
    "WfmInfo": _lib.WfmInfo,
    "WfmSegment": _lib.WfmSegment,
    "PeriodicParams": _lib.PeriodicParams,
    "SquareParams": _lib.SquareParams,
    "PulseParams": _lib.PulseParams,
    "SincParams": _lib.SincParams,
    "ExpParams": _lib.ExpParams,
    "LorentzParams": _lib.LorentzParams,
    "ToneParams": _lib.ToneParams,
    "SweepParams": _lib.SweepParams,
    "NoiseParams": _lib.NoiseParams,
}


def test_packed_records_have_the_documented_layout():
    assert ctypes.sizeof(_lib.WfmInfo) == 16
    assert [getattr(_lib.WfmInfo, f).offset for f in ("pointCount", "clock", "sampleBits")] == [
        0, 4, 12]
    assert ctypes.sizeof(_lib.WfmSegment) == 32
    fields = ("mode", "amplitude", "offset", "startIndex", "endIndex", "totalLength")
    assert [getattr(_lib.WfmSegment, f).offset for f in fields] == [0, 4, 12, 20, 24, 28]


def test_records_match_the_c_headers(tmp_path, header_dirs):
    """Every field offset and record size as a C compiler lays out the public headers."""
    cc = shutil.which("cc") or shutil.which("gcc")
    if cc is None:
        pytest.skip("no C compiler")
    lines = ["#include <stddef.h>", "#include <stdio.h>", "#include <wavekit/wavio.h>",
             "#include <wavekit/shapegen.h>", "int main(void) {"]
    for name, record in RECORDS.items():
        lines.append(f'printf("{name} size %zu\\n", sizeof({name}));')
        for field, _ in record._fields_:
            lines.append(f'printf("{name} {field} %zu\\n", offsetof({name}, {field}));')
    lines += ["return 0;", "}"]
    source = tmp_path / "layout.c"
    source.write_text("\n".join(lines))
    exe = tmp_path / "layout"
    includes = [f"-I{d}" for d in header_dirs]
    subprocess.run([cc, "-std=c99", *includes, str(source), "-o", str(exe)], check=True)
    c_layout = {}
    for row in subprocess.run([str(exe)], check=True, capture_output=True,
                              text=True).stdout.splitlines():
        name, field, value = row.split()
        c_layout[(name, field)] = int(value)
    for name, record in RECORDS.items():
        assert c_layout[(name, "size")] == ctypes.sizeof(record), name
        for field, _ in record._fields_:
            assert c_layout[(name, field)] == getattr(record, field).offset, (name, field)


def test_a_library_named_by_its_variable_must_load(monkeypatch, tmp_path):
    monkeypatch.setenv("WAVEKIT_WAVIO_LIB", str(tmp_path / "missing.so"))
    library = _lib._Library("wavio")
    assert not library.available()
    with pytest.raises(wavekit.LibraryNotFound, match="WAVEKIT_WAVIO_LIB") as err:
        library.dll()
    assert isinstance(err.value, wavekit.WavekitError)
    assert isinstance(err.value, OSError)


def test_library_search_order(monkeypatch, tmp_path):
    monkeypatch.setenv("WAVEKIT_SHAPEGEN_LIB", "/explicit/libshapegen.so")
    monkeypatch.setenv("WAVEKIT_LIB_DIR", f"/first{_lib.os.pathsep}/second")
    found = _lib._candidates("shapegen")
    assert found[:3] == ["/explicit/libshapegen.so", "/first/libshapegen.so",
                         "/second/libshapegen.so"]
    assert found[3].endswith("wavekit/libshapegen.so")  # next to the package


def test_arrays_cross_the_interface_without_conversion(need_wavio):
    """ndpointer refuses an array that would need a copy, so no call converts silently."""
    info = _lib.WfmInfo(2, 1.0e8, 0)
    markers = np.zeros(2, dtype=np.int32)
    with pytest.raises(ctypes.ArgumentError):
        _lib.wavio.arbSaveWfmData(0, b"/nonexistent/x", ctypes.byref(info),
                                  np.zeros(2, dtype=np.float32), markers, markers)
    with pytest.raises(ctypes.ArgumentError):
        _lib.wavio.arbSaveWfmData(0, b"/nonexistent/x", ctypes.byref(info),
                                  np.zeros(4)[::2], markers, markers)


def test_waveform_keeps_suitable_arrays():
    samples = np.linspace(-1, 1, 5)
    marker1 = np.array([0, 1, 0, 1, 0], dtype=np.int32)
    marker2 = np.array([True, False, False, False, True])
    w = wavekit.Waveform(samples, marker1, marker2)
    assert w.samples is samples and w.marker1 is marker1 and w.marker2 is marker2
    w = wavekit.Waveform([0, 1, 2], marker1=[0.0, 0.5, 0.0])
    assert w.samples.dtype == np.float64 and list(w.marker1) == [0, 1, 0]
    with pytest.raises(ValueError):
        wavekit.Waveform(np.zeros((2, 2)))
    with pytest.raises(ValueError):
        wavekit.Waveform(np.zeros(3), marker1=np.zeros(2))
