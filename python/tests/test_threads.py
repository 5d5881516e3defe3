"""Thread settings: the results are the same at every count."""

import numpy as np
import pytest

import wavekit
from wavekit import _lib


@pytest.fixture(autouse=True)
def _all_threads_after():
    yield
    if _lib.exprgen.available() or _lib.shapegen.available() or _lib.wavio.available():
        wavekit.set_threads(0)


def test_set_threads_returns_the_previous_setting_and_rejects_bad_counts(need_exprgen):
    assert wavekit.set_threads(3) == 0
    assert wavekit.set_threads(1) == 3
    assert _lib.exprgen.arbSetEquThreads(-1) == 1
    for bad in (-1, 2.5, True, "x"):
        with pytest.raises((ValueError, TypeError)):
            wavekit.set_threads(bad)


TEXT = "range(0,300ms)\nsin(w)*0.4+rnd(5)*0.02\nrange(100ms,200ms)\nv*2-0.1\nrange(0,300ms)\ndiff()"


def test_equation_bits_do_not_depend_on_threads(need_exprgen):
    one = wavekit.equation(TEXT, points=300000, clock=1e6, threads=1)
    for n in (2, 7, 0):
        got = wavekit.equation(TEXT, points=300000, clock=1e6, threads=n)
        assert got.samples.tobytes() == one.samples.tobytes()
    # threads= lasts for the call only.
    assert _lib.exprgen.arbSetEquThreads(-1) == 0


def test_calc_bits_do_not_depend_on_threads(need_shapegen):
    a = wavekit.Waveform(np.sin(np.arange(400000) * 0.01), clock=1e6)
    b = np.where(np.arange(400000) % 1000 < 300, 0.0, np.cos(np.arange(400000) * 0.003))
    with pytest.warns(wavekit.ZeroDivisorWarning):
        one = wavekit.calc("divide", a, b, threads=1)
    with pytest.warns(wavekit.ZeroDivisorWarning):
        many = wavekit.calc("divide", a, b, threads=5)
    assert one.samples.tobytes() == many.samples.tobytes()
