"""wavekit.equation through exprgen."""

import warnings

import numpy as np
import pytest

import wavekit

pytestmark = pytest.mark.usefixtures("need_exprgen")


def test_expressions_over_ranges_match_their_formulas(mathref):
    base = wavekit.Waveform(np.linspace(-0.5, 0.5, 20), clock=1.0e6)
    text = "range(0,10us)\nsin(w)*0.5\nrange(10us,20us)\nv+t*1000"
    w = wavekit.equation(text, base=base)
    expected = base.samples.copy()
    for i in range(10):
        expected[i] = mathref.sin(i * (1.0 / 10) * 6.283185307) * 0.5
        expected[10 + i] = base.samples[10 + i] + i * (1.0 / 1.0e6) * 1000
    np.testing.assert_array_equal(w.samples, expected)
    assert len(w) == 20 and w.clock == 1.0e6
    # The base itself is left as it was.
    np.testing.assert_array_equal(base.samples, np.linspace(-0.5, 0.5, 20))


def test_markers_and_whole_range_statements():
    base = wavekit.Waveform(np.zeros(10), marker2=[1] + [0] * 9)
    w = wavekit.equation("range(2us,6us)\nmark(1)\nx-0.5\nnorm()", clock=1.0e6, base=base)
    np.testing.assert_array_equal(w.marker1, [0, 0, 1, 1, 1, 1, 0, 0, 0, 0])
    np.testing.assert_array_equal(w.marker2, [1] + [0] * 9)  # kept from the base
    assert w.marker1.dtype == np.uint8
    # x - 0.5 over four samples is -0.5, -0.25, 0, 0.25; normalised by -1 / -0.5.
    np.testing.assert_array_equal(w.samples[2:6], [-1.0, -0.5, 0.0, 0.5])
    assert not base.marker1.any()


@pytest.mark.parametrize(
    "text, code, line",
    [
        ("", 10001, None),
        ("range(0,1ms)", 9920, 1),  # no range statement before the last line
        ("range(0,10us)\nfoo(x)", 9928, 2),
        ("range(0,10us)\n\nsin(x", 9924, 3),
        ("range(0,10us)\nk10=1", 9921, 2),
        ("range(0,10us)\nmark(3)", 9921, 2),
        ("range(0,10us)\n1/0", 2001, 2),
        ("range(0,10us)\nsqrt(-1)", 2000, 2),
        ("range(0,11us)\nx", 10004, 1),
        ("range(0,10us)\n" + "x" * 61 + "\n", 10003, 2),
    ],
)
def test_errors_carry_code_line_and_text(text, code, line):
    with pytest.raises(wavekit.EquationError) as err:
        wavekit.equation(text, 10, 1.0e6)
    e = err.value
    assert (e.code, e.line) == (code, line)
    assert e.meaning == wavekit.errors.EXPRGEN_MEANINGS[code]
    if line:
        assert e.line_text == text.split("\n")[line - 1]
        assert f"line {line}" in str(e)
    assert str(code) in str(e)


def test_a_failing_sample_keeps_what_was_written_before_it():
    with pytest.raises(wavekit.EquationError) as err:
        wavekit.equation("range(0,10us)\nx*100", 10, 1.0e6)
    e = err.value
    assert (e.code, e.line, e.line_text) == (2002, 2, "x*100")  # x = 0.5 gives 50.0
    np.testing.assert_array_equal(e.waveform.samples[:5], [i * (1.0 / 10) * 100 for i in range(5)])
    assert not e.waveform.samples[5:].any()


def test_arguments_are_checked():
    with pytest.raises(TypeError, match="clock"):
        wavekit.equation("range(0,1us)\nx", 10)
    with pytest.raises(TypeError, match="points"):
        wavekit.equation("range(0,1us)\nx", clock=1e6)
    with pytest.raises(ValueError, match="base"):
        wavekit.equation("range(0,1us)\nx", 5, 1e6, base=np.zeros(4))
    w = wavekit.equation("range(0,4us)\nv*2", 4, 1e6, base=[1, 2, 3, 4])  # any array
    np.testing.assert_array_equal(w.samples, [2, 4, 6, 8])


LONG_LINE = "+".join(["1"] * 34)


@pytest.mark.parametrize("lines, message, shown, carets, place", [
    (["range(0,1us)", "sin(w) + nosuch"], "line 2, column 10: unknown name 'nosuch'",
     "  sin(w) + nosuch", "           ^^^^^^", (10, 6)),
    (["range(0,1us)", "sinn(w)"], "unknown name 'sinn' (it starts with the function 'sin'",
     "  sinn(w)", "  ^^^", (1, 3)),
    (["range(1ms,0)", "1"], "the range must start before it ends", "  range(1ms,0)",
     "        ^^^^^", (7, 5)),
    (["range(0,1xs)", "1"], "'1xs' is not a time", "  range(0,1xs)", "          ^^^", (9, 3)),
    (["range(0,10us)", "0.5", "t*1e7"], "line 3, column 1: sample 6 is 60; values must lie "
     "between -50 and 50", "  t*1e7", "  ^^^^^", (1, 5)),
    (["range(0,10us)", "k1=2", "1)+k1"], "line 3, column 2: this ')' closes nothing", "  1)+k1",
     "   ^", (2, 1)),
    (["range(0,10us)", LONG_LINE, "1"], "line 2 has 67 characters; at most 60 are allowed",
     "  " + LONG_LINE, " " * 62 + "^" * 7, (61, 7)),
])
def test_errors_point_at_the_token(lines, message, shown, carets, place):
    with pytest.raises(wavekit.EquationError) as err:
        wavekit.equation("\n".join(lines), 100, 1e6)
    first, line, under = str(err.value).split("\n")
    assert message in first and first.startswith("exprgen error %d: " % err.value.code)
    assert (line, under) == (shown, carets)
    assert (err.value.column, err.value.length) == place


def test_line_count_limit_is_named():
    with pytest.raises(wavekit.EquationError, match=r"the text has 101 lines; at most 99 line "
                       r"feeds \(100 lines\) are allowed"):
        wavekit.equation("range(0,1us)" + "\n1" * 100, 10, 1e6)


def test_value_errors_name_the_sample():
    with pytest.raises(wavekit.EquationError) as err:
        wavekit.equation("range(20us,90us)\nx*100", 100, 1e6)
    assert (err.value.code, err.value.sample_index, err.value.value) == (2002, 55, 50.0)


@pytest.mark.parametrize("expr, note", [
    ("2*3^2", "2*3^2 groups as (2*3)^2"),
    ("-2^2", "-2^2 groups as (-2)^2"),
    ("1 + x/2^3", "x/2^3 groups as (x/2)^3"),
    ("0.5*sin(w)^2", "0.5*sin(w)^2 groups as (0.5*sin(w))^2"),
    ("2*-3^2", "2*-3^2 groups as (2*-3)^2"), ("1-2*x^2", "2*x^2 groups as (2*x)^2"),
    ("2^3", None), ("(2*3)^2", None), ("2*(3^2)", None), ("1-2^2", None), ("-(2^2)", None),
])
def test_power_after_a_product_or_a_minus_warns(expr, note):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        w = wavekit.equation("range(0,4us)\n" + expr + "*0.001", 4, 1e6)
    found = [str(c.message) for c in caught if issubclass(c.category, wavekit.PrecedenceWarning)]
    if note:
        assert found == ["line 2: " + note + ": '^' binds like '*' (use parentheses to raise first)"]
    else:
        assert found == []
    if expr == "2*3^2":
        assert w.samples[0] == pytest.approx(0.036)  # the language keeps its rule
