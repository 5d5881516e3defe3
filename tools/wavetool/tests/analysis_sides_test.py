"""wavetool analyse and wavekit.analysis.analyse side by side: the same file and options give the
same figures, to the last bit (the tool prints each number so that it reads back exactly).

Run: PYTHONPATH=python/src WAVEKIT_LIB_DIR=... python3 analysis_sides_test.py --tool path/to/wavetool
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

import wavekit
from wavekit import analysis

TOOL = None


class SidesTest(unittest.TestCase):
    def test_tool_and_python_agree(self):
        n, clock = 6000, 2e6
        j = np.arange(n)
        x = 0.7 * np.cos(2 * np.pi * 71.3 * j / n) + 0.003 * np.cos(2 * np.pi * 142.6 * j / n)
        x += 1e-4 * np.random.default_rng(9).standard_normal(n)
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "w.m2000")
            wavekit.save(path, wavekit.Waveform(x, clock=clock), format="magic2000")
            wave = wavekit.load(path)
            cases = [
                ([], {}),
                (["--window", "flattop"], {"window": "flattop"}),
                (["--window", "rect", "--fundamental", "47.5kHz"],
                 {"window": "rect", "fundamental": 47.5e3}),
                (["--start", "1000", "--end", "4999"], {"start": 1000, "end": 4999}),
                (["--clock", "1M", "--peaks", "3", "--floor", "-80"],
                 {"clock": 1e6, "peaks_count": 3, "floor": -80.0}),
            ]
            for args, kwargs in cases:
                p = subprocess.run([TOOL, "analyse", "--json", path, *args], capture_output=True,
                                   text=True, timeout=60)
                self.assertEqual(p.returncode, 0, p.stderr)
                tool = json.loads(p.stdout)
                self.assertEqual(tool.pop("file"), path)
                self.assertEqual(tool, analysis.analyse(wave, **kwargs), args)


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) < 2 or args[0] != "--tool":
        sys.exit("usage: analysis_sides_test.py --tool PATH [unittest args]")
    TOOL = os.path.abspath(args[1])
    unittest.main(argv=[sys.argv[0]] + args[2:], verbosity=1)
