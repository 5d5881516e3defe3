"""wavekit.analysis against scipy: the transform, the windows, the dBFS spectrum, and the figures
of known signals (a tone with three harmonics of known level, two tones, quantised sines against
the 6.02 N + 1.76 dB rule), each figure also against a scipy computation of its definition in
docs/operations.md."""

import math

import numpy as np
import pytest

scipy = pytest.importorskip("scipy")
import scipy.fft  # noqa: E402
import scipy.signal  # noqa: E402

from wavekit import Waveform, WaveopsError, analysis  # noqa: E402

pytestmark = pytest.mark.usefixtures("need_waveops")

SCIPY_NAME = {"rect": "boxcar", "hann": "hann", "blackman-harris": "blackmanharris",
              "flattop": "flattop"}
HALF_WIDTH = {"rect": 1, "hann": 2, "blackman-harris": 4, "flattop": 5}


def tones(n, parts, dc=0.0):
    j = np.arange(n)
    return dc + sum(a * np.cos(2 * np.pi * c * j / n + ph) for a, c, ph in parts)


def reference(x, clock, name, fundamental=None):
    """The figures as docs/operations.md defines them, computed with scipy."""
    n = len(x)
    w = scipy.signal.get_window(SCIPY_NAME[name], n)  # periodic, as the library's
    mag2 = np.abs(scipy.fft.rfft(x * w)) ** 2
    side = np.full(len(mag2), 2.0)
    side[0] = 1
    if n % 2 == 0:
        side[-1] = 1
    power = side * mag2 / (n * np.sum(w * w))
    m, bins, bin_hz = HALF_WIDTH[name], len(mag2), clock / n
    owner = np.zeros(bins, dtype=int)
    owner[: m + 1] = -1

    def claim(k, tag):
        lo, hi = max(k - m, 0), min(k + m, bins - 1)
        span = np.arange(lo, hi + 1)
        free = span[owner[span] == 0]
        owner[free] = tag
        return power[free].sum(), (power[free] * free).sum()

    k1 = int(math.floor(fundamental / bin_hz + 0.5)) if fundamental else m + 1 + int(
        np.argmax(mag2[m + 1:]))
    p1, moment = claim(k1, 1)
    f1 = moment / p1 * bin_hz
    harmonics, dbc = 0.0, []
    for h in range(2, 11):
        fh = math.fmod(h * f1, clock)
        if fh > clock / 2:
            fh = clock - fh
        kh = min(bins - 1, int(math.floor(fh / bin_hz + 0.5)))
        if owner[kh] != 0:
            dbc.append(None)
            continue
        ph, _ = claim(kh, h)
        harmonics += ph
        dbc.append(10 * math.log10(ph / p1))
    free = owner == 0
    noise = power[free].sum() * (bins - (m + 1)) / free.sum()
    spur = np.where((owner != -1) & (owner != 1))[0]
    spur = spur[np.argmax(mag2[spur])]
    sinad = 10 * math.log10(p1 / (noise + harmonics))
    return {
        "fundamentalHz": f1,
        "fundamentalDbfs": 10 * math.log10(2 * p1),
        "dbc": dbc,
        "thdDbc": 10 * math.log10(harmonics / p1),
        "sfdrDb": 10 * math.log10(mag2[k1] / mag2[spur]),
        "snrDb": 10 * math.log10(p1 / noise),
        "sinadDb": sinad,
        "enob": (sinad - 1.76) / 6.02,
        "dc": float(np.mean(x)),
        "rms": float(np.sqrt(np.mean(x * x))),
    }


def assert_figures_match(got, want, rel=1e-9):
    for key in ("fundamentalHz", "fundamentalDbfs", "thdDbc", "sfdrDb", "snrDb", "sinadDb",
                "enob", "dc", "rms"):
        assert got[key] == pytest.approx(want[key], rel=rel, abs=1e-12), key
    for h, d in zip(got["harmonics"], want["dbc"]):
        if d is None:
            assert h["dbc"] is None, h
        else:
            assert h["dbc"] == pytest.approx(d, rel=rel), h


@pytest.mark.parametrize("n", [1, 2, 7, 60, 61, 67, 97 * 2, 1000, 1024, 4096 * 3, 65537, 100003])
def test_fft_matches_scipy(n):
    rng = np.random.default_rng(n)
    x = rng.standard_normal(n) + 1j * rng.standard_normal(n)
    want = scipy.fft.fft(x)
    scale = np.sqrt(np.mean(np.abs(want) ** 2))
    assert np.max(np.abs(analysis.fft(x) - want)) <= 1e-13 * scale
    assert np.max(np.abs(analysis.fft(want, inverse=True) - x)) <= 1e-13
    r = rng.standard_normal(n)
    assert np.max(np.abs(analysis.rfft(r) - scipy.fft.rfft(r))) <= 1e-13 * np.sqrt(n)


@pytest.mark.parametrize("name", list(SCIPY_NAME))
def test_windows_match_scipy(name):
    for n in (1, 16, 1001):
        want = scipy.signal.get_window(SCIPY_NAME[name], n)
        np.testing.assert_allclose(analysis.window(name, n), want, rtol=0, atol=1e-15)
    assert analysis.WINDOWS == tuple(SCIPY_NAME)


@pytest.mark.parametrize("name", list(SCIPY_NAME))
def test_spectrum_is_scipys_periodogram_in_dbfs(name):
    n, clock = 3000, 48000.0
    x = tones(n, [(0.7, 100.3, 0.2), (0.01, 777, 1.0)], dc=0.05)
    x += 1e-6 * np.random.default_rng(1).standard_normal(n)
    hz, db = analysis.spectrum(Waveform(x, clock=clock), name)
    f, pxx = scipy.signal.periodogram(x, clock, window=SCIPY_NAME[name], detrend=False,
                                      scaling="spectrum")
    # periodogram gives the RMS^2 of each bin's sine; dBFS is that of its amplitude.
    side = np.where((np.arange(len(f)) == 0) | (np.arange(len(f)) == n // 2), 1.0, 2.0)
    np.testing.assert_allclose(hz, f, rtol=1e-15)
    # Amplitudes agree to rounding of the largest; levels within 100 dB of it to 1e-9 dB.
    amplitude, want = 10 ** (db / 20), np.sqrt(pxx * side)
    assert np.max(np.abs(amplitude - want)) <= 1e-13 * np.max(want)
    near = want > 1e-5 * np.max(want)
    np.testing.assert_allclose(db[near], 20 * np.log10(want[near]), rtol=0, atol=1e-9)


@pytest.mark.parametrize("name", ["hann", "blackman-harris", "flattop"])
def test_tone_with_three_harmonics_of_known_level(name):
    n, clock = 16384, 1e6
    a, levels = 0.9, {2: -40.0, 3: -55.0, 4: -70.0}
    parts = [(a, 257, 0.3)] + [(a * 10 ** (d / 20), 257 * h, h) for h, d in levels.items()]
    x = tones(n, parts, dc=-0.002) + 1e-5 * np.random.default_rng(2).standard_normal(n)
    got = analysis.analyse(Waveform(x, clock=clock), name)
    assert got["tone"] is True
    assert got["fundamentalHz"] == pytest.approx(257 * clock / n, rel=1e-7)
    assert got["fundamentalDbfs"] == pytest.approx(20 * math.log10(a), abs=1e-4)
    for h, d in levels.items():
        assert got["harmonics"][h - 2]["dbc"] == pytest.approx(d, abs=0.01)
    thd = 10 * math.log10(sum(10 ** (d / 10) for d in levels.values()))
    assert got["thdDbc"] == pytest.approx(thd, abs=0.01)
    assert got["sfdrDb"] == pytest.approx(40, abs=0.01)
    assert got["dc"] == pytest.approx(-0.002, abs=1e-6)
    assert_figures_match(got, reference(x, clock, name))


def test_off_bin_tone_against_scipy():
    n, clock = 10000, 1e6
    x = tones(n, [(0.5, 123.37, 0), (0.005, 246.74, 0)])
    x += 1e-4 * np.random.default_rng(3).standard_normal(n)
    for name in ("blackman-harris", "flattop"):
        got = analysis.analyse(Waveform(x, clock=clock), name)
        assert_figures_match(got, reference(x, clock, name))
        assert got["fundamentalDbfs"] == pytest.approx(20 * math.log10(0.5), abs=0.02)


def test_two_tones_give_the_peaks_scipy_finds():
    n, clock = 8192, 8192.0
    x = tones(n, [(0.5, 1000, 0), (0.25, 1100, 1.0)]) + 1e-6 * np.random.default_rng(4).normal(
        size=n)
    got = analysis.analyse(x, "hann", clock=clock)
    assert got["tone"] is False
    hz, db = analysis.spectrum(x, "hann", clock=clock)
    found, _ = scipy.signal.find_peaks(db, height=-60, distance=3)
    assert [round(p["hz"], 6) for p in got["peaks"]] == sorted(hz[found], key=lambda f: -db[
        int(f)])
    assert [p["dbfs"] for p in got["peaks"]] == pytest.approx(
        [20 * math.log10(0.5), 20 * math.log10(0.25)], abs=1e-5)
    # Named, the smaller tone is the fundamental and the larger one its spur.
    named = analysis.analyse(x, "hann", fundamental=1100, clock=clock)
    assert named["tone"] is True
    assert named["sfdrDb"] == pytest.approx(-6.0206, abs=1e-3)
    assert_figures_match(named, reference(x, clock, "hann", fundamental=1100))


@pytest.mark.parametrize("bits", [10, 16])
def test_quantised_sines_follow_the_bits_rule(bits):
    n, clock = 1 << 16, 1e6
    q = 2.0 / 2 ** bits
    x = tones(n, [(1 - q, 8191, 0.1)])
    x = np.floor(x / q + 0.5) * q
    got = analysis.analyse(Waveform(x, clock=clock), "blackman-harris")
    rule = 6.02 * bits + 1.76
    assert got["sinadDb"] == pytest.approx(rule, abs=0.5)
    assert got["snrDb"] == pytest.approx(rule, abs=0.5)
    assert got["enob"] == pytest.approx(bits, abs=0.1)
    assert_figures_match(got, reference(x, clock, "blackman-harris"))


def test_same_bits_at_every_thread_count():
    n = 3 << 17
    x = tones(n, [(0.8, 1234.5, 0)]) + 1e-3 * np.random.default_rng(5).standard_normal(n)
    one = analysis.analyse(x, "flattop", threads=1)
    four = analysis.analyse(x, "flattop", threads=4)
    assert one == four
    assert np.array_equal(analysis.spectrum(x, threads=1)[1], analysis.spectrum(x, threads=4)[1])
    assert np.array_equal(analysis.fft(x, threads=1), analysis.fft(x, threads=4))


def test_range_and_refusals():
    x = tones(2000, [(0.5, 100, 0)])
    x[1000:] = tones(1000, [(0.25, 50, 0)])
    second = analysis.analyse(x, start=1000, end=1999, clock=1000.0)
    assert second["points"] == 1000
    assert second["fundamentalHz"] == pytest.approx(50, rel=1e-9)
    assert second["fundamentalDbfs"] == pytest.approx(20 * math.log10(0.25), abs=1e-9)
    bad = x.copy()
    bad[5] = np.nan
    with pytest.raises(WaveopsError, match="sample 5"):
        analysis.spectrum(bad)
    cases = [
        (ValueError, dict(window="kaiser")),
        (TypeError, dict(window=3)),
        (ValueError, dict(start=10, end=10)),
        (ValueError, dict(end=2000)),
        (ValueError, dict(fundamental=-1.0)),
        (ValueError, dict(fundamental=6e7)),
        (ValueError, dict(clock=0.0)),
    ]
    for error, kwargs in cases:
        with pytest.raises(error):
            analysis.analyse(x, **kwargs)
    with pytest.raises(WaveopsError, match="DC"):
        analysis.analyse(x, fundamental=1e4)  # one bin at the default clock: DC's
    with pytest.raises(ValueError):
        analysis.fft([])
