"""wavekit.shapes and wavekit.calc through shapegen, against numpy evaluations of the shapes'
formulas with the libraries' stored constants."""

import warnings

import numpy as np
import pytest

import wavekit
from wavekit import shapes

pytestmark = pytest.mark.usefixtures("need_shapegen")

TWO_PI = 6.283185307
DEG = 0.017453292522222223
LOG2_E = 1.4426950408889634


def _periodic_phase(n, cycles, phase):
    return phase * DEG + TWO_PI / (n / cycles) * np.arange(n)


def test_sine_matches_its_formula(mathref):
    n, amplitude, offset = 1000, 1.6, 0.1
    w = shapes.sine(n, 3.5, 30.0, amplitude=amplitude, offset=offset, clock=2e6)
    expected = amplitude * 0.5 * mathref.sin(_periodic_phase(n, 3.5, 30.0)) + offset
    np.testing.assert_array_equal(w.samples, expected)
    assert w.clock == 2e6 and len(w.marker1) == n


def test_triangle_and_dc_match_their_formulas(mathref):
    n = 256
    x = _periodic_phase(n, 2.0, 10.0)
    w = shapes.triangle(n, 2.0, 10.0, amplitude=1.0, offset=-0.2)
    expected = 0.5 * mathref.asin(mathref.sin(x)) * 0.6366197722844561 + -0.2
    np.testing.assert_array_equal(w.samples, expected)

    w = shapes.dc(n, 2.0, 10.0, amplitude=0.8, offset=0.1)
    np.testing.assert_array_equal(w.samples, 0.8 * mathref.sin(x) / x + 0.1)
    np.testing.assert_array_equal(shapes.dc(8, offset=0.3).samples, np.ones(8))  # x = 0


def test_sinc_matches_its_formula(mathref):
    w = shapes.sinc(101, 1.0, zero_crossings=4, amplitude=2.0, offset=0.25)
    x = (np.arange(101) - 50) * (TWO_PI / (101 / 4))
    with np.errstate(invalid="ignore"):
        expected = np.where(x == 0, 1.0 + 0.25, 1.0 * mathref.sin(x) / x + 0.25)
    np.testing.assert_array_equal(w.samples, expected)


def test_block_shapes_follow_their_formulas(mathref):
    n, tc = 1000, 0.2
    t = np.arange(n) * (1 / (n * (1 / 1.0)))
    e = mathref.pow(2.0, t * (-1 / tc) * LOG2_E)  # exp(-t / tc) the way the library evaluates it
    rise = shapes.exp_rise(n, 1.0, time_constant=tc, amplitude=1.5, offset=-0.5)
    assert rise.samples[0] == -0.5
    np.testing.assert_array_equal(rise.samples, (1 - e) * 1.5 + -0.5)
    np.testing.assert_allclose(rise.samples, (1 - np.exp(-t / tc)) * 1.5 - 0.5, atol=1e-15)
    decay = shapes.exp_decay(n, 1.0, time_constant=tc)
    np.testing.assert_array_equal(decay.samples, e * 1.0 + 0.0)

    clock, m, hw = 1.0e6, 200, 10e-6  # W = 10 samples, peak mid-block
    w = shapes.lorentz(m, half_width=hw, amplitude=2.0, clock=clock)
    u = np.arange(m) + float(m // 2) - (m / clock) * clock  # default centre: one block time
    np.testing.assert_array_equal(w.samples, 1.0 / (1 + mathref.pow(u * (1 / (hw * clock)), 2.0)))
    assert w.samples[100] == 1.0 and w.samples[110] == pytest.approx(0.5, abs=1e-15)


def test_multitone_and_sweep_match_their_formulas(mathref):
    n, clock = 500, 1.0e6
    w = shapes.multitone(n, 10e3, 30e3, 10e3, amplitude=1.0, clock=clock)
    j = np.arange(n)
    total = np.zeros(n)
    for f in (10e3, 20e3, 30e3):
        fk = f * (1 / clock)
        total += mathref.sin(TWO_PI / (n / (n * fk)) * j)
    np.testing.assert_array_equal(w.samples, 0.5 * total / 3 + 0.0)

    a, b = 1e3 * (1 / clock), 50e3 * (1 / clock)
    k = (b - a) * 6.283185308 / n
    w = shapes.sweep(n, 1e3, 50e3, clock=clock, offset=0.1)
    expected = 1.0 * mathref.sin(j * (a * 6.283185308 + k * j * 0.5)) + 0.1
    np.testing.assert_array_equal(w.samples, expected)
    # Over a sweep time: trunc(trunc(clock) * time + 0.5) samples from index 0, the rest kept.
    w = shapes.sweep(n, 1e3, 50e3, 125e-6, clock=clock)
    assert w.samples[:125].any() and not w.samples[126:].any()


def _lcg(seed):
    state = seed
    while True:
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        yield (state >> 16) & 0x7FFF


def test_seeded_noise_is_the_documented_generator():
    draws = _lcg(1234)
    uniform = lambda: (next(draws) * 3.051850947599719e-05 - 0.5) * 2  # noqa: E731
    expected = []
    for _ in range(64):
        s = 0.0
        for _ in range(9):
            s += uniform()
        expected.append(s * 0.1111111111111111 * 0.5 + 0.2)
    w = shapes.noise(64, "white", seed=1234, amplitude=1.0, offset=0.2)
    np.testing.assert_array_equal(w.samples, expected)
    np.testing.assert_array_equal(shapes.noise(64, seed=1234, amplitude=1.0, offset=0.2).samples,
                                  w.samples)
    pink = shapes.noise(64, "pink", seed=1234)
    first = (next(_lcg(1234)) * 3.051850947599719e-05 - 0.5) * 2
    total = 0.0555179 + 0.0750759 + 0.153852 + 0.3104856 + 0.5329522 - 0.016898 + 0.5362
    assert pink.samples[0] == pytest.approx(first * total, rel=1e-14)


def test_unknown_noise_type_raises_and_leaves_the_wave():
    base = np.full(8, 0.5)
    with pytest.raises(wavekit.ShapeError) as err:
        shapes.noise(kind=2, wave=base, inplace=True)
    assert err.value.code == -1 and err.value.meaning == "unknown noise type"
    np.testing.assert_array_equal(base, 0.5)


@pytest.mark.parametrize(
    "cycles, phase, expected",
    [
        (1, 0, [1] * 5 + [-1] * 5),
        (2, 0, [1, 1, 1, -1, -1] * 2),
        (1, 90, [1, 1, -1, -1, -1, -1, -1, 1, 1, 1]),
        (1, -90, [-1, -1, 1, 1, 1, 1, 1, -1, -1, -1]),
    ],
)
def test_square_positions(cycles, phase, expected):
    np.testing.assert_array_equal(shapes.square(10, cycles, phase).samples, expected)


def test_square_edges_and_pulse(mathref):
    w = shapes.square(40, 1, duty=50, rise_time=4.0)  # linear edge of 5 samples
    np.testing.assert_array_equal(w.samples[:5], -1.0 + 2.0 * (np.arange(5) / 5))
    u = np.arange(17) / 17  # 8 * 2.073878 rounds to a 17-sample sine-shaped edge
    w = shapes.square(80, 1, rise_time=8.0, rise_shape="sine")
    np.testing.assert_array_equal(
        w.samples[:17], -1.0 + 2.0 * (u - mathref.sin(TWO_PI * u) * 0.15915494309644432))

    up = shapes.pulse(20, width=5, delay=2)
    np.testing.assert_array_equal(up.samples, [-1] * 2 + [1] * 5 + [-1] * 13)
    down = shapes.pulse(20, width=5, delay=2, polarity="negative")
    np.testing.assert_array_equal(down.samples, -up.samples)
    # The tool's older words are accepted; anything else is refused.
    np.testing.assert_array_equal(shapes.pulse(20, width=5, delay=2, polarity="down").samples,
                                  down.samples)
    with pytest.raises(ValueError, match="polarity"):
        shapes.pulse(20, width=5, polarity="sideways")


def test_modes_add_insert_and_segments(mathref):
    base = wavekit.Waveform(np.arange(7.0), marker1=np.ones(7, np.uint8), clock=1e6)
    added = shapes.sine(cycles=1, amplitude=2, offset=0.25, mode="add", wave=base)
    np.testing.assert_array_equal(added.samples,
                                  mathref.sin(_periodic_phase(7, 1, 0)) + np.arange(7.0) + 0.25)
    np.testing.assert_array_equal(base.samples, np.arange(7.0))  # not changed
    assert added.clock == 1e6 and added.marker1 is base.marker1

    inserted = shapes.dc(amplitude=9.0, mode="insert", start=2, end=4, wave=base)
    np.testing.assert_array_equal(inserted.samples, [0, 1, 9, 9, 9, 2, 3, 4, 5, 6])
    np.testing.assert_array_equal(inserted.marker1, [1, 1, 0, 0, 0, 1, 1, 1, 1, 1])
    appended = shapes.dc(3, amplitude=9.0, mode="insert", start=7, wave=base)
    np.testing.assert_array_equal(appended.samples, [0, 1, 2, 3, 4, 5, 6, 9, 9, 9])

    part = shapes.dc(amplitude=-1.0, start=5, end=6, wave=base)
    np.testing.assert_array_equal(part.samples, [0, 1, 2, 3, 4, -1, -1])

    samples = np.zeros(6)
    same = shapes.dc(amplitude=0.5, start=1, end=2, wave=samples, inplace=True)
    assert same.samples is samples
    np.testing.assert_array_equal(samples, [0, 0.5, 0.5, 0, 0, 0])


@pytest.mark.parametrize(
    "kwargs, error",
    [
        (dict(start=3, end=8), IndexError),
        (dict(start=-1), IndexError),
        (dict(mode="insert", start=8, end=8), IndexError),
        (dict(mode="insert", start=0, end=0, inplace=True), ValueError),
        (dict(mode="replace"), ValueError),
        (dict(points=5), ValueError),
    ],
)
def test_segment_arguments_are_checked(kwargs, error):
    with pytest.raises(error):
        shapes.sine(wave=np.zeros(7), **kwargs)


def test_inplace_refuses_a_converted_array():
    with pytest.raises(ValueError, match="float64"):
        shapes.sine(wave=np.zeros(4, dtype=np.float32), inplace=True)


@pytest.mark.parametrize(
    "op, scalar, expected",
    [
        ("add", 2.0, [1, 4, 5, 4]),
        ("-", 2.0, [1, 0, 1, 4]),
        ("multiply", 2.0, [1, 4, 6, 4]),
        ("/", 4.0, [1, 0.5, 0.75, 4]),
        (2, -1.0, [1, -2, -3, 4]),
    ],
)
def test_calc_with_a_number(op, scalar, expected):
    a = np.array([1.0, 2.0, 3.0, 4.0])
    np.testing.assert_array_equal(wavekit.calc(op, a, scalar, 1, 2), expected)
    np.testing.assert_array_equal(a, [1, 2, 3, 4])


def test_calc_division_by_zero():
    a = np.array([1.0, 2.0])
    with pytest.raises(ZeroDivisionError) as err:
        wavekit.calc("divide", a, 0.0, inplace=True)
    assert isinstance(err.value, wavekit.ShapeError) and err.value.code == 1
    np.testing.assert_array_equal(a, [1, 2])

    with pytest.warns(wavekit.ZeroDivisorWarning):
        r = wavekit.calc("/", np.full(4, 8.0), np.array([2.0, 0.0, 0.0, 4.0]))
    np.testing.assert_array_equal(r, [4, 4, 2, 2])


def test_calc_with_an_array():
    a = wavekit.Waveform(np.arange(10.0), clock=5e6, format="text")
    run = np.array([1.0, 2.0, 3.0])
    r = wavekit.calc("sub", a, run, 5, 7)  # a run: b[0] pairs with a[5]
    np.testing.assert_array_equal(r.samples, [0, 1, 2, 3, 4, 4, 4, 4, 8, 9])
    assert isinstance(r, wavekit.Waveform) and (r.clock, r.format) == (5e6, "text")
    full = np.arange(10.0) * 10
    r = wavekit.calc("add", a, full, 5, 7)  # one value per sample of the waveform: aligned
    np.testing.assert_array_equal(r.samples[4:9], [4, 55, 66, 77, 8])
    with pytest.raises(ValueError, match="operand"):
        wavekit.calc("add", a, np.ones(4), 5, 7)

    samples = np.arange(1.0, 5.0)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        same = wavekit.calc("*", samples, samples, inplace=True)  # exactly in place: squares
    assert same is samples
    np.testing.assert_array_equal(samples, [1, 4, 9, 16])
    shifted = np.arange(1.0, 6.0)
    wavekit.calc("add", shifted, shifted[0:3], 2, 4, inplace=True)  # overlapping: copied
    np.testing.assert_array_equal(shifted, [1, 2, 4, 6, 8])
