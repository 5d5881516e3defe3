"""wavetool edit and wavetool markers end to end: each operation on a small text file against
the points worked out by hand, the refusals (usage errors before any work, no file left), and
the same bytes at every thread count.

Run: python3 edit_test.py [--runner PROGRAM] --tool path/to/wavetool [unittest args]
"""

import os
import sys
import unittest

import wavetool_test as wt
from wavetool_test import ToolCase, read_text, text_file

S = [0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875]
M1 = [1, 0, 0, 1, 0, 0, 0, 1]
M2 = [0, 1, 1, 0, 0, 0, 0, 0]
PIECE = ([-0.5, -0.25], [1, 1], [0, 1])

# (name, arguments after IN, samples, marker 1, marker 2): IN is S at 1 MHz, FILE2 is PIECE.
EDITS = [
    ("crop by index", ["crop", "IN", "--start", "2", "--end", "4"], S[2:5], M1[2:5], M2[2:5]),
    ("crop by time", ["crop", "IN", "--start", "2us", "--end", "5us"], S[2:5], M1[2:5], M2[2:5]),
    ("crop by length", ["crop", "IN", "--start", "6", "--length", "2"], S[6:], M1[6:], M2[6:]),
    ("crop by duration", ["crop", "IN", "--length", "3us"], S[:3], M1[:3], M2[:3]),
    ("delete", ["delete", "IN", "--start", "1", "--end", "5"], S[:1] + S[6:], M1[:1] + M1[6:],
     M2[:1] + M2[6:]),
    ("insert by time", ["insert", "IN", "--with", "FILE2", "--at", "1us"],
     S[:1] + PIECE[0] + S[1:], M1[:1] + PIECE[1] + M1[1:], M2[:1] + PIECE[2] + M2[1:]),
    ("insert appends", ["insert", "IN", "--with", "FILE2", "--at", "8"], S + PIECE[0],
     M1 + PIECE[1], M2 + PIECE[2]),
    ("concat", ["concat", "IN", "FILE2", "IN"], S + PIECE[0] + S, M1 + PIECE[1] + M1,
     M2 + PIECE[2] + M2),
    ("repeat", ["repeat", "IN", "--times", "2"], S * 2, M1 * 2, M2 * 2),
    ("pad with a value", ["pad", "IN", "-n", "10", "--value", "-1"], S + [-1.0, -1.0],
     M1 + [0, 0], M2 + [0, 0]),
    ("pad holding to a multiple", ["pad", "IN", "--multiple", "5", "--hold"],
     S + [0.875, 0.875], M1 + [1, 1], M2 + [0, 0]),
    ("pad to a length then a multiple", ["pad", "IN", "-n", "9", "--multiple", "4"],
     S + [0.0] * 4, M1 + [0] * 4, M2 + [0] * 4),
    ("reverse a range", ["reverse", "IN", "--start", "1", "--end", "3"],
     [S[0], S[3], S[2], S[1]] + S[4:], [M1[0], M1[3], M1[2], M1[1]] + M1[4:],
     [M2[0], M2[3], M2[2], M2[1]] + M2[4:]),
    ("normalize the peak", ["normalize", "IN", "--level", "0.5"], [s * (0.5 / 0.875) for s in S],
     M1, M2),
    ("normalize a range", ["normalize", "IN", "--start", "4", "--end", "4"],
     S[:4] + [1.0] + S[5:], M1, M2),
    # RMS of S over points 1 and 7: sqrt((0.125^2 + 0.875^2) / 2) = 0.625.
    ("normalize the rms of a range",
     ["normalize", "IN", "--measure", "rms", "--level", "0.25", "--start", "1", "--length", "1"],
     S[:1] + [0.25] + S[2:], M1, M2),
    ("scale with an offset", ["scale", "IN", "--factor", "-2", "--offset", "0.5"],
     [s * -2 + 0.5 for s in S], M1, M2),
    ("scale a range by time", ["scale", "IN", "--factor", "0.5", "--start", "2us", "--end", "4us"],
     S[:2] + [s * 0.5 for s in S[2:4]] + S[4:], M1, M2),
    ("offset only", ["scale", "IN", "--offset", "-0.25", "--start", "7"],
     S[:7] + [S[7] - 0.25], M1, M2),
]

# (name, arguments, marker 1, marker 2) on the same IN.
MARKERS = [
    ("set marker 2 over a range", ["set", "IN", "-m", "2", "--start", "4", "--end", "5"], M1,
     [0, 1, 1, 0, 1, 1, 0, 0]),
    ("clear both", ["clear", "IN", "-m", "both"], [0] * 8, [0] * 8),
    ("invert where a rule holds", ["invert", "IN", "--where", "x >= 0.5"],
     [1, 0, 0, 1, 1, 1, 1, 0], M2),
    ("set by time", ["set", "IN", "--start", "1us", "--end", "3us"], [1, 1, 1, 1, 0, 0, 0, 1], M2),
    ("rising edge, width 2", ["edges", "IN", "--where", "x > 0.3", "--width", "2"],
     [0, 0, 0, 1, 1, 0, 0, 0], M2),
    ("falling edges of marker 2's rule", ["edges", "IN", "-m", "2", "--where", "x < 0.3",
                                          "--edge", "falling", "--width", "1us"],
     M1, [0, 0, 0, 1, 0, 0, 0, 0]),
    ("copy from FILE2 at 6", ["copy", "IN", "--with", "FILE2", "--at", "6"],
     M1[:6] + [1, 1], M2[:6] + [0, 1]),
]


class EditToolTest(ToolCase):
    def files(self):
        return (self.write("in.txt", text_file(S, M1, M2, clock=1e6)),
                self.write("piece.txt", text_file(*PIECE, clock=1e6)))

    def run_table(self, verb, rows):
        src, piece = self.files()
        for row in rows:
            name, args = row[0], row[1]
            with self.subTest(name):
                out = self.path("out.txt")
                argv = [src if a == "IN" else piece if a == "FILE2" else a for a in args]
                self.ok(verb, *argv, "-o", out)
                samples, m1, m2 = read_text(out)
                if len(row) == 5:
                    self.assertEqual(len(samples), len(row[2]))
                    for got, want in zip(samples, row[2]):
                        self.assertAlmostEqual(got, want, places=8)
                self.assertEqual((m1, m2), (row[-2], row[-1]))

    def test_edits(self):
        self.run_table("edit", EDITS)

    def test_markers(self):
        self.run_table("markers", MARKERS)

    def test_refusals_before_any_work(self):
        src, piece = self.files()
        cases = [
            (1, ["edit", "crop", src, "--start", "5", "--end", "2"], "not within the waveform"),
            (1, ["edit", "crop", src, "--end", "9"], "not within the waveform"),
            (1, ["edit", "crop", src, "--start", "3", "--length", "0"], "nothing would be kept"),
            (1, ["edit", "crop", src, "--end", "3", "--length", "2"], "--end or --length"),
            (1, ["edit", "crop", src, "--start", "2.5"], "neither an index"),
            (1, ["edit", "delete", src], "whole waveform"),
            (1, ["edit", "repeat", src], "--times N"),
            (1, ["edit", "repeat", src, "--times", "0"], "outside 1.."),
            (1, ["edit", "repeat", src, "--times", "2", "--start", "1"], "does not apply"),
            (1, ["edit", "pad", src], "--points N, --multiple M"),
            (1, ["edit", "pad", src, "-n", "9", "--value", "0", "--hold"], "not both"),
            (1, ["edit", "insert", src, "--with", piece], "--at"),
            (1, ["edit", "insert", src, "--with", piece, "--at", "9"], "not within"),
            (1, ["edit", "concat", src], "two or more"),
            (1, ["edit", "normalize", src, "--level", "0"], "above 0"),
            (1, ["edit", "normalize", src, "--measure", "max"], "max"),
            (1, ["edit", "scale", src], "--factor X, --offset X"),
            (1, ["edit", "scale", src, "--factor", "x2"], "not a number"),
            (1, ["edit", "scale", src, "--factor", "2", "--level", "1"], "does not apply"),
            (1, ["edit", "trim", src], "unknown edit 'trim'"),
            (1, ["markers", "edges", src], "--where RULE"),
            (1, ["markers", "set", src, "--where", "x = 1"], "column 3"),
            (1, ["markers", "set", src, "--width", "2"], "belong to edges"),
            (1, ["markers", "copy", src], "--with FILE2"),
            (1, ["markers", "copy", src, "--with", piece, "--start", "2"], "not a range"),
            (1, ["markers", "edges", src, "--where", "x > 0", "--width", "0"], "at least one"),
            (2, ["edit", "normalize", src, "--start", "0", "--end", "0"], "silent"),
            (2, ["edit", "crop", self.path("missing.txt")], "missing.txt"),
        ]
        for status, args, words in cases:
            with self.subTest(" ".join(args[:2] + args[3:])):
                out = self.path("refused.txt")
                err = self.fails(status, *args, "-o", out)
                self.assertIn(words, err)
                self.assertFalse(os.path.exists(out))
                self.assertEqual(self.leftovers(), [])

    def test_warnings_say_what_happens(self):
        src, _ = self.files()
        other = self.write("other.txt", text_file([0.5], clock=2e6))
        out = self.path("out.txt")
        _, err = self.ok("edit", "concat", src, other, "-o", out)
        self.assertIn("other.txt has the clock 2 MHz, the result keeps 1 MHz", err)
        _, err = self.ok("edit", "pad", src, "--multiple", "8", "-o", out)
        self.assertIn("already holds 8 points: nothing to add", err)
        _, err = self.ok("markers", "copy", src, "--with", other, "-o", out)
        self.assertIn("the markers of 1 points are copied", err)
        # A format of codes clips what the gain takes beyond full scale, and says so.
        _, err = self.ok("edit", "normalize", src, "--level", "2", "-o", self.path("o.m2000"))
        self.assertIn("samples to -1..+1", err)

    def test_times_lie_on_the_record_axis(self):
        # A capture whose time column starts 5 us before its trigger: 0 s is its point 5.
        rows = "\r\n".join("%g,%g" % ((i - 5) * 1e-6, i / 10) for i in range(10))
        cap = self.write("cap.csv", rows + "\r\n")
        out = self.path("out.txt")
        self.ok("edit", "crop", cap, "--csv-layout", "2", "--start", "0s", "--end", "2us",
                "-o", out)
        self.assertEqual(read_text(out)[0], [0.5, 0.6])
        self.ok("markers", "set", cap, "--csv-layout", "2", "--start", "-1us", "--length", "1us",
                "-o", out)
        self.assertEqual(read_text(out)[1], [0, 0, 0, 0, 1, 0, 0, 0, 0, 0])

    def test_same_bytes_at_every_thread_count(self):
        n = 200003
        samples = [((i * 7919) % 1000) / 1000.0 - 0.5 for i in range(n)]
        src = self.write("big.txt", text_file(samples, [i % 3 == 0 for i in range(n)],
                                              clock=1e6))
        jobs = [["edit", "repeat", src, "--times", "3"],
                ["edit", "normalize", src, "--measure", "rms", "--level", "0.3"],
                ["edit", "reverse", src, "--start", "17"],
                ["markers", "edges", src, "--where", "x > 0.25", "--width", "5000"]]
        for job in jobs:
            with self.subTest(" ".join(job[:2])):
                outs = []
                for threads in ("1", "0", "5"):
                    out = self.path("j%s.m1000" % threads)
                    self.ok("-j", threads, *job, "-o", out)
                    outs.append(self.read(os.path.basename(out)))
                self.assertEqual(outs[0], outs[1])
                self.assertEqual(outs[0], outs[2])


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--runner":
        wt.RUNNER = [args[1]]
        args = args[2:]
    if len(args) < 2 or args[0] != "--tool":
        sys.exit("usage: edit_test.py [--runner PROGRAM] --tool PATH [unittest args]")
    wt.TOOL = os.path.abspath(args[1])
    unittest.main(argv=[sys.argv[0]] + args[2:], verbosity=1)
