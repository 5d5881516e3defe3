"""wavekit.ops: the edits and markers as Python sees them. The points themselves are checked
against the tool, row by row, in tools/wavetool/tests/edit_fronts_test.py; here are what only
Python has: kinds in and out, the inputs left alone, the defaults of the shared table, numpy's
own figures for normalise, the refusals and the threads keyword."""

import inspect
import json
from pathlib import Path

import numpy as np
import pytest

import wavekit
from wavekit import SegmentError, Waveform, ops

pytestmark = pytest.mark.usefixtures("need_waveops")

TABLE = json.loads((Path(ops.__file__).with_name("edit_params.json")).read_text())


def wave():
    return Waveform([0.0, 0.125, 0.25, 0.375, 0.5], [1, 0, 0, 1, 0], [0, 1, 1, 0, 0], clock=2e6,
                    format="text")


def test_every_operation_of_the_table_is_a_function():
    for op in TABLE["operations"]:
        fn = getattr(ops, op["python"])
        assert fn.__name__ == op["python"]
        params = inspect.signature(fn).parameters
        for name in op["defaults"]:
            assert name.replace("-", "_") in params, (op["python"], name)


@pytest.mark.parametrize("call", [
    lambda w: ops.crop(w, 1, 3),
    lambda w: ops.delete(w, 1, length=2),
    lambda w: ops.insert(w, [0.75], 1),
    lambda w: ops.concat(w, w),
    lambda w: ops.repeat(w, 2),
    lambda w: ops.pad(w, 7),
    lambda w: ops.reverse(w),
    lambda w: ops.normalize(w),
    lambda w: ops.scale(w, 2, -0.5),
], ids=["crop", "delete", "insert", "concat", "repeat", "pad", "reverse", "normalize", "scale"])
def test_edits_keep_the_kind_and_leave_the_input_alone(call):
    w = wave()
    before = w.copy()
    out = call(w)
    assert isinstance(out, Waveform)
    assert out.clock == 2e6 and out.format == "text"
    assert out.samples.dtype == np.float64
    if out.marker1 is not w.marker1:  # normalize and scale share the markers, as calc does
        assert out.marker1.dtype == np.uint8 and out.marker2.dtype == np.uint8
    assert w == before
    assert not np.shares_memory(out.samples, w.samples)
    plain = call(w.samples.copy())
    assert isinstance(plain, np.ndarray)
    np.testing.assert_array_equal(plain, out.samples)


def test_defaults_come_from_the_table():
    w = wave()
    # pad: value 0 and markers cleared; hold repeats the last point with its markers.
    padded = ops.pad(w, multiple=4)
    assert padded.samples[5:].tolist() == [0.0, 0.0, 0.0]
    held = ops.pad(ops.set_markers(w, start=4, end=4), 8, hold=True)
    assert held.samples[5:].tolist() == [0.5] * 3 and held.marker1[5:].tolist() == [1] * 3
    # normalize: peak to 1; rms to the table's level (a full-scale sine's RMS).
    assert np.max(np.abs(ops.normalize(w).samples)) == 1.0
    rms = ops.normalize(w, measure="rms").samples
    assert np.sqrt(np.mean(rms ** 2)) == pytest.approx(TABLE["levels"]["rms"], rel=1e-15)
    # markers: marker 1 by default, copy takes both.
    assert ops.set_markers(w).marker2.tolist() == w.marker2.tolist()
    other = Waveform(np.zeros(5), [0] * 5, [1] * 5)
    copied = ops.copy_markers(w, other)
    assert copied.marker1.tolist() == [0] * 5 and copied.marker2.tolist() == [1] * 5
    edges = ops.mark_edges(Waveform([0, 1, 1, 0, 1.0]), "x > 0.5")
    assert edges.marker1.tolist() == [0, 1, 0, 0, 1]


def test_normalize_agrees_with_numpy():
    rng = np.random.default_rng(5)
    x = rng.uniform(-0.7, 0.3, 100_001)
    # One gain, level / peak, times each sample: numpy's own expression gives the same bits.
    np.testing.assert_array_equal(ops.normalize(x, 0.8), x * (0.8 / np.max(np.abs(x))))
    # The RMS sum runs in another order than numpy's pairwise one: equal to rounding.
    expected = x * (0.3 / np.sqrt(np.mean(x * x)))
    np.testing.assert_allclose(ops.normalize(x, 0.3, "rms"), expected, rtol=1e-13)
    part = ops.normalize(x, 0.5, start=10, end=99)
    np.testing.assert_array_equal(part[10:100], x[10:100] * (0.5 / np.max(np.abs(x[10:100]))))
    np.testing.assert_array_equal(part[:10], x[:10])


def test_scale_agrees_with_numpy():
    rng = np.random.default_rng(11)
    x = rng.uniform(-1, 1, 50_001)
    np.testing.assert_array_equal(ops.scale(x, 0.3, -0.1), x * 0.3 + -0.1)
    part = ops.scale(x, offset=0.25, start=100, length=50)
    np.testing.assert_array_equal(part[100:150], x[100:150] * 1.0 + 0.25)
    np.testing.assert_array_equal(np.delete(part, np.s_[100:150]), np.delete(x, np.s_[100:150]))


@pytest.mark.parametrize("call, error, words", [
    (lambda w: ops.crop(w, 3, 9), SegmentError, "not within"),
    (lambda w: ops.crop(w, 2, length=0), SegmentError, "empty"),
    (lambda w: ops.crop(w, 1, 2, length=1), TypeError, "end or length"),
    (lambda w: ops.crop(w, 1.5), ValueError, "whole number"),
    (lambda w: ops.delete(w), SegmentError, "whole waveform"),
    (lambda w: ops.insert(w, [1.0], 6), SegmentError, "outside"),
    (lambda w: ops.concat(w), TypeError, "two or more"),
    (lambda w: ops.repeat(w, 0), ValueError, "at least 1"),
    (lambda w: ops.repeat(w, 2**31), ValueError, "2147483647"),
    (lambda w: ops.pad(w, 9, value=1.0, hold=True), TypeError, "not both"),
    (lambda w: ops.pad(w, 9, value=float("nan")), ValueError, "finite"),
    (lambda w: ops.pad(np.zeros(0), 4, hold=True), ValueError, "no last point"),
    (lambda w: ops.normalize(w, 0), ValueError, "above 0"),
    (lambda w: ops.normalize(w, measure="max"), ValueError, "'peak' or 'rms'"),
    (lambda w: ops.normalize(w, end=0), ValueError, "silent"),
    (lambda w: ops.normalize(np.array([0.5, np.nan])), ValueError, "sample 1"),
    (lambda w: ops.scale(w, float("inf")), ValueError, "finite"),
    (lambda w: ops.scale(w, 1, float("nan")), ValueError, "finite"),
    (lambda w: ops.scale(w, 2, start=3, end=9), SegmentError, "not within"),
    (lambda w: ops.set_markers(w, 3), ValueError, "1, 2 or 'both'"),
    (lambda w: ops.set_markers(w, where="x == 1"), ValueError, "column 3"),
    (lambda w: ops.mark_edges(w, ""), ValueError, "give a rule"),
    (lambda w: ops.mark_edges(w, "x > 0", width=0), ValueError, "at least 1"),
    (lambda w: ops.mark_edges(w, "x > 0", edge="up"), ValueError, "rising"),
    (lambda w: ops.copy_markers(w, np.zeros(3)), TypeError, "Waveform"),
    (lambda w: ops.copy_markers(w, w, at=6), SegmentError, "outside"),
])
def test_refusals(call, error, words):
    w = wave()
    before = w.copy()
    with pytest.raises(error, match=words):
        call(w)
    assert w == before


def test_threads_keyword_changes_no_bit():
    rng = np.random.default_rng(9)
    w = Waveform(rng.uniform(-1, 1, 300_000), rng.integers(0, 2, 300_000),
                 rng.integers(0, 2, 300_000))
    one = ops.normalize(ops.repeat(w, 3, threads=1), measure="rms", threads=1)
    many = ops.normalize(ops.repeat(w, 3, threads=0), measure="rms", threads=0)
    assert one == many
    e1 = ops.mark_edges(w, "x > 0.9", width=4000, threads=1)
    e0 = ops.mark_edges(w, "x > 0.9", width=4000, threads=6)
    assert e1 == e0


def test_saved_edit_reads_back(tmp_path, need_wavio):
    w = ops.pad(ops.repeat(wave(), 3), multiple=16, hold=True)
    wavekit.save(tmp_path / "e.m1000", w)
    back = wavekit.load(tmp_path / "e.m1000")
    assert len(back) == 16 and back.clock == 2e6
    np.testing.assert_array_equal(back.marker1, w.marker1)
