"""The two front ends speak one vocabulary: every shape parameter of the shared table has the
same name, the same older names and the same default in `wavetool shape` and in wavekit.shapes,
and a shape made with the defaults is the same waveform in both.

Run: PYTHONPATH=python/src WAVEKIT_LIB_DIR=... python3 vocabulary_test.py --tool path/to/wavetool
"""

import inspect
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

import numpy as np

import wavekit
from wavekit import shapes

TOOL = None
TABLE_PATH = os.path.join(os.path.dirname(shapes.__file__), "shape_params.json")
with open(TABLE_PATH, encoding="utf-8") as f:
    TABLE = json.load(f)
PARAMS = TABLE["parameters"]
SHAPES = TABLE["shapes"]


def py(name):
    return name.replace("-", "_")


def tool(*args):
    p = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


class TableTest(unittest.TestCase):
    def test_python_signatures_carry_the_table(self):
        for shape in SHAPES:
            with self.subTest(shape=shape["name"]):
                sig = inspect.signature(getattr(shapes, shape["python"]))
                self.assertEqual(sig.parameters["amplitude"].default, shape["amplitude"])
                for name, default in shape["defaults"].items():
                    self.assertIn(py(name), sig.parameters)
                    self.assertEqual(sig.parameters[py(name)].default, default, name)

    def test_cli_options_and_defaults_carry_the_table(self):
        rc, out, err = tool("shape", "--help")
        self.assertEqual(rc, 0, err)
        for name, entry in PARAMS.items():
            names = ",".join("--" + n for n in [name] + entry.get("aliases", []))
            self.assertRegex(out, r"\n  " + re.escape(names) + r" ", name)
        kinds = out[out.index("Kinds and the options"):]
        for shape in SHAPES:
            line = re.search(r"\n  %s .*\n +(.*)\n" % re.escape(shape["name"]), kinds).group(1)
            for name, default in shape["defaults"].items():
                text = shape.get("computed", {}).get(name) if default is None else default
                if isinstance(text, float):
                    text = "%g" % text
                with self.subTest(shape=shape["name"], param=name):
                    self.assertIn("--%s %s" % (name, text), line)

    def test_no_default_frequency_above_nyquist_at_a_modest_clock(self):
        # 100 kS/s and up: a shape made with the defaults has nothing above Nyquist.
        for shape in SHAPES:
            for name, default in shape["defaults"].items():
                if PARAMS[name]["kind"] == "frequency":
                    self.assertLessEqual(default, 50e3, (shape["name"], name))


class SameWaveformTest(unittest.TestCase):
    """The defaults agree where it counts: the samples."""

    N, CLOCK = 400, 1e6

    def cli(self, kind, *extra):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "w.m1000")
            rc, _, err = tool("shape", kind, "-n", self.N, "--clock", "1M", *extra, "-o", out,
                              "--to", "magic1000", "-q")
            self.assertEqual(rc, 0, err)
            return wavekit.load(out).samples

    def python(self, shape, **kwargs):
        w = getattr(shapes, shape["python"])(self.N, clock=self.CLOCK, **kwargs)
        return w.samples.astype(np.float32).astype(np.float64)  # as magic1000 keeps them

    def test_every_shape_with_its_defaults(self):
        for shape in SHAPES:
            extra, kwargs = [], {}
            if shape["name"] == "noise":
                extra, kwargs = ["--seed", "7"], {"seed": 7}
            with self.subTest(shape=shape["name"]):
                np.testing.assert_array_equal(self.cli(shape["name"], *extra),
                                              self.python(shape, **kwargs))

    def test_older_names_mean_the_same(self):
        sweep = next(s for s in SHAPES if s["name"] == "sweep")
        pulse = next(s for s in SHAPES if s["name"] == "pulse")
        noise = next(s for s in SHAPES if s["name"] == "noise")
        cases = [
            (sweep, ["--start-freq", "2k", "--stop-freq", "20k"],
             {"start_freq": 2e3, "stop_freq": 20e3}, {"start_frequency": 2e3, "stop_frequency": 20e3}),
            (pulse, ["--rise", "3sa", "--fall", "5sa", "--polarity", "down"],
             {"rise": 3, "fall": 5, "polarity": "down"},
             {"rise_time": 3, "fall_time": 5, "polarity": "negative"}),
            (noise, ["--type", "pink", "--seed", "3"], {"kind": "pink", "seed": 3},
             {"type": "pink", "seed": 3}),
        ]
        for shape, cli_args, old, new in cases:
            with self.subTest(shape=shape["name"], old=old):
                np.testing.assert_array_equal(self.python(shape, **old), self.python(shape, **new))
                np.testing.assert_array_equal(self.cli(shape["name"], *cli_args),
                                              self.python(shape, **new))
        with self.assertRaises(TypeError):
            shapes.noise(8, type="pink", kind="white")

    def test_both_warn_of_frequencies_above_nyquist(self):
        # The defaults stop at 5 kHz: fine at 1 MS/s, above Nyquist at 8 kS/s.
        for shape in ("sweep", "multitone"):
            with self.subTest(shape=shape), tempfile.TemporaryDirectory() as d:
                out = os.path.join(d, "nyq.m1000")
                rc, _, err = tool("shape", shape, "-n", 100, "--clock", "8k", "-o", out)
                self.assertEqual(rc, 0, err)
                self.assertIn("5 kHz is above half the clock (4 kHz)", err)
                with self.assertWarnsRegex(wavekit.AliasingWarning, "above half the clock"):
                    getattr(shapes, shape)(100, clock=8e3)
                rc, _, err = tool("shape", shape, "-n", 100, "--clock", "1M", "-o", out)
                self.assertEqual((rc, err), (0, ""))


if __name__ == "__main__":
    args = sys.argv[1:]
    if "--tool" in args:
        i = args.index("--tool")
        TOOL = args[i + 1]
        del args[i:i + 2]
    if not TOOL:
        sys.exit("usage: vocabulary_test.py --tool PATH [unittest args]")
    unittest.main(argv=[sys.argv[0], *args], verbosity=1)
