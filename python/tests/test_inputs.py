"""Inputs the package reads as they are or refuses: text lines the format reads differently from
how they look, header lines skipped, MAGIC clock trailers, clocks that are not rates, pipes and
FIFOs, byte-order marks, equation texts from other systems, and where warnings point. The same
inputs through the tool are compared in tools/wavetool/tests/inputs_agree_test.py."""

import os
import struct
import sys
import threading
import warnings

import numpy as np
import pytest

import wavekit


def _magic2000(codes, trailer=b"CLOCK 1.0000000000e+006\n"):
    body = b"".join(struct.pack("<H", c) for c in codes)
    count = str(len(body)).encode()
    return b"MAGIC 2000\r\n#" + str(len(count)).encode() + count + body + trailer


def _load(tmp_path, name, data, **kwargs):
    path = tmp_path / name
    path.write_bytes(data)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        w = wavekit.load(path, **kwargs)
    return w, [str(c.message) for c in caught]


# file bytes, load() keywords, the samples read, a phrase of the one warning (None: no warning)
READ_CASES = {
    "crlf": (b"#CLOCK=1.0000000000e+006\r\n#SIZE=2\r\n0.5,1,0\r\n0.25,0,1\r\n", {},
             [0.5, 0.25], None),
    "line of 253": (b"0.1\n0.5" + b" " * 250 + b"\n", {}, [0.1, 0.5], None),
    "stray line": (b"Channel 2 (V)\n0.5\n0.25\n0.125\n", {}, [2.0, 0.5, 0.25, 0.125],
                   "line 1 ('Channel 2 (V)') is not a number and reads as 2"),
    "decimal comma": (b"0,5\n0,25\n", {}, [0.0, 0.0],
                      "line 1 ('0,5') holds 5 in a marker column"),
    "time column": (b"0.000000000000000000e+00 5.000000000000000000e-01\n"
                    b"1.000000000000000000e-06 2.500000000000000000e-01\n", {}, [0.0, 1e-06],
                    "holds 0.5 in a marker column"),
    "skip two lines": (b"a\nb\n0.1\n0.2\n", {"skip_lines": 2}, [0.1, 0.2], None),
    "skip no header": (b"#CLOCK=1.0000000000e+006\r\n#SIZE=2\r\n0.5,0,0\r\n0.25,0,0\r\n",
                       {"skip_lines": 0}, None,
                       "line 1 ('#CLOCK=1.0000000000e+006') is not a number"),
    "byte-order mark": (b"\xef\xbb\xbf0.1\n0.2\n", {}, [0.1, 0.2],
                        "skipped the UTF-8 byte-order mark"),
    "mark in a CSV": (b"\xef\xbb\xbf0.5\n0.25\n0.125\n", {"format": "csv"}, [0.5, 0.25, 0.125],
                      "skipped the UTF-8 byte-order mark"),
}


@pytest.mark.parametrize("case", READ_CASES)
def test_text_is_read_as_it_looks_or_said_otherwise(tmp_path, case):
    data, kwargs, samples, phrase = READ_CASES[case]
    w, said = _load(tmp_path, "in.txt", data, **kwargs)
    if samples is not None:
        np.testing.assert_array_equal(w.samples, samples)
    if phrase is None:
        assert said == []
    else:
        assert len(said) == 1 and phrase in said[0], said


REFUSED = {
    "line of 254": (b"0.1\n0.5" + b" " * 251 + b"\n0.3\n", {}, "line 2 is longer than 253"),
    "line of 2 MB": (b"0.5 " * 500000 + b"\n", {}, "line 1 is longer than 253"),
    "CR only": (b"0.5\r-0.5\r0.25\r", {}, "line 1 holds a carriage return inside it"),
    "skip past the end": (b"x\n0.5\n", {"skip_lines": 3},
                          "skip_lines=3 skips past the end: the file has 2 lines"),
    "CSV skip past the end": (b"0.5\n0.25\n", {"format": "csv", "skip_lines": 5},
                              "fewer lines than skip_lines"),
    "semicolons": (b"time;value\n0;0,5\n1;0,25\n", {"format": "csv"},
                   "separated by semicolons, not commas (line 2 ('0;0,5'))"),
    "tabs": (b"0\t0.5\n1\t0.25\n", {"format": "csv"}, "separated by tabs"),
}


@pytest.mark.parametrize("case", REFUSED)
def test_text_the_library_would_misread_is_refused(tmp_path, case):
    data, kwargs, phrase = REFUSED[case]
    with pytest.raises(wavekit.WavioError, match=None) as e:
        _load(tmp_path, "in.csv" if kwargs.get("format") == "csv" else "in.txt", data, **kwargs)
    assert phrase in str(e.value)


def _library_reading(path, count):
    """The samples and markers wavio's own load gives, through its C interface alone."""
    import ctypes
    from wavekit import _lib
    cpath = str(path).encode()
    kind, n = ctypes.c_int32(-1), ctypes.c_int32(-1)
    assert _lib.wavio.arbLoadWfmDataSize(ctypes.byref(kind), cpath, ctypes.byref(n)) == 0
    info = _lib.WfmInfo(count, 1e8, 14)
    samples = np.zeros(count)
    m1, m2 = np.zeros(count, np.int32), np.zeros(count, np.int32)
    assert _lib.wavio.arbLoadWfmData(0, cpath, ctypes.byref(info), samples, m1, m2, 0) == 0
    return samples, m1, m2


# Numbers in forms the library's number reader has read differently from how they look. The
# package warns exactly where the library's reading differs, and names the library's value.
@pytest.mark.parametrize("text", ["1e-05", "-.5", "+.5", "2e-1", "5e3,0,0", "0.25e1,1,0",
                                  "-1.5E-3;0;1"])
def test_a_line_read_as_another_value_is_named(tmp_path, text):
    path = tmp_path / "n.txt"
    path.write_bytes(b"0.5\n" + text.encode() + b"\n")
    samples, m1, m2 = _library_reading(path, 2)
    fields = [float(f) for f in text.replace(";", ",").split(",")] + [0.0, 0.0]
    same = samples[1] == fields[0] and bool(m1[1]) == (fields[1] != 0) and bool(m2[1]) == (
        fields[2] != 0)
    w, said = _load(tmp_path, "n.txt", path.read_bytes())
    np.testing.assert_array_equal(w.samples, samples)
    if same:
        assert said == []
    else:
        marks = [n for n, m in ((1, m1[1]), (2, m2[1])) if m]
        set_text = {0: "", 1: " with marker %d set" % (marks[0] if marks else 0),
                    2: " with markers 1 and 2 set"}[len(marks)]
        value = samples[1]
        shown = "%.0f" % value if value == int(value) else repr(float(value))
        assert said == ["%s: line 2 ('%s') reads as %s%s" % (path, text, shown, set_text)], said


# trailer, the clock loaded, a phrase of the warning (None: no warning)
TRAILERS = {
    "whole": (b"CLOCK 1.0000000000e+006\n", 1e6, None),
    "none": (b"", 1e8, None),
    "cut short": (b"CLOCK 1.0000000000e+0", None,
                  "the clock trailer is incomplete ('CLOCK 1.0000000000e+0', no line end)"),
    "inf": (b"CLOCK inf\n", 1e8, "the clock trailer holds inf, which is not a clock rate"),
    "negative": (b"CLOCK -1.0000000000e+006\n", 1e8, "which is not a clock rate"),
    "junk": (b"\x00junk", 1e8, "bytes after the samples are not a clock trailer"),
}


@pytest.mark.parametrize("case", TRAILERS)
def test_magic_clock_trailer(tmp_path, case):
    trailer, clock, phrase = TRAILERS[case]
    w, said = _load(tmp_path, "a.m2000", _magic2000([100, 900, 511], trailer))
    assert len(w) == 3
    if clock is not None:
        assert w.clock == clock
    if phrase is None:
        assert said == []
    else:
        assert len(said) == 1 and phrase in said[0], said
        if case == "cut short":
            # The clock the library took is the one named.
            assert f"the clock taken is {w.clock:g} Hz" in said[0]


def test_text_clock_that_is_not_a_rate(tmp_path):
    w, said = _load(tmp_path, "inf.txt", b"#CLOCK=inf\r\n#SIZE=1\r\n0.5,0,0\r\n")
    assert w.clock == 1e8
    assert said == ["%s: the #CLOCK line holds 'inf', which is not a clock rate; taken as absent: "
                    "100 MHz (default)" % (tmp_path / "inf.txt")]


@pytest.mark.skipif(sys.platform == "win32", reason="pipes and FIFOs are POSIX")
def test_pipes_and_fifos_are_read_once(tmp_path):
    data = _magic2000([100, 900, 511])
    r, w = os.pipe()
    try:
        os.write(w, data)
        os.close(w)
        w = -1
        assert wavekit.detect(f"/dev/fd/{r}").points == 3
    finally:
        os.close(r)
        if w >= 0:
            os.close(w)
    r, w = os.pipe()
    try:
        os.write(w, data)
        os.close(w)
        w = -1
        loaded = wavekit.load(f"/dev/fd/{r}")
    finally:
        os.close(r)
    assert (len(loaded), loaded.clock) == (3, 1e6)
    fifo = tmp_path / "f"
    os.mkfifo(fifo)
    writer = threading.Thread(target=fifo.write_bytes, args=(data,))
    writer.start()
    try:
        loaded = wavekit.load(fifo)
    finally:
        writer.join(timeout=30)
    assert (len(loaded), loaded.clock) == (3, 1e6)
    assert not [n for n in os.listdir(tmp_path) if n.startswith(".wavekit")]


@pytest.mark.parametrize("text", [
    "range(0,4us)\n0.5 # ämplitude in µV → half\n",
    "range(0,4us)\r\n0.5\r\n",
    "\ufeffrange(0,4us)\n0.5\n",
])
def test_equation_text_from_other_systems(text):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        w = wavekit.equation(text, 4, 1e6)
    np.testing.assert_array_equal(w.samples, [0.5] * 4)
    said = [str(c.message) for c in caught]
    assert said == (["equation: skipped the UTF-8 byte-order mark that opens the text"]
                    if text.startswith("\ufeff") else [])


def test_calc_takes_a_waveform_operand():
    a = wavekit.Waveform([0.25, 0.5, -0.5])
    b = wavekit.Waveform([0.25, 0.25, 0.25])
    np.testing.assert_array_equal(wavekit.calc("add", a, b).samples, [0.5, 0.75, -0.25])
    np.testing.assert_array_equal(wavekit.calc("subtract", a, b, 1, 2).samples,
                                  [0.25, 0.25, -0.75])


def test_warnings_point_at_the_callers_line(tmp_path):
    here = os.path.abspath(__file__)
    (tmp_path / "s.txt").write_bytes(b"x\n0.5\n0.25\n")
    calls = [
        lambda: wavekit.load(tmp_path / "s.txt"),
        lambda: wavekit.load(tmp_path / "s.txt", threads=1),
        lambda: wavekit.save(tmp_path / "o.m2000", wavekit.Waveform([2.0]), "magic2000"),
        lambda: wavekit.save(tmp_path / "o.m2000", wavekit.Waveform([2.0]), "magic2000", threads=1),
        lambda: wavekit.equation("range(0,4us)\n2*3^2\n", 4, 1e6),
    ]
    for call in calls:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            call()
        assert caught, call
        assert {os.path.abspath(c.filename) for c in caught} == {here}
