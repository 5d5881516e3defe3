"""The two front ends refuse, warn and pair alike: the same argument refused with the same
words by `wavetool` and by wavekit, the same count of samples in the warnings about what a format
drops, and the same pairing of two waveforms in calc.

Run: PYTHONPATH=python/src WAVEKIT_LIB_DIR=... python3 frontends_test.py --tool path/to/wavetool
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings

import numpy as np

import wavekit
from wavekit import shapes

TOOL = None


def tool(*args):
    p = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


def tool_words(err):
    """The tool's message as Python words it: no program name, options as keywords."""
    err = re.sub(r"^wavetool: (warning: )?", "", err.strip(), flags=re.M)
    return re.sub(r"--([a-z]+(?:-[a-z]+)*)", lambda m: m.group(1).replace("-", "_"), err)


def python_warnings(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    return result, [str(w.message) for w in caught]


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wavekit-frontends-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)


class RefusalTest(Case):
    def test_the_same_arguments_are_refused_with_the_same_words(self):
        a = self.path("a.txt")
        wavekit.save(a, wavekit.Waveform([0.5, 0.25]), "text")
        out = self.path("o.txt")
        w = wavekit.Waveform([0.5, 0.25])
        # (tool arguments, the Python call, the Python exception, words both say)
        cases = [
            (["shape", "exp-rise", "-n", 8, "--time-constant", 0],
             lambda: shapes.exp_rise(8, time_constant=0), ValueError,
             "time_constant: must be above 0"),
            (["shape", "exp-decay", "-n", 8, "--time-constant", -1],
             lambda: shapes.exp_decay(8, time_constant=-1), ValueError,
             "time_constant: must be above 0"),
            (["shape", "multitone", "-n", 8, "--step-frequency", 0],
             lambda: shapes.multitone(8, step_frequency=0), ValueError,
             "multitone: needs step_frequency above 0 and stop_frequency at or above "
             "start_frequency"),
            (["shape", "multitone", "-n", 8, "--start-frequency", "2k", "--stop-frequency", "1k"],
             lambda: shapes.multitone(8, start_frequency=2e3, stop_frequency=1e3), ValueError,
             "multitone: needs step_frequency above 0"),
            (["shape", "sweep", "-n", 8, "--sweep-time", 0],
             lambda: shapes.sweep(8, sweep_time=0), ValueError,
             "sweep_time: needs a time above 0 and a clock of at least 1 Hz"),
            (["shape", "sine", "-n", 8, "-a", "nan"], lambda: shapes.sine(8, amplitude=np.nan),
             ValueError, "amplitude: 'nan' is not a number"),
            (["shape", "dc", "-n", 8, "--offset", "inf"], lambda: shapes.dc(8, offset=np.inf),
             ValueError, "offset: 'inf' is not a number"),
            (["shape", "noise", "-n", 8, "--seed", -1], lambda: shapes.noise(8, seed=-1),
             ValueError, "seed: -1 is outside 0..4294967295"),
            (["shape", "noise", "-n", 8, "--seed", 2 ** 32], lambda: shapes.noise(8, seed=2 ** 32),
             ValueError, "seed: 4294967296 is outside 0..4294967295"),
            (["calc", "add", a, "--scalar", "nan"], lambda: wavekit.calc("add", w, np.nan),
             ValueError, "'nan' is not a number"),
            (["calc", "div", a, "--scalar", 0], lambda: wavekit.calc("div", w, 0.0),
             wavekit.CalcZeroDivisionError, "the scalar is 0"),
            (["convert", a, "-o", out, "--to", "int", "--bits", 1],
             lambda: wavekit.save(out, w, "int", sample_bits=1), ValueError,
             "1 is outside 2..32"),
            (["convert", a, "-o", out, "--to", "int", "--bits", 33],
             lambda: wavekit.save(out, w, "int", sample_bits=33), ValueError,
             "33 is outside 2..32"),
            (["info", a, "--in-bits", 1], lambda: wavekit.load(a, "int", sample_bits=1),
             ValueError, "1 is outside 2..32"),
            (["convert", a, "-o", self.path("o.m2000"), "--value-a", 2],
             lambda: wavekit.save(self.path("o.m2000"), w, "magic2000", value_a=2), TypeError,
             "value_a and value_b apply to"),
            (["convert", a, "-o", self.path("o.m2000"), "--bits", 12],
             lambda: wavekit.save(self.path("o.m2000"), w, "magic2000", sample_bits=12),
             TypeError, "bits applies to"),
        ]
        for args, call, error, words in cases:
            with self.subTest(args=" ".join(map(str, args))):
                if args[0] in ("shape", "calc"):
                    args = [*args, "-o", out]
                rc, _, err = tool(*args)
                self.assertIn(rc, (1, 2), err)
                self.assertIn(words, tool_words(err))
                with self.assertRaises(error) as raised:
                    call()
                self.assertIn(words, str(raised.exception))
        self.assertFalse(os.path.exists(out))

    def test_thread_counts_have_one_range(self):
        a = self.path("a.txt")
        wavekit.save(a, wavekit.Waveform([0.5]), "text")
        for n, accepted in ((0, True), (1024, True), (1025, False), (-1, False)):
            with self.subTest(n=n):
                rc, _, err = tool("-j", n, "info", "-s", a)
                self.assertEqual(rc == 0, accepted, err)
                if accepted:
                    previous = wavekit.set_threads(n)
                    wavekit.set_threads(previous)
                    wavekit.load(a, threads=n)
                else:
                    self.assertIn("1024", err)
                    with self.assertRaisesRegex(ValueError, "0..1024"):
                        wavekit.set_threads(n)
                    with self.assertRaisesRegex(ValueError, "0..1024"):
                        wavekit.load(a, threads=n)


class WarningTest(Case):
    def test_what_a_format_drops_is_said_alike(self):
        # A source both read the same way, a factor both apply with calc, the format written.
        cases = [
            ([0.5, 0.25, 2.0], 1e39, "magic1000", 1e8),
            ([0.5, 0.25, 2.0], 1e-60, "magic1000", 1e8),
            ([1.0, 2.0, 0.0], 1e-10, "text", 1e8),
            ([0.5, 10.0], 1e299, "text", 1e8),
            ([0.5, 0.25], 1, "fg", 2.5e6),
            ([0.5, 20.0, -14.0], 1, "legacy", 1e8),
        ]
        for samples, factor, fmt, clock in cases:
            with self.subTest(fmt=fmt, factor=factor):
                src = self.path("src.m1000")
                wavekit.save(src, wavekit.Waveform(samples, clock=clock), "magic1000")
                out = self.path("o." + fmt)
                rc, _, err = tool("calc", "mul", src, "-x", factor, "-o", out, "--to", fmt,
                                  "--no-clip")
                self.assertEqual(rc, 0, err)
                os.unlink(out)
                wave = wavekit.calc("mul", wavekit.load(src), float(factor))
                _, said = python_warnings(lambda: wavekit.save(out, wave, fmt, clip=False))
                self.assertTrue(said)
                self.assertEqual(tool_words(err).splitlines(), said)

    def test_calc_pairs_a_second_waveform_alike(self):
        a = self.path("a.m1000")
        wavekit.save(a, wavekit.Waveform([1.0, 2.0, 3.0, 4.0]), "magic1000")
        cases = [([0.5, 0.25], [], {}, 1e8), ([1] * 6, [], {}, 1e8),
                 ([1] * 3, ["--start", 1], {"start": 1}, 1e8), ([1] * 4, [], {}, 1e6),
                 ([1] * 4, [], {}, 1e8)]
        for b_samples, args, kw, clock in cases:
            with self.subTest(b=b_samples, args=args, clock=clock):
                b = self.path("b.m1000")
                wavekit.save(b, wavekit.Waveform(b_samples, clock=clock), "magic1000")
                out = self.path("o.m1000")
                rc, _, err = tool("calc", "add", a, "--with", b, *args, "-o", out)
                self.assertEqual(rc, 0, err)
                result, said = python_warnings(
                    lambda: wavekit.calc("add", wavekit.load(a), wavekit.load(b), **kw))
                np.testing.assert_array_equal(wavekit.load(out).samples, result.samples)
                # The same words, with the tool's file names where Python says "operand".
                words = tool_words(err).replace(b, "the operand").replace(a, "the waveform")
                self.assertEqual(words.splitlines(), said)

    def test_format_capacity_is_refused_alike(self):
        out = self.path("x.m1000")
        rc, _, err = tool("shape", "dc", "-n", "200M", "-o", out)
        self.assertEqual(rc, 2, err)
        big = np.lib.stride_tricks.as_strided(np.zeros(1), shape=(200_000_000,), strides=(0,))
        with self.assertRaises(ValueError) as raised:
            wavekit.save(out, big, "magic1000")
        self.assertEqual(tool_words(err), str(raised.exception))
        self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    args = sys.argv[1:]
    if "--tool" in args:
        i = args.index("--tool")
        TOOL = args[i + 1]
        del args[i:i + 2]
    if not TOOL:
        sys.exit("usage: frontends_test.py --tool PATH [unittest args]")
    unittest.main(argv=[sys.argv[0], *args], verbosity=1)
