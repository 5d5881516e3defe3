"""The two front ends read a file alike: for each input of the tables below `wavetool info` and
wavekit.load give the same points and clock, or refuse it for the same reason, and warn in the
same words (the option names aside: --skip-lines is skip_lines=).

Run: PYTHONPATH=python/src WAVEKIT_WAVIO_LIB=... python3 inputs_agree_test.py --tool path/to/wavetool
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import warnings

import numpy as np

import wavekit

TOOL = None


def tool(*args):
    p = subprocess.run([TOOL, *map(str, args)], capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode(), p.stderr.decode("utf-8", "replace")


def tool_warnings(err):
    return [l[len("wavetool: warning: "):] for l in err.splitlines()
            if l.startswith("wavetool: warning: ")]


def magic2000(codes, trailer=b"CLOCK 1.0000000000e+006\n"):
    body = b"".join(struct.pack("<H", c) for c in codes)
    count = str(len(body)).encode()
    return b"MAGIC 2000\r\n#" + str(len(count)).encode() + count + body + trailer


# name, file bytes, tool options, load() keywords. A refusal and the warnings are compared.
TEXT_CASES = [
    ("plain.txt", b"0.5\n-0.25\n0.125\n", [], {}),
    ("crlf.txt", b"#CLOCK=1.0000000000e+006\r\n#SIZE=2\r\n0.5,1,0\r\n0.25,0,1\r\n", [], {}),
    ("no-final-lf.txt", b"0.5\n0.25", [], {}),
    # A line is read 253 characters and its line feed at a time.
    ("line-253.txt", b"0.1\n0.5" + b" " * 250 + b"\n0.3\n", [], {}),
    ("line-254.txt", b"0.1\n0.5" + b" " * 251 + b"\n0.3\n", [], {}),
    ("line-260.txt", b"0.1\n0.5" + b" " * 260 + b"\n0.3\n", [], {}),
    ("line-2mb.txt", b"0.5 " * 500000 + b"\n0.25\n", [], {}),
    ("cr-only.txt", b"0.5\r-0.5\r0.25\r", [], {}),
    ("cr-mixed.txt", b"0.5\r\n-0.5\r0.25\r\n", [], {}),
    ("decimal-comma.txt", b"0,5\n0,25\n-0,125\n", [], {}),
    ("time-and-value.txt",
     b"".join(b"%.18e %.18e\n" % (i * 1e-6, v) for i, v in enumerate([0.5, -0.25, 0.75])),
     [], {}),
    ("stray-line.txt", b"Channel 2 (V)\n0.5\n0.25\n0.125\n", [], {}),
    ("stray-lines.txt", b"0.5\nabc\n0.25\nnan\n0.125\n0.1\n", [], {}),
    ("markers-01.txt", b"0.5,1,0\n0.25,0,1\n0.1;1;1\n", [], {}),
    ("marker-7.txt", b"0.5,0,7\n0.25,0,0\n", [], {}),
    # Forms the library's number reader has read differently: whatever it reads now, both say
    # the same.
    ("number-forms.txt", b"0.5\n1e-05\n-.5\n+.5\n2e-1\n5e3,0,0\n", [], {}),
    ("bom.txt", b"\xef\xbb\xbf0.1\n0.2\n", [], {}),
    ("bom-clock.txt", b"\xef\xbb\xbf#CLOCK=2.0000000000e+006\r\n#SIZE=2\r\n0.5,0,0\r\n0.25,0,0\r\n",
     [], {}),
    ("clock-inf.txt", b"#CLOCK=inf\r\n#SIZE=2\r\n0.5,0,0\r\n0.25,0,0\r\n", [], {}),
    ("clock-negative.txt", b"#CLOCK=-1.0000000000e+006\r\n#SIZE=1\r\n0.5,0,0\r\n", [], {}),
    # Header lines the caller skips, or does not.
    ("skip-2.txt", b"a\nb\n0.1\n0.2\n", ["--skip-lines", "2"], {"skip_lines": 2}),
    ("skip-0.txt", b"#CLOCK=1.0000000000e+006\r\n#SIZE=2\r\n0.5,0,0\r\n0.25,0,0\r\n",
     ["--skip-lines", "0"], {"skip_lines": 0}),
    ("skip-3.txt", b"#CLOCK=1.0000000000e+006\r\n#SIZE=2\r\n0.5,0,0\r\n0.25,0,0\r\n",
     ["--skip-lines", "3"], {"skip_lines": 3}),
    ("skip-all.txt", b"x\n0.5\n", ["--skip-lines", "2"], {"skip_lines": 2}),
    ("skip-past.txt", b"x\n0.5\n", ["--skip-lines", "3"], {"skip_lines": 3}),
    # Whole numbers beyond -1..+1 look like integer codes: the caller says how to read them.
    ("codes.txt", b"8191\n16382\n0\n", [], {}),
    ("codes-as-samples.txt", b"8191\n16382\n0\n", ["--from", "text"], {"format": "text"}),
    ("codes-as-codes.txt", b"8191\n16382\n0\n", ["--in-bits", "14"], {"sample_bits": 14}),
    ("codes-as-samples.csv", b"3\n-2\n", ["--from", "text"], {"format": "text"}),
    # Clock lines that hold no decimal rate: both take the default and say so.
    ("clock-hex.txt", b"#CLOCK=0x10\r\n#SIZE=1\r\n0.5,0,0\r\n", [], {}),
    # A #CLOCK line without its #SIZE line: the first sample is taken as a header line.
    ("no-size.txt", b"#CLOCK=1e6\n0.1\n0.2\n", [], {}),
    ("clock-underscore.txt", b"#CLOCK=1_000\r\n#SIZE=1\r\n0.5,0,0\r\n", [], {}),
    ("size-off.txt", b"#CLOCK=1.0000000000e+006\r\n#SIZE=5\r\n0.5,0,0\r\n0.25,0,0\r\n", [], {}),
    # The last line may take the character its missing line feed leaves.
    ("line-254-last.txt", b"0.1\n0.5" + b" " * 251, [], {}),
    # A line's text is shown as its bytes are, in both.
    ("utf8-stray.txt", "Kanal \u00e9 (V)\n0.5\n0.25\n".encode(), [], {}),
    # Warnings first, then the refusal.
    ("codes-bad-clock.txt", b"#CLOCK=x\r\n#SIZE=3\r\n5\r\n7\r\n", [], {}),
    # Stray lines and odd markers far apart in a larger file: the first of each and the counts.
    ("stray-far.txt", b"".join(b"junk %d\n" % i if i % 97_001 == 5 else
                               b"0.5,0,2\n" if i == 150_001 else b"%.6f\n" % ((i % 100) / 100)
                               for i in range(300_000)), [], {}),
]

CSV_CASES = [
    ("plain.csv", b"0.5\n0.25\n", [], {}),
    ("bom.csv", b"\xef\xbb\xbf0.5\n0.25\n0.125\n", [], {}),
    ("semicolon.csv", b"time;value\n0;0,5\n1;0,25\n", [], {}),
    ("tab.csv", b"0\t0.5\n1\t0.25\n", [], {}),
    ("skip-past.csv", b"0.5\n0.25\n", ["--csv-skip", "5"], {"skip_lines": 5}),
    ("header.csv", b"time,value\n0,0.5\n1,0.25\n", [], {}),
    ("header-given.csv", b"time,value\n0,0.5\n", ["--csv-skip", "0"], {"skip_lines": 0}),
    ("two-headers.csv", b"Record\ntime,value\n0.5\n0.25\n", [], {}),
    ("later.csv", b"0.5\n0.25\nend\n", [], {}),
    ("words.csv", b"a\nb\n", [], {}),
]

MAGIC_CASES = [
    ("whole.m2000", magic2000([100, 900, 511]), [], {}),
    ("no-trailer.m2000", magic2000([100, 900, 511], b""), [], {}),
    ("cut-3.m2000", magic2000([100, 900, 511])[:-3], [], {}),
    ("cut-to-clock.m2000", magic2000([100, 900, 511], b"CLOCK "), [], {}),
    ("inf.m2000", magic2000([100, 900, 511], b"CLOCK inf\n"), [], {}),
    ("zero.m2000", magic2000([100, 900, 511], b"CLOCK 0.0000000000e+000\n"), [], {}),
    ("junk.m2000", magic2000([100, 900, 511], b"\x00\x01junk"), [], {}),
]


def legacy_with_clock(clock_bytes):
    """A legacy file written by the tool, its header's clock (offset 56) replaced."""
    d = tempfile.mkdtemp()
    try:
        src = os.path.join(d, "a.txt")
        with open(src, "wb") as f:
            f.write(b"0.5\n-0.5\n")
        out = os.path.join(d, "a.wfm")
        rc, _, err = tool("convert", src, out, "--to", "legacy")
        assert rc == 0, err
        with open(out, "rb") as f:
            data = bytearray(f.read())
    finally:
        shutil.rmtree(d)
    data[56:64] = clock_bytes
    return bytes(data)


def canonical(text):
    """The option names of the two front ends made one."""
    for tool_name, py_name in (("--from text", 'format="text"'), ("--skip-lines ", "skip_lines="), ("--csv-skip ", "skip_lines="),
                               ("--csv-skip", "skip_lines"), ("--in-bits N", "sample_bits=N"),
                               ("--in-bits ", "sample_bits=")):
        text = text.replace(tool_name, py_name)
    return re.sub(r" \(code -?\d+\)$", "", text)


class AgreeTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wavetool-agree-")
        self.cwd = os.getcwd()
        os.chdir(self.dir)  # messages name the file as given: a bare name in both

    def tearDown(self):
        os.chdir(self.cwd)
        shutil.rmtree(self.dir)

    def both(self, name, data, options, kwargs):
        with open(name, "wb") as f:
            f.write(data)
        rc, out, err = tool("info", "--json", name, *options)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            try:
                w = wavekit.load(name, **kwargs)
                refusal = None
            except (wavekit.WavioError, ValueError, TypeError) as e:
                w, refusal = None, e
        py_warnings = [str(c.message) for c in caught if issubclass(c.category, Warning)
                       and not issubclass(c.category, ResourceWarning)]
        if refusal is not None:
            self.assertNotEqual(rc, 0, "the tool read what Python refuses: %s\n%s" % (refusal, out))
            meaning = getattr(refusal, "meaning", str(refusal))
            self.assertIn(canonical(meaning), canonical(err.strip()), err)
        else:
            self.assertEqual(rc, 0, "the tool refuses what Python reads: %s" % err)
            j = json.loads(out)
            self.assertEqual(j["points"], len(w))
            self.assertEqual(j["clock"], w.clock)
            if len(w):
                self.assertEqual((j["min"], j["max"]), (float(w.samples.min()), float(w.samples.max())))
            self.assertEqual((j["marker1"], j["marker2"]),
                             (int(np.count_nonzero(w.marker1)), int(np.count_nonzero(w.marker2))))
        self.assertEqual([canonical(m) for m in tool_warnings(err)], [canonical(m) for m in py_warnings])
        return rc, out, err, w, refusal

    def run_table(self, cases):
        results = {}
        for name, data, options, kwargs in cases:
            with self.subTest(name=name):
                results[name] = self.both(name, data, options, kwargs)
        return results

    def test_text(self):
        r = self.run_table(TEXT_CASES)
        refused = {n for n, (rc, *_rest) in r.items() if rc != 0}
        self.assertEqual(refused, {"line-254.txt", "line-260.txt", "line-2mb.txt", "cr-only.txt",
                                   "cr-mixed.txt", "skip-past.txt", "codes.txt",
                                   "codes-bad-clock.txt"})
        self.assertIn("look like integer codes", r["codes.txt"][2])
        self.assertEqual(list(r["codes-as-samples.txt"][3].samples), [8191, 16382, 0])
        self.assertEqual(list(r["codes-as-codes.txt"][3].samples), [0, 1, -1])
        self.assertEqual(list(r["codes-as-samples.csv"][3].samples), [3, -2])
        self.assertIn("line 2 is longer than 253 characters", r["line-260.txt"][2])
        self.assertIn("line 1 holds a carriage return inside it", r["cr-only.txt"][2])
        self.assertIn("skip_lines=3 skips past the end: the file has 2 lines", str(r["skip-past.txt"][4]))
        # What a line reads as is the library's value, not a guess.
        self.assertIn("line 1 ('Channel 2 (V)') is not a number and reads as 2", r["stray-line.txt"][2])
        self.assertEqual(r["stray-line.txt"][3].samples[0], 2.0)
        self.assertIn("line 2 ('abc') is not a number and reads as 0 (2 such lines)", r["stray-lines.txt"][2])
        self.assertIn("line 1 ('0,5') holds 5 in a marker column", r["decimal-comma.txt"][2])
        self.assertIn("(3 such lines)", r["decimal-comma.txt"][2])
        self.assertIn("holds 0.5 in a marker column", r["time-and-value.txt"][2])
        self.assertIn("line 1 ('0.5,0,7') holds 7", r["marker-7.txt"][2])
        for quiet in ("plain.txt", "crlf.txt", "no-final-lf.txt", "line-253.txt", "markers-01.txt",
                      "skip-2.txt"):
            self.assertEqual(tool_warnings(r[quiet][2]), [], quiet)
        self.assertEqual(list(r["skip-2.txt"][3].samples), [0.1, 0.2])
        # Skipping no header: the two header lines are points, and are said to be.
        self.assertEqual(len(r["skip-0.txt"][3]), 4)
        self.assertIn("line 1 ('#CLOCK=1.0000000000e+006') is not a number and reads as",
                      r["skip-0.txt"][2])
        self.assertEqual(list(r["skip-3.txt"][3].samples), [0.25])
        self.assertIn("line 2 says #SIZE=2 but 1 sample lines follow", r["skip-3.txt"][2])
        self.assertEqual(len(r["skip-all.txt"][3]), 0)
        # The mark is skipped, and the header behind it is the header.
        self.assertEqual(list(r["bom.txt"][3].samples), [0.1, 0.2])
        self.assertEqual((len(r["bom-clock.txt"][3]), r["bom-clock.txt"][3].clock), (2, 2e6))
        self.assertIn("skipped the UTF-8 byte-order mark", r["bom.txt"][2])
        self.assertIn("line 1 ('Kanal \u00e9 (V)') is not a number", r["utf8-stray.txt"][2])
        self.assertIn("line 2 says #SIZE=5 but 2 sample lines follow", r["size-off.txt"][2])
        self.assertEqual(len(tool_warnings(r["codes-bad-clock.txt"][2])), 1)
        far = tool_warnings(r["stray-far.txt"][2])
        self.assertEqual(len(far), 2, far)
        self.assertIn("line 6 ('junk 5') is not a number and reads as 5 (4 such lines)", far[0])
        self.assertIn("line 150002 ('0.5,0,2') holds 2 in a marker column", far[1])
        for name in ("clock-inf.txt", "clock-negative.txt", "clock-hex.txt",
                     "clock-underscore.txt"):
            self.assertEqual(r[name][3].clock, 1e8)
            self.assertIn("which is not a clock rate; taken as absent: 100 MHz (default)", r[name][2])

    def test_csv(self):
        r = self.run_table(CSV_CASES)
        self.assertEqual(list(r["bom.csv"][3].samples), [0.5, 0.25, 0.125])
        self.assertIn("separated by semicolons, not commas (line 2 ('0;0,5'))", r["semicolon.csv"][2])
        self.assertIn("tr ',;' '.,'", r["semicolon.csv"][2])
        self.assertIn("separated by tabs", r["tab.csv"][2])
        self.assertIn("fewer lines than", r["skip-past.csv"][2])
        self.assertIn("line 1 ('time,value') is not numeric: skipped as a header (--csv-skip 1)",
                      r["header.csv"][2])
        self.assertEqual(list(r["header.csv"][3].samples), [0.5, 0.25])
        self.assertIn("skip the header lines with --csv-skip 2", r["two-headers.csv"][2])
        self.assertIn("line 3 ('end') is not numeric; only lines at the top", r["later.csv"][2])
        self.assertIn("not a waveform: no line holds numbers", r["words.csv"][2])

    def test_magic_trailer(self):
        r = self.run_table(MAGIC_CASES)
        self.assertEqual(tool_warnings(r["whole.m2000"][2]), [])
        self.assertEqual(r["whole.m2000"][3].clock, 1e6)
        self.assertEqual(tool_warnings(r["no-trailer.m2000"][2]), [])
        self.assertEqual(r["no-trailer.m2000"][3].clock, 1e8)
        cut = r["cut-3.m2000"]
        self.assertIn("the clock trailer is incomplete ('CLOCK 1.0000000000e+0', no line end)", cut[2])
        self.assertIn("the clock taken is %s" % si(cut[3].clock), cut[2])
        self.assertIn("the clock trailer is incomplete", r["cut-to-clock.m2000"][2])
        for name in ("inf.m2000", "zero.m2000"):
            self.assertEqual(r[name][3].clock, 1e8)
            self.assertIn("which is not a clock rate; taken as absent", r[name][2])
        self.assertIn("bytes after the samples are not a clock trailer", r["junk.m2000"][2])

    def test_clock_in_a_legacy_header(self):
        cases = [("nan.wfm", legacy_with_clock(struct.pack(">d", float("nan"))), [], {}),
                 ("negative.wfm", legacy_with_clock(struct.pack(">d", -2.5e6)), [], {}),
                 ("fine.wfm", legacy_with_clock(struct.pack(">d", 2.5e6)), [], {})]
        r = self.run_table(cases)
        self.assertEqual(r["fine.wfm"][3].clock, 2.5e6)
        for name in ("nan.wfm", "negative.wfm"):
            self.assertEqual(r[name][3].clock, 1e8)
            self.assertIn("is not a clock rate; taken as absent", r[name][2])


def si(value):
    for scale, prefix in ((1e6, "M"), (1e3, "k"), (1, "")):
        if value >= scale * 0.9999999:
            return "%.6g %sHz" % (value / scale, prefix)
    return "%g Hz" % value


if __name__ == "__main__":
    args = sys.argv[1:]
    i = args.index("--tool")
    TOOL = args[i + 1]
    del args[i:i + 2]
    unittest.main(argv=[sys.argv[0]] + args)
