"""The exchange formats through waveops: WAV/FLAC/AIFF, raw samples, a table's column, .npy, and
the same files from wavetool."""

import os
import struct
import subprocess
import wave
import warnings

import numpy as np
import pytest

import wavekit

pytestmark = pytest.mark.usefixtures("need_waveops")

TOOL = os.environ.get("WAVEKIT_TOOL")
X = [-1.0, -0.5, 0.0, 0.25, 0.999, 1.0, 1.5]
need_sound = pytest.mark.skipif("not wavekit.sound_available()",
                                reason="waveops was built without the sound file library")


@need_sound
@pytest.mark.parametrize("encoding,width,full", [("pcm16", 2, 1 << 15), ("pcm24", 3, 1 << 23),
                                                 ("pcm32", 4, 1 << 31)])
def test_wav_codes_as_pythons_wave_reads_them(tmp_path, encoding, width, full):
    p = tmp_path / "a.wav"
    with pytest.warns(wavekit.ClipWarning, match="clipped 1 of 7"):
        wavekit.save_sound(p, wavekit.Waveform(X, clock=48000), encoding=encoding)
    with wave.open(str(p)) as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (1, width, 48000)
        raw = w.readframes(w.getnframes())
    codes = [int.from_bytes(raw[i:i + width], "little", signed=True)
             for i in range(0, len(raw), width)]
    assert codes == [max(-full, min(full - 1, int(np.floor(min(x, 1) * full + 0.5)))) for x in X]
    back = wavekit.load_sound(p)
    assert (back.clock, back.format) == (48000.0, "wav")
    assert back.samples.tolist() == [c / full for c in codes]


@need_sound
@pytest.mark.parametrize("name,encoding", [("a.flac", "pcm24"), ("a.aiff", "float"),
                                           ("a.aif", "pcm16"), ("a.wav", "double")])
def test_containers_round_trip(tmp_path, name, encoding):
    w = wavekit.Waveform(np.linspace(-1, 0.99, 50), np.ones(50), clock=96000)
    with pytest.warns(wavekit.MarkerWarning, match="keeps no markers: 50 set marker 1"):
        wavekit.save_sound(tmp_path / name, w, encoding=encoding)
    back = wavekit.load_sound(tmp_path / name)
    tol = {"pcm24": 2 ** -23, "pcm16": 2 ** -15, "float": 1e-7, "double": 0}[encoding]
    assert np.max(np.abs(back.samples - w.samples)) <= tol
    assert back.clock == 96000
    # Saving what was read keeps every code.
    wavekit.save_sound(tmp_path / ("b" + name[1:]), back, encoding=encoding)
    assert np.array_equal(wavekit.load_sound(tmp_path / ("b" + name[1:])).samples, back.samples)


@need_sound
def test_sound_refusals(tmp_path):
    w = wavekit.Waveform([0.0, 0.1], clock=1e8)
    with pytest.raises(ValueError, match="1..655350 Hz"):
        wavekit.save_sound(tmp_path / "a.flac", w)
    with pytest.raises(ValueError, match="FLAC stores pcm16 or pcm24"):
        wavekit.save_sound(tmp_path / "a.flac", w, encoding="float")
    with pytest.raises(ValueError, match="extension"):
        wavekit.save_sound(tmp_path / "a.snd", w)
    with pytest.warns(wavekit.ClipWarning, match="44100.4 Hz is written as 44100 Hz"):
        wavekit.save_sound(tmp_path / "r.wav", wavekit.Waveform([0.0], clock=44100.4))
    p = tmp_path / "st.wav"
    with wave.open(str(p), "wb") as f:
        f.setnchannels(2)
        f.setsampwidth(2)
        f.setframerate(8000)
        f.writeframes(struct.pack("<4h", 16384, -16384, 8192, -8192))
    assert wavekit.load_sound(p, channel=2).samples.tolist() == [-0.5, -0.25]
    with pytest.raises(ValueError, match="channel must be 1..2"):
        wavekit.load_sound(p, channel=3)
    (tmp_path / "junk.wav").write_bytes(b"RIFF but not really")
    with pytest.raises(wavekit.WaveopsError):
        wavekit.load_sound(tmp_path / "junk.wav")
    assert not [n for n in os.listdir(tmp_path) if n.startswith(".wavekit-")]


@pytest.mark.parametrize("raw,fmt", [("f32", "<7f"), ("f64", "<7d"), ("i16", "<7h")])
def test_raw(tmp_path, raw, fmt):
    p = tmp_path / "a.raw"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        wavekit.save_raw(p, wavekit.Waveform(X), raw)
    vals = struct.unpack(fmt, p.read_bytes())
    if raw == "i16":
        assert vals == (-32768, -16384, 0, 8192, 32735, 32767, 32767)
    else:
        assert [round(v, 6) for v in vals] == X
    back = wavekit.load_raw(p, raw, clock=5e6)
    assert (len(back), back.clock, back.format) == (7, 5e6, "raw")
    (tmp_path / "odd.raw").write_bytes(b"\0" * 7)
    with pytest.raises(wavekit.WaveopsError, match="not a whole number of"):
        wavekit.load_raw(tmp_path / "odd.raw", raw)


@pytest.mark.parametrize("text,column,separator,want", [
    ("time,volts\n0,0.5\n1e-6,-0.25\n", 2, None, [0.5, -0.25]),
    ("a;b\r\n1;2\r\n3;4\r\n", 1, None, [1, 3]),
    ("1\t2\t3\n4\t5\t6\n", 3, "\t", [3, 6]),
    (" 1  2\n\n 3  4\n", 2, " ", [2, 4]),
])
def test_column(tmp_path, text, column, separator, want):
    p = tmp_path / "t.csv"
    p.write_text(text)
    w = wavekit.load_column(p, column, separator=separator)
    assert w.samples.tolist() == want and w.format == "column"


def test_column_refusals(tmp_path):
    p = tmp_path / "t.txt"
    p.write_text("1 2\n3 x\n")
    with pytest.raises(wavekit.WaveopsError, match=r"line 2: field 2 \('x'\) is not a number"):
        wavekit.load_column(p, 2)
    with pytest.raises(ValueError, match="counts from 1"):
        wavekit.load_column(p, 0)


def test_npy(tmp_path):
    w = wavekit.Waveform([0.5, -0.5], [1, 0], clock=1e6)
    with pytest.warns(wavekit.MarkerWarning):
        wavekit.save_npy(tmp_path / "a.npy", w)
    assert np.load(tmp_path / "a.npy").tolist() == [0.5, -0.5]
    assert wavekit.load_npy(tmp_path / "a.npy", clock=2e6).clock == 2e6
    np.save(tmp_path / "b.npy", np.zeros((2, 2)))
    with pytest.raises(ValueError, match="one-dimensional"):
        wavekit.load_npy(tmp_path / "b.npy")


# --- The two front ends side by side. ---

@pytest.mark.skipif(not TOOL, reason="WAVEKIT_TOOL names no wavetool to compare with")
@pytest.mark.parametrize("name,args,save", [
    ("a.wav", ["--encoding", "pcm24"], lambda p, w: wavekit.save_sound(p, w, encoding="pcm24")),
    ("a.flac", [], lambda p, w: wavekit.save_sound(p, w)),
    ("a.aiff", ["--encoding", "float"], lambda p, w: wavekit.save_sound(p, w, encoding="float")),
    ("a.raw", ["--raw", "i16"], lambda p, w: wavekit.save_raw(p, w, "i16")),
    ("a.raw", ["--raw", "f64"], lambda p, w: wavekit.save_raw(p, w, "f64")),
])
def test_exports_tool_and_python_agree(tmp_path, name, args, save):
    if not name.endswith(".raw") and not wavekit.sound_available():
        pytest.skip("no sound file library")
    w = wavekit.Waveform(np.random.default_rng(3).uniform(-1.2, 1.2, 300), clock=48000)
    src = tmp_path / "in.m1000"
    wavekit.save(src, w, "magic1000")
    w = wavekit.load(src)
    (tmp_path / "tool").mkdir()
    (tmp_path / "py").mkdir()
    p = subprocess.run([TOOL, "convert", src, tmp_path / "tool" / name, *args],
                       capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        save(tmp_path / "py" / name, w)
    assert (tmp_path / "tool" / name).read_bytes() == (tmp_path / "py" / name).read_bytes()


@pytest.mark.skipif(not TOOL, reason="WAVEKIT_TOOL names no wavetool to compare with")
def test_imports_tool_and_python_agree(tmp_path):
    p = tmp_path / "t.csv"
    p.write_text("t;v;w\n" + "".join(f"{i};{np.sin(i) * 0.7!r};{i}\n" for i in range(100)))
    out = tmp_path / "tool.m1000"
    r = subprocess.run([TOOL, "convert", p, out, "--column", "2", "--clock", "1M"],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert np.array_equal(wavekit.load(out).samples,
                          wavekit.load_column(p, 2).samples.astype(np.float32))
