"""The two front ends side by side: every row of the edit and marker tables of edit_test.py runs
through `wavetool edit|markers` and through wavekit.ops, and both results, saved in the text
format, must be the same bytes. Every operation of the shared table must have rows.

Run: PYTHONPATH=python/src WAVEKIT_LIB_DIR=... python3 edit_fronts_test.py --tool path/to/wavetool
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import wavekit
from wavekit import Waveform, ops

from edit_test import EDITS, M1, M2, MARKERS, PIECE, S

TOOL = None

# The Python twin of each row: (function, w, piece) -> result.
PYTHON = {
    "crop by index": lambda w, p: ops.crop(w, 2, 4),
    "crop by time": lambda w, p: ops.crop(w, 2, length=3),
    "crop by length": lambda w, p: ops.crop(w, 6, length=2),
    "crop by duration": lambda w, p: ops.crop(w, length=3),
    "delete": lambda w, p: ops.delete(w, 1, 5),
    "insert by time": lambda w, p: ops.insert(w, p, 1),
    "insert appends": lambda w, p: ops.insert(w, p, 8),
    "concat": lambda w, p: ops.concat(w, p, w),
    "repeat": lambda w, p: ops.repeat(w, 2),
    "pad with a value": lambda w, p: ops.pad(w, 10, value=-1),
    "pad holding to a multiple": lambda w, p: ops.pad(w, multiple=5, hold=True),
    "pad to a length then a multiple": lambda w, p: ops.pad(w, 9, 4),
    "reverse a range": lambda w, p: ops.reverse(w, 1, 3),
    "normalize the peak": lambda w, p: ops.normalize(w, 0.5),
    "normalize a range": lambda w, p: ops.normalize(w, start=4, end=4),
    "normalize the rms of a range": lambda w, p: ops.normalize(w, 0.25, "rms", 1, length=1),
    "scale with an offset": lambda w, p: ops.scale(w, -2, 0.5),
    "scale a range by time": lambda w, p: ops.scale(w, 0.5, start=2, end=3),
    "offset only": lambda w, p: ops.scale(w, offset=-0.25, start=7),
    "set marker 2 over a range": lambda w, p: ops.set_markers(w, 2, 4, 5),
    "clear both": lambda w, p: ops.clear_markers(w, "both"),
    "invert where a rule holds": lambda w, p: ops.invert_markers(w, where="x >= 0.5"),
    "set by time": lambda w, p: ops.set_markers(w, 1, 1, length=2),
    "rising edge, width 2": lambda w, p: ops.mark_edges(w, "x > 0.3", width=2),
    "falling edges of marker 2's rule":
        lambda w, p: ops.mark_edges(w, "x < 0.3", 2, "falling", 1),
    "copy from FILE2 at 6": lambda w, p: ops.copy_markers(w, p, at=6),
}


class FrontsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wavekit-fronts-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_every_operation_has_rows_in_both_front_ends(self):
        with open(os.path.join(os.path.dirname(ops.__file__), "edit_params.json")) as f:
            table = json.load(f)
        tried = {(verb, row[1][0]) for verb, rows in (("edit", EDITS), ("markers", MARKERS))
                 for row in rows}
        for op in table["operations"]:
            self.assertIn((op["verb"], op["name"]), tried, op["name"])
        self.assertEqual(set(PYTHON), {row[0] for row in EDITS + MARKERS})

    def test_tool_and_python_give_the_same_file(self):
        w = Waveform(S, M1, M2, clock=1e6)
        piece = Waveform(*PIECE, clock=1e6)
        src = os.path.join(self.dir, "in.txt")
        other = os.path.join(self.dir, "piece.txt")
        wavekit.save(src, w, "text")
        wavekit.save(other, piece, "text")
        for verb, rows in (("edit", EDITS), ("markers", MARKERS)):
            for row in rows:
                name, args = row[0], row[1]
                with self.subTest(name):
                    tool_out = os.path.join(self.dir, "tool.txt")
                    argv = [src if a == "IN" else other if a == "FILE2" else a for a in args]
                    p = subprocess.run([TOOL, verb, *argv, "-o", tool_out], capture_output=True,
                                       text=True, timeout=60)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    py_out = os.path.join(self.dir, "python.txt")
                    wavekit.save(py_out, PYTHON[name](w, piece), "text")
                    with open(tool_out, "rb") as a, open(py_out, "rb") as b:
                        self.assertEqual(a.read(), b.read())


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) < 2 or args[0] != "--tool":
        sys.exit("usage: edit_fronts_test.py --tool PATH [unittest args]")
    TOOL = os.path.abspath(args[1])
    unittest.main(argv=[sys.argv[0]] + args[2:], verbosity=1)
