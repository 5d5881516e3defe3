"""Resampling and quantisation through waveops: against scipy.signal.resample_poly with the
library's own filter, the filter's pass-band error and stop-band attenuation, the quantisation
figures, and the same results from wavetool."""

import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import importlib

import wavekit

# The module (wavekit.resample itself is the function of the same name).
rs = importlib.import_module("wavekit.resample")

pytestmark = pytest.mark.usefixtures("need_waveops")

TOOL = os.environ.get("WAVEKIT_TOOL")


def kernel(L, M):
    """The band-limited filter at the high rate L x input clock, as the library designs it
    (Kaiser beta 12, 40 zero crossings of the lower clock on each side, cutoff 0.9 of the lower
    Nyquist frequency, each of the L phases scaled to a sum of 1), laid out for
    scipy.signal.resample_poly's window argument."""
    s = min(1.0, L / M)
    width = 40.0 / s
    reach = int(np.ceil(width))
    m = np.arange(-reach * L, reach * L + 1)
    t = m / L
    u = t / width
    k = np.where(np.abs(u) < 1, np.sinc(0.9 * s * t) * np.i0(12.0 * np.sqrt(
        np.clip(1 - u * u, 0, None))), 0.0)
    for r in range(L):
        k[(m % L) == r] /= k[(m % L) == r].sum()
    return k / L


def noise(n, seed=1):
    return np.random.default_rng(seed).uniform(-1, 1, n)


@pytest.mark.parametrize("n_in,n_out", [(600, 1800), (1800, 600), (1600, 1470), (1470, 1600),
                                        (700, 701)])
@pytest.mark.parametrize("edge,padtype", [("hold", "edge"), ("periodic", "wrap"),
                                          ("zero", "constant")])
def test_band_limited_matches_scipy_resample_poly(n_in, n_out, edge, padtype):
    scipy_signal = pytest.importorskip("scipy.signal")
    g = np.gcd(n_in, n_out)
    L, M = n_out // g, n_in // g
    x = noise(n_in)
    want = scipy_signal.resample_poly(x, L, M, window=kernel(L, M), padtype=padtype)
    got = wavekit.resample(wavekit.Waveform(x, clock=1e6), n_out, edge=edge)
    assert len(got) == len(want) == n_out
    assert np.max(np.abs(got.samples - want)) < 1e-12


def tone_error(n_in, n_out, cycles_in):
    """Largest error of a tone of whole cycles resampled with periodic edges."""
    x = np.sin(2 * np.pi * cycles_in * np.arange(n_in) / n_in)
    y = wavekit.resample(wavekit.Waveform(x), n_out, edge="periodic").samples
    return np.max(np.abs(y - np.sin(2 * np.pi * cycles_in * np.arange(n_out) / n_out)))


def stop_band_level(n_in, n_out, cycles):
    """Largest output level (dB) of tones above the new Nyquist frequency, going down."""
    worst = 0.0
    for c in cycles:
        x = np.sin(2 * np.pi * c * np.arange(n_in) / n_in)
        y = wavekit.resample(wavekit.Waveform(x), n_out, edge="periodic").samples
        worst = max(worst, np.max(np.abs(y)))
    return 20 * np.log10(worst)


def test_pass_band_error_and_stop_band_attenuation():
    # 48 kHz <-> 44.1 kHz (L/M = 147/160) and 3:1: tones across the pass band (to 0.8 of the
    # lower Nyquist frequency) come through within 2e-6 of the ideal; going down, tones from
    # the new Nyquist frequency up to the input's alias below -115 dB.
    passband = 0.0
    for n_in, n_out in [(4800, 4410), (3000, 1000)]:
        nyq = min(n_in, n_out) / 2
        for c in np.linspace(1, 0.8 * nyq, 40).round():
            passband = max(passband, tone_error(n_in, n_out, c), tone_error(n_out, n_in, c))
    stop = max(stop_band_level(4800, 4410, np.arange(2206, 2400, 5)),
               stop_band_level(3000, 1000, np.linspace(501, 1499, 40).round()))
    print(f"pass band error {passband:.3g} ({20 * np.log10(passband):.1f} dB), "
          f"stop band {stop:.1f} dB")
    assert passband < 2e-6
    assert stop < -115


@pytest.mark.parametrize("method,edge,want", [
    ("hold", "hold", [1, 1, 2, 2, 3, 3, 4, 4]),
    ("linear", "hold", [1, 1.5, 2, 2.5, 3, 3.5, 4, 4]),
    ("linear", "periodic", [1, 1.5, 2, 2.5, 3, 3.5, 4, 2.5]),
    ("linear", "zero", [1, 1.5, 2, 2.5, 3, 3.5, 4, 2]),
])
def test_hold_and_linear(method, edge, want):
    w = wavekit.Waveform([1.0, 2, 3, 4], [1, 0, 0, 1], [0, 1, 0, 0], clock=2e6)
    r = wavekit.resample(w, 8, method=method, edge=edge)
    assert r.samples.tolist() == want
    assert r.marker1.tolist() == [1, 1, 0, 0, 0, 0, 1, 1]
    assert r.marker2.tolist() == [0, 0, 1, 1, 0, 0, 0, 0]
    assert r.clock == 4e6


def test_clock_threads_and_refusals():
    w = wavekit.Waveform(noise(100000), clock=48e3)
    r = wavekit.resample(w, clock=44.1e3)
    assert (len(r), r.clock) == (91875, 44.1e3)
    assert np.array_equal(wavekit.resample(w, clock=44.1e3, threads=1).samples, r.samples)
    assert wavekit.resample_length(1000, 100e6, 44.1e3) == 1
    with pytest.raises(ValueError, match="method must be one of hold, linear, band-limited"):
        wavekit.resample(w, 10, method="cubic")
    with pytest.raises(TypeError):
        wavekit.resample(w)
    with pytest.raises(ValueError, match="no points"):
        wavekit.resample(wavekit.Waveform([]), 10)
    with pytest.raises(wavekit.WaveopsError, match="clocks must be positive"):
        wavekit.resample(w, clock=-1)


def test_quantisation_figures_follow_the_rule_of_bits():
    # A full-scale sine rounded to N-bit codes: SNR near 6.02 N + 1.76 dB.
    x = np.sin(2 * np.pi * 1001 * np.arange(1 << 16) / (1 << 16))
    for bits in (10, 14, 16):
        e = wavekit.quantization_error(x, "int", "round", sample_bits=bits)
        assert abs(e.snr_db - (6.02 * bits + 1.76)) < 0.3, (bits, e)
        assert abs(e.rms_codes - 12 ** -0.5) < 0.01
        assert e.peak_codes <= 0.5


def test_quantize_values_and_dither():
    x = np.array([-1.0, -0.3, 0.2, 0.5, 1.0, 1.5])
    q, e = wavekit.quantize(x, "magic2000", "round")
    assert ((q + 1) * 511).round().tolist() == [0, 358, 613, 767, 1022, 1022]
    assert e.limited == 1 and e.seed is None
    a, ea = wavekit.quantize(x, "magic2000", "dither", seed=5)
    b, _ = wavekit.quantize(x, "magic2000", "dither", seed=5)
    assert np.array_equal(a, b) and ea.seed == 5
    _, fresh = wavekit.quantize(x, "magic2000", "dither")
    assert fresh.seed is not None
    with pytest.raises(ValueError, match="store codes"):
        wavekit.quantize(x, "text")
    with pytest.raises(TypeError, match="dither"):
        wavekit.quantize(x, "fg", "round", seed=3)


# --- The two front ends side by side: the same names and defaults, the same files. ---

def test_names_and_defaults_come_from_the_shared_table():
    import inspect
    import json

    table = json.loads((Path(rs.__file__).with_name("resample_params.json")).read_text())
    sig = inspect.signature(wavekit.resample)
    assert sig.parameters["method"].default == table["method"]["default"]
    assert sig.parameters["edge"].default == table["edge"]["default"]
    assert inspect.signature(wavekit.quantize).parameters["method"].default == \
        table["quantize"]["default"]
    assert inspect.signature(wavekit.save).parameters["quantize"].default == \
        table["quantize"]["default"]
    assert rs.METHODS == tuple(table["method"]["choices"])
    if TOOL:
        help_text = subprocess.run([TOOL, "resample", "--help"], capture_output=True,
                                   text=True).stdout
        for key, option in (("method", "--method"), ("edge", "--edge"),
                            ("quantize", "--quantize")):
            lines = help_text.splitlines()
            at = next(i for i, l in enumerate(lines) if l.lstrip().split(" ")[0].endswith(option))
            line = lines[at] + lines[at + 1]
            assert f"(default {table[key]['default']})" in line, line
            for name in table[key]["choices"]:
                assert name in line, (name, line)


tool_only = pytest.mark.skipif(not TOOL, reason="WAVEKIT_TOOL names no wavetool to compare with")


def tool(*args):
    p = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True, timeout=60)
    assert p.returncode == 0, p.stderr
    return p.stderr


@tool_only
@pytest.mark.parametrize("args,kwargs", [
    (["-n", "3000"], dict(points=3000)),
    (["-n", "333", "-m", "linear", "--edge", "periodic"],
     dict(points=333, method="linear", edge="periodic")),
    (["--clock", "44.1k", "-m", "hold"], dict(clock=44.1e3, method="hold")),
    (["--clock", "44.1k", "--edge", "zero"], dict(clock=44.1e3, edge="zero")),
])
def test_resample_tool_and_python_agree(tmp_path, args, kwargs):
    w = wavekit.Waveform(noise(1000) * 0.9, (noise(1000, 2) > 0.5), clock=48e3)
    src = tmp_path / "in.m1000"
    wavekit.save(src, w, "magic1000")
    w = wavekit.load(src)
    tool("resample", src, *args, "-o", tmp_path / "tool.m1000")
    wavekit.save(tmp_path / "py.m1000", wavekit.resample(w, **kwargs), "magic1000")
    assert (tmp_path / "tool.m1000").read_bytes() == (tmp_path / "py.m1000").read_bytes()


@tool_only
@pytest.mark.parametrize("fmt,ext,args,kwargs", [
    ("magic2003", "m2003", ["--quantize", "round"], dict(quantize="round")),
    ("legacy", "wfm", ["--quantize", "dither", "--dither-seed", "11"],
     dict(quantize="dither", dither_seed=11)),
    ("int", "int", ["--quantize", "round", "--bits", "12"], dict(quantize="round", sample_bits=12)),
])
def test_quantize_tool_and_python_agree(tmp_path, fmt, ext, args, kwargs):
    w = wavekit.Waveform(noise(500), clock=1e6)
    src = tmp_path / "in.m1000"
    wavekit.save(src, w, "magic1000")
    w = wavekit.load(src)
    tool("convert", src, tmp_path / ("tool." + ext), *args)
    wavekit.save(tmp_path / ("py." + ext), w, fmt, **kwargs)
    assert (tmp_path / ("tool." + ext)).read_bytes() == (tmp_path / ("py." + ext)).read_bytes()
