"""What the package does where the libraries would silently keep, drop or misread data: samples
and markers a format cannot hold, text that is not samples, CSV headers, clocks, integer text,
noise seeds, where a save writes, the system's reasons and refused arguments."""

import errno
import logging
import os
import resource
import signal
import stat
import struct
import subprocess
import sys
import threading
import warnings

import numpy as np
import pytest

import wavekit
from wavekit import shapes

pytestmark = pytest.mark.usefixtures("need_wavio")

CODE_FORMATS = ["int", "magic2000", "magic2003", "fg", "legacy"]


def _fg_codes(path):
    data = path.read_bytes()
    return list(struct.unpack(">%dH" % ((len(data) - 512) // 2), data[512:]))


def test_out_of_range_samples_are_clipped_before_the_format_encodes_them(tmp_path):
    w = wavekit.Waveform([0.5, 4.0, -3.0, np.nan])
    with pytest.warns(wavekit.ClipWarning, match=r"clipped 3 of 4 samples to -1\.\.\+1 \(1 NaN to 0\)"):
        wavekit.save(tmp_path / "o.fg", w, "fg")
    # Full scale, not wrapped; NaN in the middle (code 8191), not at -1.
    assert _fg_codes(tmp_path / "o.fg") == [12286, 16382, 0, 8191]
    assert np.isnan(w.samples[3]) and w.samples[1] == 4.0  # the caller's waveform is unchanged
    with pytest.warns(wavekit.ClipWarning, match="the fg format wraps them"):
        wavekit.save(tmp_path / "w.fg", w, "fg", clip=False)
    assert _fg_codes(tmp_path / "w.fg") != [12286, 16382, 0, 8191]


@pytest.mark.parametrize("fmt", CODE_FORMATS + ["text", "magic1000"])
def test_every_format_clips_alike(tmp_path, fmt):
    w = wavekit.Waveform([0.5, 4.0, -3.0, 0.25])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        wavekit.save(tmp_path / ("o." + fmt), w, fmt)
    clipped = [str(c.message) for c in caught if issubclass(c.category, wavekit.ClipWarning)]
    # The float formats keep such values; every code format clips them the same way.
    assert bool(clipped) == (fmt in CODE_FORMATS), clipped
    back = wavekit.load(tmp_path / ("o." + fmt), "int" if fmt == "int" else None)
    assert (back.samples.max() > 1) == (fmt not in CODE_FORMATS)


@pytest.mark.parametrize("fmt, message", [
    ("text", None), ("int", None), ("magic1000", None), ("magic2000", None), ("legacy", None),
    ("magic2003", r"marker 2 \(2 set\) is merged into marker 1"),
    ("fg", "1 set marker 1 and 2 set marker 2 samples are dropped"),
])
def test_marker_loss_warns(tmp_path, fmt, message):
    w = wavekit.Waveform([0.5, -0.5, 0.25], [1, 0, 0], [0, 1, 1])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        wavekit.save(tmp_path / ("o." + fmt), w, fmt)
    found = [str(c.message) for c in caught if issubclass(c.category, wavekit.MarkerWarning)]
    if message is None:
        assert found == []
    else:
        assert len(found) == 1 and __import__("re").search(message, found[0])


def test_text_that_is_not_numbers(tmp_path):
    prose = tmp_path / "README.md"
    prose.write_text("# wavekit\n\nSome words about 3 things.\n- a list\n")
    with pytest.raises(wavekit.WavioError, match=r"not a waveform: line 1 is not a number \('# wavekit'"):
        wavekit.load(prose)
    mixed = tmp_path / "mixed.txt"
    mixed.write_text("0.5\nabc\nnan\n0.25\n-0.5\ninf\n0.75\n")
    with pytest.warns(wavekit.TextWarning, match=r"line 2 \('abc'\) is not a number and reads as 0 \(3 such"):
        assert len(wavekit.load(mixed)) == 7
    sized = tmp_path / "sized.txt"
    sized.write_bytes(b"#CLOCK=1.0000000000e+008\r\n#SIZE=5\r\n0.5,0,0\r\n0.25,0,0\r\n")
    with pytest.warns(wavekit.TextWarning, match="line 2 says #SIZE=5 but 2 sample lines follow"):
        wavekit.load(sized)


@pytest.mark.parametrize("header", ["", "time,value\n"])
def test_plain_csv_with_or_without_a_header(tmp_path, header):
    path = tmp_path / "saved.csv"
    data = np.column_stack([np.arange(3) * 1e-6, [0.5, -0.25, 0.125]])
    path.write_text(header)
    with open(path, "a") as f:
        np.savetxt(f, data, delimiter=",")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        w = wavekit.load(path)
    assert (w.format, list(w.samples)) == ("csv", [0.5, -0.25, 0.125])
    assert w.clock == pytest.approx(1e6)
    skipped = [c for c in caught if "skipped as a header (skip_lines=1)" in str(c.message)]
    assert len(skipped) == (1 if header else 0)


def test_csv_lines_that_cannot_be_skipped(tmp_path):
    two = tmp_path / "two.csv"
    two.write_text("time,value\nunit,volt\n0,0.5\n1e-6,0.25\n")
    with pytest.raises(wavekit.WavioError, match=r"line 1 \('time,value'\) is not numeric; skip the header lines with skip_lines=2"):
        wavekit.load(two)
    assert len(wavekit.load(two, skip_lines=2)) == 2
    later = tmp_path / "later.csv"
    later.write_text("0,0.5\n1e-6,0.25\nx,1\n")
    with pytest.raises(wavekit.WavioError, match=r"line 3 \('x,1'\) is not numeric"):
        wavekit.load(later)


def test_clock_of_a_preamble_record_is_one_over_xin(tmp_path):
    pre = (':WFMPRE:BYT_N 2;BIT_N 16;ENC BIN;BN_F RI;BYT_O MSB;WFI "Ch1";NR_P 3;PT_F Y;'
           'XUN "s";XIN 4.0E-9;PT_O 0;XZE 0;YUN "V";YMU 1.0E-4;YOF 0.0;YZE 0.0;')
    path = tmp_path / "cap.pre"
    path.write_bytes(pre.encode() + b":CURV #16" + struct.pack(">hhh", 5000, -5000, 0))
    assert wavekit.load(path).clock == pytest.approx(2.5e8)


def test_a_load_beyond_the_machines_memory_allocates_nothing(tmp_path, monkeypatch):
    from wavekit import _checks

    path = tmp_path / "a.txt"
    path.write_text("0.5\n0.25\n-0.125\n")
    for fmt in ("magic2000", "csv"):
        name = tmp_path / ("w." + fmt)
        if fmt == "csv":
            name.write_text("0.5\n0.25\n-0.125\n")
        else:
            wavekit.save(name, wavekit.load(path), fmt)
        monkeypatch.setattr(_checks, "_machine_memory", lambda: 40.0)
        with pytest.raises(MemoryError, match=r"3 points needs 4.47e-08 GiB, more than this "
                                              r"machine has \(3.73e-08 GiB\)"):
            wavekit.load(name)
        monkeypatch.undo()
        assert len(wavekit.load(name)) == 3


def test_integer_text_needs_its_bits(tmp_path):
    path = tmp_path / "codes.txt"
    wavekit.save(path, wavekit.Waveform([0.5, -1.0, 1.0]), "int", sample_bits=14)
    with pytest.raises(wavekit.WavioError, match="look like integer codes, which sample_bits=N reads"):
        wavekit.load(path)
    w = wavekit.load(path, sample_bits=14)
    assert (w.format, w.samples.max()) == ("int", 1.0)
    ones = tmp_path / "ones.txt"
    ones.write_text("1\n0\n-1\n")
    assert list(wavekit.load(ones).samples) == [1.0, 0.0, -1.0]


@pytest.mark.usefixtures("need_shapegen")
def test_unseeded_noise_is_fresh_and_logs_its_seed(caplog):
    with caplog.at_level(logging.INFO, logger="wavekit"):
        a = shapes.noise(64)
        b = shapes.noise(64)
    assert not np.array_equal(a.samples, b.samples)
    seeds = [int(r.getMessage().split()[2]) for r in caplog.records if "noise seed" in r.getMessage()]
    assert len(seeds) == 2
    np.testing.assert_array_equal(shapes.noise(64, seed=seeds[0]).samples, a.samples)
    # Threads started together draw their own seeds too.
    results = [None] * 8

    def work(i):
        results[i] = shapes.noise(64).samples

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len({r.tobytes() for r in results}) == 8


def test_save_keeps_links_modes_and_fifos(tmp_path):
    w = wavekit.Waveform([0.5, 0.25])
    real = tmp_path / "real.txt"
    real.write_bytes(b"old")
    os.chmod(real, 0o640)
    link = tmp_path / "link.txt"
    link.symlink_to("real.txt")
    wavekit.save(link, w, "text")
    assert link.is_symlink() and real.read_bytes().startswith(b"#CLOCK=")
    assert stat.S_IMODE(real.stat().st_mode) == 0o640
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=lambda: got.append(open(fifo, "rb").read()))
    reader.start()
    wavekit.save(fifo, w, "text")
    reader.join(10)
    assert got and got[0].startswith(b"#CLOCK=")
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode)
    dangling = tmp_path / "dangling"
    dangling.symlink_to("made.txt")
    wavekit.save(dangling, w, "text")
    assert dangling.is_symlink() and len(wavekit.load(tmp_path / "made.txt")) == 2
    assert [p.name for p in tmp_path.iterdir() if p.name.startswith(".wavekit-")] == []


@pytest.mark.skipif(os.geteuid() != 0, reason="making a device node needs root")
def test_save_to_a_full_device_says_why_and_keeps_the_device(tmp_path):
    full = tmp_path / "full"
    os.mknod(full, 0o666 | stat.S_IFCHR, os.makedev(1, 7))
    with pytest.raises(OSError) as err:
        wavekit.save(full, np.zeros(4), "text")
    assert err.value.errno == errno.ENOSPC and isinstance(err.value, wavekit.WavioError)
    assert "No space left on device" in str(err.value)
    assert stat.S_ISCHR(os.lstat(full).st_mode)


def test_failed_save_leaves_nothing_behind(tmp_path):
    # A file size limit fails the library's writes part-way, as a full disk does.
    script = (
        "import resource, signal, sys, numpy as np, wavekit\n"
        "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
        "resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))\n"
        "try:\n"
        "    wavekit.save(sys.argv[1], np.zeros(5000), 'text')\n"
        "except OSError as e:\n"
        "    print(e.errno, e)\n"
    )
    out = tmp_path / "o.txt"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    p = subprocess.run([sys.executable, "-c", script, str(out)], capture_output=True, env=env,
                       timeout=60, check=True)
    assert p.stdout.decode().startswith("%d " % errno.EFBIG), p.stdout + p.stderr
    assert "File too large" in p.stdout.decode()
    assert list(tmp_path.iterdir()) == []


def test_open_failures_are_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError) as err:
        wavekit.load(tmp_path / "missing.txt")
    assert isinstance(err.value, wavekit.WavioError) and err.value.code == 2
    assert err.value.errno == errno.ENOENT and "No such file or directory" in str(err.value)
    with pytest.raises(IsADirectoryError):
        wavekit.load(tmp_path)
    with pytest.raises(IsADirectoryError):
        wavekit.detect(tmp_path)
    with pytest.raises(IsADirectoryError):
        wavekit.save(tmp_path, np.zeros(2), "text")


@pytest.mark.usefixtures("need_shapegen", "need_exprgen")
@pytest.mark.parametrize("call, message", [
    (lambda: shapes.sine(10, clock=0), "clock: must be above 0 Hz, not 0"),
    (lambda: shapes.sweep(10, clock=-5), "clock: must be above 0 Hz, not -5"),
    (lambda: wavekit.equation("range(0,1us)\n0", 10, 0), "clock: must be above 0 Hz, not 0"),
    (lambda: shapes.sine(0), "points: must be at least 1, not 0"),
    (lambda: wavekit.equation("range(0,1us)\n0", -3, 1e6), "points: must be at least 1, not -3"),
    (lambda: shapes.sine(wave=np.zeros(10), end=10), r"end: 10 is outside the waveform \(0\.\.9\)"),
    (lambda: shapes.sine(wave=np.zeros(10), start=5, end=2), r"end: 2 is before start \(5\)"),
    (lambda: wavekit.calc("add", np.zeros(10), 1.0, start=12), r"start: 12 is outside the waveform"),
    (lambda: shapes.exp_rise(8, time_constant=0), "time_constant: must be above 0"),
    (lambda: shapes.multitone(8, step_frequency=0), "multitone: needs step_frequency above 0"),
    (lambda: shapes.multitone(8, start_frequency=2e3, stop_frequency=1e3),
     "stop_frequency at or above start_frequency"),
    (lambda: shapes.sweep(8, sweep_time=0), "sweep_time: needs a time above 0"),
    (lambda: shapes.sine(8, amplitude=np.nan), "amplitude: 'nan' is not a number"),
    (lambda: wavekit.calc("add", np.zeros(4), np.nan), "operand: 'nan' is not a number"),
    (lambda: shapes.noise(8, seed=-1), r"seed: -1 is outside 0\.\.4294967295"),
    (lambda: wavekit.save("x.int", np.zeros(2), "int", sample_bits=1), r"sample_bits: 1 is outside 2\.\.32"),
    (lambda: wavekit.set_threads(1025), r"threads must be a whole number 0\.\.1024"),
])
def test_arguments_refused_alike(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_bytes_paths_work_everywhere(tmp_path):
    path = os.fsencode(tmp_path / "b.csv")
    wavekit.save(os.fsencode(tmp_path / "b.txt"), np.array([0.5, 0.25]), "text")
    assert len(wavekit.load(os.fsencode(tmp_path / "b.txt"))) == 2
    with open(path, "w") as f:
        f.write("0,0.5\n1e-6,0.25\n")
    assert wavekit.load(path).format == "csv"
    with pytest.raises(TypeError, match="path must be a str, bytes or os.PathLike, not int"):
        wavekit.load(3)
