"""The read-only imports: oscilloscope CSV, binary and preamble-and-curve records."""

import struct
import sys
import threading

import numpy as np
import pytest

import wavekit

pytestmark = pytest.mark.usefixtures("need_wavio")


def test_csv_column_of_values(tmp_path):
    path = tmp_path / "values.csv"
    path.write_text("0.5\n\n-0.25\n\t1\n0.125\n")  # blank and tab lines are not data
    r = wavekit.load(path)
    assert r.format == "csv" and r.clock == 1.0e8
    np.testing.assert_array_equal(r.samples, [0.5, -0.25, 0.125])


def test_csv_oscilloscope_capture_gives_the_clock(tmp_path):
    path = tmp_path / "capture.csv"
    lines = ['"Record Length",4,Points,-1.25e-05,0.04']
    lines += [f",,,{-1.25e-05 + k * 2.5e-07:.6e},{0.04 * (k + 1)}" for k in range(1, 4)]
    path.write_text("\n".join(lines) + "\n")
    r = wavekit.load(path)  # one value per line does not fit: time and value pairs
    np.testing.assert_allclose(r.samples, [0.04, 0.08, 0.12, 0.16])
    t0, t1 = -1.25e-05, float(f"{-1.25e-05 + 2.5e-07:.6e}")
    assert r.clock == 1.0 / (t1 - t0)
    with pytest.raises(wavekit.WavioError) as err:
        wavekit.load(path, layout=1)
    assert err.value.code == 11


def test_csv_markers_and_skipped_lines(tmp_path):
    path = tmp_path / "marked.csv"
    path.write_text("header one\nheader, two\n0.5,1,0\n0.25,0,1\n-0.5,1,1\n")
    r = wavekit.load(path, format="csv", skip_lines=2)
    np.testing.assert_array_equal(r.samples, [0.5, 0.25, -0.5])
    # Markers switch on at the first line with three values after the first data line.
    np.testing.assert_array_equal(r.marker1, [0, 0, 1])
    np.testing.assert_array_equal(r.marker2, [0, 1, 1])
    r = wavekit.load(path, skip_lines=2, marker_columns=True)
    np.testing.assert_array_equal(r.marker1, [1, 0, 1])
    np.testing.assert_array_equal(r.marker2, [0, 1, 1])
    # Fewer lines than skipped: refused, as the tool refuses --csv-skip past the end.
    with pytest.raises(wavekit.WavioError, match="fewer lines than skip_lines"):
        wavekit.load(path, format="csv", skip_lines=9)


def _scope_record(samples_raw, scale, offset, big_endian, version=1):
    order = ">" if big_endian else "<"
    shift = 0 if version == 1 else 2  # version 2 has one more 2-byte field at offset 154
    curve_offset = 820 + shift
    static = bytearray(78)
    static[0:2] = b"\xf0\xf0" if big_endian else b"\x0f\x0f"
    static[2:10] = b":WFM#00%d" % version
    static[15] = 2  # 16-bit samples
    static[16:20] = struct.pack(order + "i", curve_offset)
    header = bytearray(742 + shift)
    base = 78
    header[122 - base:126 - base] = struct.pack(order + "i", 2)  # data kind
    at = 166 + shift - base
    header[at:at + 16] = struct.pack(order + "dd", scale, offset)
    at = 494 + shift - base
    header[at:at + 4] = struct.pack(order + "i", len(samples_raw) + 32)
    curve = struct.pack(order + f"{len(samples_raw)}h", *samples_raw)
    return bytes(static) + bytes(header) + curve


@pytest.mark.parametrize("big_endian", [False, True])
def test_oscilloscope_binary_record(tmp_path, big_endian):
    path = tmp_path / "capture.wfm"
    path.write_bytes(_scope_record([3, -1, 0], 2.0, 0.5, big_endian))
    found = wavekit.detect(path)
    assert (found.name, found.kind, found.points) == ("scope-wfm", 7, 3)
    r = wavekit.load(path)
    assert r.format == "scope-wfm" and r.clock == 1.0e8
    np.testing.assert_array_equal(r.samples, [5.5, -2.5, -0.5])  # offset + (r - offset) * scale


PREAMBLE = (':WFMPRE:BYT_NR 1;BIT_NR 8;ENCDG ASC;BN_FMT RI;BYT_OR MSB;'
            'WFID "Ch1, DC coupling";NR_PT 3;PT_FMT Y;XUNIT "s";XINCR 1.0E-6;PT_OFF 0;'
            'XZERO 0;YUNIT "V";YMULT 2.0;YOFF 10.0;YZERO 1.0;:CURVE 3,-5,7\n')


def test_oscilloscope_preamble_record(tmp_path):
    path = tmp_path / "capture.txt"
    path.write_text(PREAMBLE)
    found = wavekit.detect(path)
    assert (found.name, found.load_type, found.points) == ("scope-pre", 10, 3)
    r = wavekit.load(path)
    np.testing.assert_array_equal(r.samples, [17.0, 1.0, 25.0])  # s * YMULT + YZERO + YOFF
    # Another file's preamble must not be used for this one.
    other = tmp_path / "other.txt"
    other.write_text("0.5\n")
    with pytest.raises(wavekit.WavioError) as err:
        wavekit.load(other, format="scope-pre")
    assert err.value.code == 11


def test_concurrent_loads_keep_each_files_state(tmp_path):
    """Detection, size query and load of one file run as one unit: the record version and the
    parsed preamble that link them are the library's module state."""
    pre = tmp_path / "pre.txt"
    pre.write_text(PREAMBLE.replace("YMULT 2.0", "YMULT 3.0"))
    pre2 = tmp_path / "pre2.txt"
    pre2.write_text(PREAMBLE.replace("BN_FMT RI", "BN_FMT RP"))
    wfm = tmp_path / "v1.wfm"
    wfm.write_bytes(_scope_record(list(range(50)), 1.0, 0.0, True))
    wfm2 = tmp_path / "v2.wfm"
    wfm2.write_bytes(_scope_record(list(range(50, 100)), 1.0, 0.0, False, version=2))
    expected = {pre: [20.0, -4.0, 32.0], pre2: [17.0, 1.0, 25.0],
                wfm: list(range(50)), wfm2: list(range(50, 100))}
    failures = []

    def worker(paths):
        for _ in range(30):
            for p in paths:
                try:
                    got = list(wavekit.load(p).samples)
                except wavekit.WavekitError as exc:
                    got = [str(exc)]
                if got != expected[p]:
                    failures.append((p.name, got[:3]))

    threads = [threading.Thread(target=worker, args=(order,))
               for order in ([pre, wfm, pre2, wfm2], [wfm2, pre2, wfm, pre], [pre2, pre, wfm2])]
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)  # switch threads between almost every pair of calls
    try:
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        sys.setswitchinterval(interval)
    assert not failures
