"""detect, load and save through wavio: round trips through every writable format, errors."""

import struct
from contextlib import nullcontext

import numpy as np
import pytest

import wavekit

pytestmark = pytest.mark.usefixtures("need_wavio")

F32 = np.float32


def _text(x):
    # "%11.9f" on writing, "%lf" on reading.
    return np.array([float(f"{v:.9f}") for v in x])


def _codes(x, scale, top):
    return np.clip(np.trunc((x + 1.0) * scale), 0, top)


# format: (decoded samples, markers kept (True), union in marker1 ("union") or none (False),
#          clock kept)
ROUND_TRIPS = {
    "text": (_text, True, True),
    "int": (lambda x: _codes(x, 8191, 16382) / 8191.0 - 1.0, True, True),
    "magic1000": (lambda x: x.astype(F32).astype(np.float64), True, True),
    "magic2000": (lambda x: _codes(x, 511, 1022) * (1 / 511) - 1.0, True, True),
    "magic2003": (lambda x: _codes(x, 32767, 65534) * (1 / 32767) - 1.0, "union", True),
    "fg": (lambda x: (np.trunc((x.astype(F32).astype(np.float64) + 1.0) * 8191) - 8191)
           * float(F32(1 / 8191)), False, False),
    "legacy": (lambda x: (_codes(x.astype(F32).astype(np.float64), 2047, 4094) - 2047)
               * float(F32(1 / 2047)), True, True),
}


def _test_waveform(n, clock=2.5e6):
    rng = np.random.default_rng(7)
    x = np.sin(np.arange(n) * 0.01) * 0.98
    x[: min(n, 3)] = [-1.0, 0.0, 1.0][: min(n, 3)]
    m1 = (rng.random(n) < 0.3).astype(np.uint8)
    m2 = (rng.random(n) < 0.5).astype(np.uint8)
    return wavekit.Waveform(x, m1, m2, clock)


@pytest.mark.parametrize("n", [1000, 1, 0])
@pytest.mark.parametrize("fmt", sorted(ROUND_TRIPS))
def test_round_trip(tmp_path, fmt, n):
    decode, markers, clock_kept = ROUND_TRIPS[fmt]
    w = _test_waveform(n)
    path = tmp_path / f"wave.{fmt}"
    wavekit.save(path, w, format=fmt)

    found = wavekit.detect(path)
    expected_name = "text" if fmt == "int" else fmt
    assert (found.name, found.points) == (expected_name, n)

    r = wavekit.load(path, format="int" if fmt == "int" else None)
    assert r.format == fmt
    assert r.samples.dtype == np.float64 and r.marker1.dtype == np.uint8
    np.testing.assert_array_equal(r.samples, decode(w.samples))
    if markers is True:
        np.testing.assert_array_equal(r.marker1, w.marker1)
        np.testing.assert_array_equal(r.marker2, w.marker2)
    elif markers == "union":
        np.testing.assert_array_equal(r.marker1, (w.marker1 | w.marker2))
        assert not r.marker2.any()
    else:
        assert not r.marker1.any() and not r.marker2.any()
    assert r.clock == (w.clock if clock_kept else 1.0e8)


@pytest.mark.parametrize("fmt,bits", [("magic2000", 14), ("magic2003", 14), ("fg", 14),
                                      ("legacy", 14), ("int", 8), ("int", 12), ("int", 14),
                                      ("int", 16)])
def test_loading_and_saving_again_changes_no_byte(tmp_path, fmt, bits):
    # A host that opens a file and saves it again keeps every code: a ramp over the whole range
    # saved once, then loaded and saved 8 times, each file byte for byte the first.
    n = 2001
    x = np.linspace(-1.0, 1.0, n)
    marked = fmt != "fg"  # fg keeps no markers
    m1 = (np.arange(n) % 3 == 0).astype(np.uint8) * marked
    m2 = (np.arange(n) % 5 == 0).astype(np.uint8) * marked
    first = tmp_path / f"pass0.{fmt}"
    bits_arg = {"sample_bits": bits} if fmt == "int" else {}  # the code width of int only
    # magic2003 merges the markers once, on the first save.
    merged = pytest.warns(wavekit.MarkerWarning) if fmt == "magic2003" else nullcontext()
    with merged:
        wavekit.save(first, wavekit.Waveform(x, m1, m2, 2.5e6), format=fmt, **bits_arg)
    want = first.read_bytes()
    path = first
    for k in range(1, 9):
        w = (wavekit.load(path, format="int", sample_bits=bits) if fmt == "int"
             else wavekit.load(path))
        path = tmp_path / f"pass{k}.{fmt}"
        wavekit.save(path, w, format=fmt, **bits_arg)
        got = path.read_bytes()
        assert len(got) == len(want)
        assert sum(a != b for a, b in zip(got, want)) == 0, f"pass {k}"


def test_text_file_written_by_this_library(tmp_path):
    w = wavekit.Waveform([0.5, -1.0, 1.0], [1, 0, 0], [0, 7, 0], clock=1.0e8)
    wavekit.save(tmp_path / "a.txt", w, "text")
    assert (tmp_path / "a.txt").read_bytes() == (
        b"#CLOCK=1.0000000000e+008\r\n#SIZE=3\r\n"
        b"0.500000000,1,0\r\n-1.000000000,0,7\r\n1.000000000,0,0\r\n")
    wavekit.save(tmp_path / "b.txt", w, "int", sample_bits=12)
    r = wavekit.load(tmp_path / "b.txt", "int", sample_bits=12)
    np.testing.assert_array_equal(r.samples, [3070 / 2047 - 1.0, -1.0, 1.0])  # full 2047


def test_plain_text_and_skip_lines(tmp_path):
    path = tmp_path / "numbers.txt"
    path.write_text("title line\n0.25\n-0.5;1;1\n0.75\n")
    found = wavekit.detect(path)
    assert (found.name, found.kind, found.load_type, found.points) == ("text", -1, 0, 4)
    r = wavekit.load(path, skip_lines=1)
    np.testing.assert_array_equal(r.samples, [0.25, -0.5, 0.75])
    np.testing.assert_array_equal(r.marker1, [0, 1, 0])
    assert r.clock == 1.0e8  # no header: the library's default clock


def test_save_accepts_a_plain_array_and_the_waveform_format(tmp_path):
    wavekit.save(tmp_path / "a.wfm", np.linspace(-1, 1, 5), "magic1000")
    r = wavekit.load(tmp_path / "a.wfm")
    np.testing.assert_array_equal(r.samples, np.linspace(-1, 1, 5))
    wavekit.save(tmp_path / "b.wfm", r)  # format from the waveform: magic1000
    assert wavekit.detect(tmp_path / "b.wfm").name == "magic1000"
    with pytest.raises(ValueError, match="cannot save"):
        wavekit.save(tmp_path / "c.wfm", np.zeros(3))  # no format anywhere
    with pytest.raises(ValueError, match="cannot save"):
        wavekit.save(tmp_path / "c.wfm", r, format="scope-wfm")


def test_magic2003_is_only_overwritten_when_asked(tmp_path):
    path = tmp_path / "a.wfm"
    wavekit.save(path, np.zeros(4), "magic2003")
    before = path.read_bytes()
    with pytest.raises(wavekit.WavioError) as err:
        wavekit.save(path, np.ones(8), "magic2003")
    assert err.value.code == 2 and "overwrite=True" in str(err.value)
    assert path.read_bytes() == before
    wavekit.save(path, np.full(8, 0.5), "magic2003", overwrite=True)
    assert len(wavekit.load(path)) == 8 and wavekit.load(path).samples[0] > 0.49
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.wfm"]


def test_legacy_header_values_and_raw_words(tmp_path):
    w = wavekit.Waveform([1.0, 0.0, -1.0], [1, 0, 0], [1, 0, 1], clock=1.0e8)
    wavekit.save(tmp_path / "a.wfm", w, "legacy", value_a=2.5, value_b=-1.0)
    data = (tmp_path / "a.wfm").read_bytes()
    assert data[:4] == bytes.fromhex("4EE90002")
    assert struct.unpack(">dd", data[68:84]) == (2.5, -1.0)
    assert data[102:] == bytes.fromhex("6FFE07FF4000")

    words = np.array([0x6FFE, 0x07FF, 0x4000, 0x1000])
    wavekit.save_legacy_words(tmp_path / "b.wfm", words, clock=2.0e6, value_c=3.7)
    data = (tmp_path / "b.wfm").read_bytes()
    assert len(data) == 102 + 8 and data[102:] == bytes.fromhex("6FFE07FF40001000")
    assert data[66:68] == b"\x00\x03"
    r = wavekit.load(tmp_path / "b.wfm")
    q = float(F32(1 / 2047))
    np.testing.assert_array_equal(r.samples, [(4094 - 2047) * q, 0.0, -2047 * q,
                                              (4096 - 2047) * q])
    np.testing.assert_array_equal(r.marker1, [1, 0, 0, 0])
    np.testing.assert_array_equal(r.marker2, [1, 0, 1, 0])
    assert r.clock == 2.0e6
    with pytest.raises(ValueError):
        wavekit.save_legacy_words(tmp_path / "c.wfm", [0x10000])


def test_errors_carry_code_meaning_and_path(tmp_path):
    missing = tmp_path / "missing.wfm"
    for call in (wavekit.detect, wavekit.load):
        with pytest.raises(wavekit.WavioError) as err:
            call(missing)
        assert err.value.code == 2 and err.value.path == str(missing)
        assert "could not be opened" in err.value.meaning
    # A folder that does not exist: the system's reason, whichever export would write.
    for name, fmt in (("dir.txt", "text"), ("dir.wfm", "fg"), ("dir.lg", "legacy")):
        with pytest.raises(FileNotFoundError) as err:
            wavekit.save(tmp_path / "no" / "such" / name, np.zeros(2), fmt)
        assert err.value.code == 2 and "No such file or directory" in str(err.value)
    with pytest.raises(ValueError, match="sample_bits: 40 is outside 2..32"):
        wavekit.save(tmp_path / "bits.txt", np.zeros(2), "int", sample_bits=40)
    with pytest.raises(ValueError, match="unknown format"):
        wavekit.load(missing, format="wav")


def test_a_short_file_reports_the_library_code(tmp_path):
    path = tmp_path / "short.wfm"
    wavekit.save(path, np.zeros(50), "legacy")
    data = bytearray(path.read_bytes())
    data[30:38] = struct.pack(">II", 60, 60)  # 60 points promised, 50 present
    path.write_bytes(bytes(data))
    with pytest.raises(wavekit.WavioError) as err:
        wavekit.load(path)
    assert err.value.code == 4


@pytest.mark.parametrize("fmt, offset", [("legacy", 30), ("fg", 20)])
def test_a_header_count_larger_than_the_file_allocates_nothing(tmp_path, fmt, offset):
    path = tmp_path / "huge.wfm"
    wavekit.save(path, np.zeros(4), fmt)
    data = bytearray(path.read_bytes())
    data[offset:offset + 4] = struct.pack(">I", 0x7FFFFFF0)
    path.write_bytes(bytes(data))
    with pytest.raises(wavekit.WavioError) as err:
        wavekit.load(path)
    assert err.value.code == 3 and "claims" in str(err.value)


def test_magic_byte_count_header_decides_the_array_size(tmp_path):
    """The loader reads as many records as its own byte-count parse says; the arrays are sized
    by the same parse, whatever the first line suggests."""
    path = tmp_path / "odd.wfm"
    records = b"".join(struct.pack("<fB", 0.25 * i, i & 3) for i in range(4))
    path.write_bytes(b"MAGIC 1000\r\n#220" + records + b"CLOCK 1.0000000000e+006\n")
    r = wavekit.load(path)
    np.testing.assert_array_equal(r.samples, [0.0, 0.25, 0.5, 0.75])
    np.testing.assert_array_equal(r.marker2, [0, 0, 1, 1])
    assert r.clock == 1.0e6
    path.write_bytes(b"MAGIC 1000\r\n#x")
    with pytest.raises(wavekit.WavioError) as err:
        wavekit.load(path)
    assert err.value.code == -1 and "byte-count" in err.value.meaning
