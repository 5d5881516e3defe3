"""End-to-end tests of the wavetool binary: every verb on small inputs, the error paths, and the
full road from an equation to a function-generator file and back.

Run one group:  python3 wavetool_test.py --tool path/to/wavetool InfoTest
"""

import json
import math
import os
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib

TOOL = None
RUNNER = []  # e.g. wine for a Windows build of the tool
# The runner is given on the command line, before the test classes are made: the skips below
# read it from there.
RUNNER_IS_WINDOWS = "--runner" in sys.argv


def run(*args, stdin=None):
    p = subprocess.run([*RUNNER, TOOL, *map(str, args)], input=stdin, capture_output=True,
                       timeout=120)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def text_file(samples, markers1=None, markers2=None, clock=1e8):
    """A file of the plain-text format, written the way the format is documented."""
    n = len(samples)
    m1 = markers1 or [0] * n
    m2 = markers2 or [0] * n
    lines = ["#CLOCK=%s" % three_digit_exponent(clock), "#SIZE=%d" % n]
    lines += ["%.9f,%d,%d" % (s, a, b) for s, a, b in zip(samples, m1, m2)]
    return ("\r\n".join(lines) + "\r\n").encode()


def three_digit_exponent(x):
    mant, exp = ("%.10e" % x).split("e")
    return "%se%s%03d" % (mant, exp[0], abs(int(exp)))


def read_text(path):
    """Samples and markers of a text-format file written by the tool."""
    with open(path, "rb") as f:
        lines = f.read().decode().split("\r\n")
    assert lines[0].startswith("#CLOCK="), lines[0]
    assert lines[1].startswith("#SIZE="), lines[1]
    rows = [l.split(",") for l in lines[2:] if l]
    return [float(r[0]) for r in rows], [int(r[1]) for r in rows], [int(r[2]) for r in rows]


class ToolCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wavetool-test-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        p = self.path(name)
        with open(p, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        return p

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def ok(self, *args, stdin=None):
        rc, out, err = run(*args, stdin=stdin)
        self.assertEqual(rc, 0, "wavetool %s\nstdout: %s\nstderr: %s" % (args, out, err))
        return out, err

    def info(self, path, *extra):
        out, _ = self.ok("info", "--json", path, *extra)
        return json.loads(out)

    def fails(self, status, *args, stdin=None, context=0):
        """The one error line, and context lines (the equation line and its caret) after it."""
        rc, out, err = run(*args, stdin=stdin)
        self.assertEqual(rc, status, "wavetool %s\nstdout: %s\nstderr: %s" % (args, out, err))
        self.assertTrue(err.startswith("wavetool: "), err)
        self.assertEqual(err.count("\n"), 1 + context, "one line on standard error: %r" % err)
        self.assertTrue(all(l.startswith("  ") for l in err.splitlines()[1:]), err)
        return err

    def leftovers(self):
        return [n for n in os.listdir(self.dir) if n.startswith(".wavetool-")]


class InfoTest(ToolCase):
    def test_json_numbers(self):
        p = self.write("a.txt", text_file([0.5, -1.0, 1.0, 0.25], [1, 0, 0, 1], [0, 7, 0, 0]))
        j = self.info(p)
        self.assertEqual(j["format"], "text")
        self.assertEqual(j["loadType"], 0)
        self.assertEqual(j["points"], 4)
        self.assertEqual(j["clock"], 1e8)  # text files do not carry their clock back
        self.assertEqual(j["duration"], 4 / 1e8)
        self.assertEqual(j["min"], -1.0)
        self.assertEqual(j["max"], 1.0)
        self.assertEqual(j["peakToPeak"], 2.0)
        self.assertAlmostEqual(j["mean"], 0.75 / 4, places=15)
        self.assertAlmostEqual(j["rms"], ((0.25 + 1 + 1 + 0.0625) / 4) ** 0.5, places=15)
        self.assertEqual((j["marker1"], j["marker2"]), (2, 1))

    def test_text_block_is_aligned(self):
        p = self.write("a.txt", text_file([0.5, -0.5]))
        out, _ = self.ok("info", p)
        lines = out.splitlines()
        keys = [l.split(":", 1)[0] for l in lines]
        self.assertIn("Format       ", keys)
        self.assertTrue(all(l[13:15] == ": " for l in lines), out)
        self.assertIn("Points       : 2", lines)
        self.assertIn("Peak-to-peak : 1", lines)

    def test_single_value_flags_one_line_per_file(self):
        a = self.write("a.txt", text_file([0.1] * 3))
        self.ok("convert", a, self.path("b.m1k"), "--to", "magic1000", "--clock", "2.5M")
        b = self.path("b.m1k")
        # Several files: "FILE: value" lines, as file(1) prints them; one file: the value.
        out, _ = self.ok("info", "-s", a, b)
        self.assertEqual(out, "%s: 3\n%s: 3\n" % (a, b))
        out, _ = self.ok("info", "-r", b)
        self.assertEqual(out, "2500000\n")
        out, _ = self.ok("info", "-t", a, b, a)
        self.assertEqual(out, "%s: text\n%s: magic1000\n%s: text\n" % (a, b, a))
        out, _ = self.ok("info", "-s", "-r", "-t", "-D", b)
        self.assertEqual(out, "3 2500000 magic1000 1.2e-06\n")

    def test_bad_file_among_good_ones(self):
        a = self.write("a.txt", text_file([0.1]))
        rc, out, err = run("info", "-s", a, self.path("missing.wfm"), a)
        self.assertEqual(rc, 2)
        self.assertEqual(out, "%s: 1\n%s: 1\n" % (a, a))
        self.assertIn("missing.wfm: cannot open", err)
        self.assertIn("(code 2)", err)


    def test_reads_for_people_exact_in_json(self):
        a = self.write("a.txt", text_file([0.1, -0.3, 0.7]))
        self.ok("convert", a, self.path("b.m2003"), "--clock", "33.3333333M")
        out, _ = self.ok("info", self.path("b.m2003"))
        self.assertIn("Load type    : 5 (MAGIC 2003)\n", out)
        self.assertIn("Clock        : 33.3333 MHz\n", out)
        self.assertIn("Duration     : 90 ns\n", out)
        self.assertIn("Mean         : 0.166641\n", out)  # six digits; the codes' mean
        self.assertEqual(self.info(self.path("b.m2003"))["clock"], 33333333.3)
        # Text without a header is what detection falls back to: say so.
        plain = self.write("plain.txt", b"0.5\n0.25\n")
        out, _ = self.ok("info", plain)
        self.assertIn("Load type    : 0 (plain text, floating-point samples)\n", out)
        self.assertIn("Detected     : -1 (nothing recognised: counted as text, one sample per line",
                      out)
        out, _ = self.ok("info", a)
        self.assertNotIn("Detected", out)


# (format, extra options, tolerance of a round trip through the format)
FORMATS = [
    ("text", [], 1e-9),
    ("int", ["--bits", "14"], 1.0 / 8191),
    ("magic1000", [], 1e-7),
    ("magic2000", [], 1.0 / 511 * 1.0001),
    ("magic2003", [], 1.0 / 32767 * 1.0001),
    ("fg", [], 1.0 / 8191),
    ("legacy", [], 1.0 / 2047),
]


class ConvertTest(ToolCase):
    SAMPLES = [0.5, -1.0, 1.0]
    M1 = [1, 0, 0]
    M2 = [0, 7, 0]

    def source(self):
        return self.write("in.txt", text_file(self.SAMPLES, self.M1, self.M2))

    def test_text_bytes(self):
        self.ok("convert", self.source(), self.path("o.txt"), "--to", "text")
        self.assertEqual(
            self.read("o.txt"),
            b"#CLOCK=1.0000000000e+008\r\n#SIZE=3\r\n0.500000000,1,0\r\n"
            b"-1.000000000,0,1\r\n1.000000000,0,0\r\n",
        )

    def test_int_bytes(self):
        self.ok("convert", self.source(), self.path("o.txt"), "--to", "int", "--bits", "14")
        self.assertEqual(self.read("o.txt").split(b"\r\n")[2:5], [b"12286,1,0", b"0,0,1", b"16382,0,0"])
        # Read back as integer codes of the same width.
        j = self.info(self.path("o.txt"), "--in-bits", "14")
        self.assertEqual(j["format"], "int")
        self.assertEqual(j["loadType"], 1)
        self.assertEqual(j["min"], -1.0)

    def test_magic1000_bytes_and_clock(self):
        self.ok("convert", self.source(), self.path("o.m1k"), "--to", "magic1000", "--clock", "10M")
        records = b"".join(struct.pack("<fB", s, a | (b << 1)) for s, a, b in zip(self.SAMPLES, self.M1, [0, 1, 0]))
        self.assertEqual(self.read("o.m1k"), b"MAGIC 1000\r\n#215" + records + b"CLOCK 1.0000000000e+007\n")
        j = self.info(self.path("o.m1k"))
        self.assertEqual((j["format"], j["loadType"], j["clock"]), ("magic1000", 2, 1e7))

    def test_fg_bytes(self):
        self.ok("convert", self.source(), self.path("o.fg"), "--to", "fg")
        data = self.read("o.fg")
        self.assertEqual(len(data), 512 + 6)
        self.assertEqual(data[:16], b"QORVSG7100" + bytes(6))
        self.assertEqual(data[16:28], bytes.fromhex("0131F0C2 00000003 00000001"))
        self.assertEqual(data[28:34], bytes([191, 191, 0, 0, 255, 255]))
        # (0.5 + 1) x 8191 = 12286.5 truncates to 12286.
        self.assertEqual(data[512:], bytes.fromhex("2FFE 0000 3FFE"))

    def test_legacy_bytes_and_values(self):
        self.ok("convert", self.source(), self.path("o.lg"), "--to", "legacy", "--value-a", "2.5")
        data = self.read("o.lg")
        self.assertEqual(len(data), 102 + 6)
        self.assertEqual(data[0:4], bytes.fromhex("4EE90002"))
        self.assertEqual(data[30:34], bytes.fromhex("00000003"))
        self.assertEqual(data[56:64], bytes.fromhex("4197D78400000000"))
        self.assertEqual(data[68:76], struct.pack(">d", 2.5))
        self.assertEqual(data[76:84], struct.pack(">d", 0.0))
        # 0.5 with marker 1, -1.0 with marker 2, 1.0 without.
        self.assertEqual(data[102:], bytes.fromhex("2BFE 4000 0FFE"))

    def test_round_trip_every_writable_format(self):
        src = self.source()
        for name, extra, tol in FORMATS:
            with self.subTest(format=name):
                out = self.path("o." + name)
                self.ok("convert", src, out, "--to", name, *extra)
                back = self.path("back.txt")
                load = ["--in-bits", "14"] if name == "int" else []
                self.ok("convert", out, back, "--to", "text", *load)
                samples, m1, m2 = read_text(back)
                self.assertEqual(len(samples), 3)
                for got, want in zip(samples, self.SAMPLES):
                    self.assertLessEqual(abs(got - want), tol, (name, samples))
                self.assertEqual(self.info(out, *load)["format"], name)

    def test_convert_in_place_ten_times_changes_no_byte(self):
        # Every format that stores codes keeps them when a file is converted onto itself.
        cases = [("magic2000", []), ("magic2003", ["--force"]), ("fg", []), ("legacy", []),
                 ("int", ["--bits", "8", "--in-bits", "8"]), ("int", ["--bits", "12", "--in-bits", "12"]),
                 ("int", ["--bits", "14", "--in-bits", "14"]), ("int", ["--bits", "16", "--in-bits", "16"])]
        for name, extra in cases:
            with self.subTest(format=name, extra=extra):
                p = self.path("ramp." + name)
                bits = extra[:2] if name == "int" else []
                self.ok("equation", "-q", "-n", "2001", "--clock", "1M", "-e", "range(0,2001us)",
                        "-e", "x*2-1", "-e", "range(0,600us)", "-e", "mark(1)", "-o", p, "--to",
                        name, *bits)
                with open(p, "rb") as f:
                    first = f.read()
                for k in range(10):
                    self.ok("convert", "-q", p, p, "--to", name, *extra)
                    with open(p, "rb") as f:
                        self.assertEqual(f.read(), first, "convert %d" % (k + 1))

    def test_scope_csv_detected_by_its_label(self):
        lines = ['"Record Length",4,Points,-1.0e-06,0.25']
        lines += [",,,%g,%g" % (t, v) for t, v in [(-0.9e-6, 0.5), (-0.8e-6, -0.75), (-0.7e-6, 0.0)]]
        p = self.write("scope.csv", "\r\n".join(lines) + "\r\n")
        j = self.info(p)
        self.assertEqual((j["format"], j["csvLayout"], j["points"]), ("csv", 2, 4))
        self.assertAlmostEqual(j["clock"], 1e7, delta=1e-3)
        self.ok("convert", p, self.path("scope.fg"), "--to", "fg")
        self.assertEqual(self.read("scope.fg")[512:], bytes.fromhex("27FE 2FFE 07FF 1FFF"))

    def test_csv_options(self):
        p = self.write("v.csv", "header\r\n0.5,1,0\r\n-0.5,0,1\r\n\r\n0.25,1,1\r\n")
        self.ok("convert", p, self.path("o.txt"), "--to", "text", "--csv-layout", "1",
                "--csv-skip", "1", "--csv-markers")
        self.assertEqual(read_text(self.path("o.txt")), ([0.5, -0.5, 0.25], [1, 0, 1], [0, 1, 1]))

    def test_headerless_number_list(self):
        p = self.write("plain.txt", "0.5\n-0.25 1\n0.125,0,1\n")
        j = self.info(p)
        self.assertEqual((j["format"], j["points"], j["marker1"], j["marker2"]), ("text", 3, 1, 1))
        self.ok("convert", p, self.path("o.txt"), "--to", "text")
        self.assertEqual(read_text(self.path("o.txt")), ([0.5, -0.25, 0.125], [0, 1, 0], [0, 0, 1]))

    def test_output_by_option_and_suffixed_clock(self):
        self.ok("convert", self.source(), "-o", self.path("o.m3"), "--to", "magic2003", "--clock", "100k")
        self.assertEqual(self.info(self.path("o.m3"))["clock"], 1e5)


    def test_to_follows_the_extension(self):
        src = self.write("in.txt", text_file([0.5, -0.25]))
        for name, head in [("o.txt", b"#CLOCK="), ("o.int", b"#CLOCK="), ("o.m1000", b"MAGIC 1000"),
                           ("o.M2000", b"MAGIC 2000"), ("o.m2003", b"MAGIC 2003"),
                           ("o.fg", b"QORVSG7100"), ("o.wfm", b"\x4e\xe9")]:
            with self.subTest(out=name):
                self.ok("convert", src, self.path(name))
                self.assertTrue(self.read(name).startswith(head), self.read(name)[:16])
        self.assertIn(b"\r\n12286,0,0\r\n", self.read("o.int"))  # codes, not samples
        # --to wins over the extension; no format from an unknown one.
        self.ok("convert", src, self.path("x.fg"), "--to", "magic1000")
        self.assertTrue(self.read("x.fg").startswith(b"MAGIC 1000"))
        err = self.fails(1, "convert", src, self.path("o.bin"))
        self.assertIn("--to FORMAT is required when OUT's extension names no format", err)


class EquationTest(ToolCase):
    def test_constant_and_marker(self):
        out = self.path("e.txt")
        self.ok("equation", "-n", "10", "--clock", "1M", "-e", "range(0,10us)", "-e", "0.5",
                "-e", "range(2us,4us)", "-e", "mark(2)", "-o", out, "--to", "text")
        samples, m1, m2 = read_text(out)
        self.assertEqual(samples, [0.5] * 10)
        self.assertEqual(m1, [0] * 10)
        self.assertEqual(m2, [0, 0, 1, 1, 0, 0, 0, 0, 0, 0])

    def test_file_with_crlf_and_stdin(self):
        eq = self.write("eq.txt", b"range(0,4us)\r\n0.25 # a comment\r\n")
        self.ok("equation", "-n", "4", "--clock", "1M", "-f", eq, "-o", self.path("a.txt"), "--to", "text")
        self.assertEqual(read_text(self.path("a.txt"))[0], [0.25] * 4)
        self.ok("equation", "-n", "4", "--clock", "1M", "-f", "-", "-o", self.path("b.txt"), "--to", "text",
                stdin=b"range(0,2us)\n-0.5\n")
        self.assertEqual(read_text(self.path("b.txt"))[0], [-0.5, -0.5, 0.0, 0.0])

    def test_over_a_loaded_waveform(self):
        src = self.write("in.txt", text_file([0.5, -0.25, 0.125, 1.0], [1, 0, 0, 0]))
        out = self.path("o.txt")
        # v is the sample before the statement writes it; the file's clock (100 MHz) is used.
        self.ok("equation", "--in", src, "-e", "range(0,20ns)", "-e", "v*2", "-o", out, "--to", "text")
        samples, m1, _ = read_text(out)
        self.assertEqual(samples, [1.0, -0.5, 0.125, 1.0])
        self.assertEqual(m1, [1, 0, 0, 0])

    def test_errors_name_the_line_and_leave_no_file(self):
        out = self.path("o.txt")
        cases = [
            (["-e", "range(0,1us)", "-e", "sin(w)+nosuch"], "equation: line 2, column 8: unknown name 'nosuch' (code 9928)", 2),
            (["-e", "sin(w)"], "no range statement", 1),
            (["-e", "range(0,1ms)", "-e", "1"], "(code 10004)", 2),
            (["-e", "range(0,1us)", "-e", "60"], "line 2, column 1: sample 0 is 60; values must lie between -50 and 50", 2),
            (["-e", "range(0,1us)"] + ["-e", "1"] * 100,
             "the text has 101 lines; at most 99 line feeds (100 lines) are allowed (code 10002)", 0),
        ]
        for extra, expected, context in cases:
            with self.subTest(extra=extra):
                err = self.fails(2, "equation", "-n", "10", "--clock", "1M", *extra, "-o", out, "--to", "text",
                                 context=context)
                self.assertIn(expected, err)
                self.assertFalse(os.path.exists(out))
                self.assertEqual(self.leftovers(), [])

    def test_thread_count_changes_nothing(self):
        # Large enough to be shared out: every -j gives the bytes of one thread, and -j takes
        # only a whole number.
        outs = []
        for j in ("1", "3", "0"):
            out = self.path("j%s.txt" % j)
            self.ok("-j", j, "equation", "-n", "200k", "--clock", "1M", "-e", "range(0,200ms)",
                    "-e", "sin(w)*0.5+rnd(3)*0.01", "-e", "norm()", "-o", out, "--to", "text")
            with open(out, "rb") as f:
                outs.append(f.read())
        self.assertEqual(outs[0], outs[1])
        self.assertEqual(outs[0], outs[2])
        self.fails(1, "--threads", "two", "equation", "-n", "1", "--clock", "1M", "-e", "1",
                   "-o", self.path("x.txt"), "--to", "text")

    def test_file_error_names_the_file(self):
        eq = self.write("bad.eq", "range(0,1us)\n\n(1+2\n")
        err = self.fails(2, "equation", "-n", "10", "--clock", "1M", "-f", eq, "-o", self.path("o.txt"), "--to", "text",
                         context=2)
        self.assertIn("bad.eq: line 3, column 1: this '(' is not closed", err)
        self.assertIn("(code 9924)", err)

    def test_errors_point_at_the_token(self):
        long_line = "+".join(["1"] * 34)
        cases = [
            (["range(0,1us)", "sin(w) + nosuch"], "line 2, column 10: unknown name 'nosuch'",
             "  sin(w) + nosuch", "           ^^^^^^"),
            (["range(0,1us)", "sinn(w)"], "line 2, column 1: unknown name 'sinn' (it starts with the function 'sin'",
             "  sinn(w)", "  ^^^"),
            (["range(1ms,0)", "1"], "the range must start before it ends",
             "  range(1ms,0)", "        ^^^^^"),
            (["range(0,1xs)", "1"], "'1xs' is not a time",
             "  range(0,1xs)", "          ^^^"),
            (["range(0,10us)", "0.5", "t*1e7"], "line 3, column 1: sample 6 is 60; values must lie between -50 and 50",
             "  t*1e7", "  ^^^^^"),
            (["range(0,10us)", "k1=2", "1)+k1"], "line 3, column 2: this ')' closes nothing", "  1)+k1", "   ^"),
            (["range(0,10us)", long_line, "1"], "line 2 has 67 characters; at most 60 are allowed (code 10003)",
             "  " + long_line, " " * 62 + "^" * 7),
        ]
        for lines, message, shown, carets in cases:
            with self.subTest(lines=lines):
                args = [a for l in lines for a in ("-e", l)]
                err = self.fails(2, "equation", "-n", "100", "--clock", "1M", *args, "-o", self.path("o.txt"),
                                 "--to", "text", context=2)
                first, line, under = err.splitlines()
                self.assertIn(message, first)
                self.assertEqual((line, under), (shown, carets))

    def test_power_after_a_product_or_a_minus_warns(self):
        cases = [
            ("2*3^2", "2*3^2 groups as (2*3)^2"),
            ("-2^2", "-2^2 groups as (-2)^2"),
            ("1 + x/2^3", "x/2^3 groups as (x/2)^3"),
            ("0.5*sin(w)^2", "0.5*sin(w)^2 groups as (0.5*sin(w))^2"),
            ("2*-3^2", "2*-3^2 groups as (2*-3)^2"), ("1-2*x^2", "2*x^2 groups as (2*x)^2"),
            ("2^3", None), ("(2*3)^2", None), ("2*(3^2)", None), ("1-2^2", None), ("-(2^2)", None),
        ]
        for expr, note in cases:
            with self.subTest(expr=expr):
                out = self.path("p.txt")
                _, err = self.ok("equation", "-n", "4", "--clock", "1M", "-e", "range(0,4us)", "-e",
                                 expr + "*0.001", "-o", out, "--to", "text")
                if note:
                    self.assertIn("equation: line 2: " + note + ": '^' binds like '*'", err)
                else:
                    self.assertNotIn("binds like", err)
        # The language keeps its rule: 2*3^2 is 36.
        self.ok("equation", "-n", "1", "--clock", "1M", "-e", "range(0,1us)", "-e", "2*3^2/100",
                "-o", out, "--to", "text", "-q")
        self.assertAlmostEqual(read_text(out)[0][0], 0.36, places=9)

    def test_usage(self):
        for args in (["-n", "10", "-e", "1", "-o", "x", "--to", "text"],  # no clock
                     ["--clock", "1M", "-e", "1", "-o", "x", "--to", "text"],  # no length
                     ["-n", "10", "--clock", "1M", "-o", "x", "--to", "text"],  # no equation
                     ["-n", "ten", "--clock", "1M", "-e", "1", "-o", "x", "--to", "text"]):
            with self.subTest(args=args):
                self.fails(1, "equation", *args)


class ShapeTest(ToolCase):
    def shape(self, *args):
        out = self.path("s.txt")
        self.ok("shape", *args, "-o", out, "--to", "text")
        return read_text(out)[0]

    def test_square_and_pulse_samples(self):
        self.assertEqual(self.shape("square", "-n", "10"), [1.0] * 5 + [-1.0] * 5)
        self.assertEqual(self.shape("square", "-n", "10", "--cycles", "2"), [1, 1, 1, -1, -1] * 2)
        self.assertEqual(self.shape("pulse", "-n", "20", "--width", "5sa", "--delay", "2sa"),
                         [-1.0] * 2 + [1.0] * 5 + [-1.0] * 13)
        # Times in seconds refer to the clock: 50 ns at 100 MHz are 5 samples.
        self.assertEqual(self.shape("pulse", "-n", "20", "--width", "50ns", "--delay", "20ns", "--polarity", "down"),
                         [1.0] * 2 + [-1.0] * 5 + [1.0] * 13)

    def test_dc_and_offset_and_amplitude(self):
        self.assertEqual(self.shape("dc", "-n", "4", "--cycles", "0", "-a", "0.75", "--offset", "0.1"), [0.75] * 4)
        s = self.shape("sine", "-n", "4", "-a", "2", "--offset", "0.5")
        self.assertEqual([round(v, 6) for v in s], [0.5, 1.5, 0.5, -0.5])

    def test_modes(self):
        src = self.write("in.txt", text_file([0, 1, 2, 3, 4, 5, 6], [0, 1, 0, 0, 0, 0, 1]))
        out = self.path("o.txt")
        self.ok("shape", "dc", "--cycles", "0", "-a", "0.5", "--in", src, "--mode", "insert", "-n", "3",
                "--start", "2", "-o", out, "--to", "text")
        samples, m1, _ = read_text(out)
        self.assertEqual(samples, [0, 1, 0.5, 0.5, 0.5, 2, 3, 4, 5, 6])
        self.assertEqual(m1, [0, 1, 0, 0, 0, 0, 0, 0, 0, 1])
        self.ok("shape", "dc", "--cycles", "0", "-a", "0.5", "--in", src, "--mode", "add", "--start", "1",
                "--end", "2", "-o", out, "--to", "text")
        self.assertEqual(read_text(out)[0], [0, 1.5, 2.5, 3, 4, 5, 6])

    def test_seeded_noise_is_reproducible(self):
        a = self.shape("noise", "-n", "64", "--seed", "7")
        b = self.shape("noise", "-n", "64", "--seed", "7")
        c = self.shape("noise", "-n", "64", "--seed", "8")
        self.assertEqual(a, b)
        self.assertNotEqual(a, c)
        self.assertTrue(all(-1 <= v <= 1 for v in a))
        pink = self.shape("noise", "-n", "64", "--seed", "7", "--type", "pink")
        self.assertNotEqual(pink, a)

    def test_every_kind_runs(self):
        kinds = {
            "sine": [], "triangle": ["--phase", "90deg"], "dc": [], "square": ["--rise", "8sa", "--rise-shape", "sine"],
            "pulse": ["--rise", "2sa", "--fall", "2sa"], "sinc": ["--zero-crossings", "3"],
            "exp-rise": ["--time-constant", "200ns"], "exp-decay": [], "lorentz": ["--half-width", "5sa"],
            "multitone": ["--clock", "1M", "--start-freq", "10k", "--stop-freq", "50k", "--step-freq", "10k"],
            "sweep": ["--clock", "1M", "--start-freq", "1k", "--stop-freq", "100k"], "noise": ["--type", "pink"],
        }
        out, _ = self.ok("shape", "--help")
        for kind, extra in kinds.items():
            with self.subTest(kind=kind):
                self.assertIn("  " + kind + " ", out)
                s = self.shape(kind, "-n", "100", *extra)
                self.assertEqual(len(s), 100)
                self.assertTrue(any(v != 0 for v in s), kind)

    def test_usage_errors(self):
        cases = [
            (["sine", "-n", "10", "--duty", "20"], "--duty does not apply"),
            (["wobble", "-n", "10"], "unknown kind 'wobble'"),
            (["sine", "-n", "10", "--mode", "stretch"], "unknown value 'stretch'"),
            (["sine", "-n", "10", "--end", "10"], "--end"),
            (["square", "-n", "10", "--cycles", "30"], "--cycles"),
            (["multitone", "-n", "10", "--step-freq", "0"], "--step-freq"),
            (["sine", "-n", "10", "--phase", "90rad"], "--phase"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                err = self.fails(1, "shape", *args, "-o", self.path("x.txt"), "--to", "text")
                self.assertIn(expected, err)


class CalcTest(ToolCase):
    def calc(self, *args):
        out = self.path("c.txt")
        rc, _, err = run("calc", *args, "-o", out, "--to", "text")
        self.assertEqual(rc, 0, err)
        return read_text(out)[0], err

    def test_waveform_division_with_zero_divisors(self):
        a = self.write("a.txt", text_file([8, 8, 8, 8]))
        b = self.write("b.txt", text_file([2, 0, 0, 4]))
        samples, err = self.calc("div", a, "--with", b)
        self.assertEqual(samples, [4, 4, 2, 2])
        self.assertIn("warning: ", err)
        self.assertIn("nearest non-zero divisor", err)
        _, err = self.calc("div", a, "--with", b, "-q")
        self.assertEqual(err, "")

    def test_scalar_ops_and_ranges(self):
        a = self.write("a.txt", text_file([1, 2, 3, 4]))
        b = self.write("b.txt", text_file([0.5, 0.25]))
        self.assertEqual(self.calc("add", a, "--scalar", "0.5")[0], [1.5, 2.5, 3.5, 4.5])
        self.assertEqual(self.calc("mul", a, "--scalar", "-2", "--start", "1", "--end", "2")[0], [1, -4, -6, 4])
        self.assertEqual(self.calc("sub", a, "--with", b, "--start", "1")[0], [1, 1.5, 2.75, 4])
        # Dividing by the number 0 would hand back the samples unchanged: refused, as Python
        # refuses it.
        out = self.write("c.txt", b"keep")
        err = self.fails(1, "calc", "div", a, "--scalar", "0", "-o", out, "--to", "text")
        self.assertIn("division by zero: the scalar is 0", err)
        self.assertEqual(self.read("c.txt"), b"keep")

    def test_second_waveform_of_another_length_or_clock_warns(self):
        a = self.write("a.txt", text_file([1, 2, 3, 4]))
        cases = [
            ([0.5, 0.25], [], 1e8, [1.5, 2.25, 3, 4],
             "holds 2 points, %s 4: its points 0..1 pair with 0..1; the other samples are left"),
            ([1, 1, 1, 1, 1, 1], [], 1e8, [2, 3, 4, 5], "its last 2 points are not used"),
            ([1, 1, 1], ["--start", "1"], 1e8, [1, 3, 4, 5], "its points 0..2 pair with 1..3"),
            ([1, 1, 1, 1], [], 1e6, [2, 3, 4, 5], "has the clock 1 MHz, %s 100 MHz"),
            ([1, 1, 1, 1], [], 1e8, [2, 3, 4, 5], None),
        ]
        for b_samples, extra, clock, expected, warning in cases:
            with self.subTest(b=b_samples, extra=extra, clock=clock):
                b = self.write("b.txt", text_file(b_samples, clock=clock))
                samples, err = self.calc("add", a, "--with", b, *extra)
                self.assertEqual(samples, expected)
                if warning:
                    self.assertIn(warning.replace("%s", a), err)
                else:
                    self.assertEqual(err, "")

    def test_errors(self):
        a = self.write("a.txt", text_file([1, 2, 3, 4]))
        b = self.write("b.txt", text_file([0.5]))
        self.fails(1, "calc", "pow", a, "--scalar", "2", "-o", self.path("o.txt"), "--to", "text")
        self.fails(1, "calc", "add", a, "-o", self.path("o.txt"), "--to", "text")
        err = self.fails(2, "calc", "add", a, "--with", b, "--end", "3", "-o", self.path("o.txt"), "--to", "text")
        self.assertIn("holds 1 points", err)


def unfilter(kind, line, prev, bpp=3):
    """One PNG scanline with its filter (0 none, 1 sub, 2 up, 3 average, 4 Paeth) undone."""
    out = bytearray(line)
    for i in range(len(out)):
        a = out[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if kind == 1:
            out[i] = (out[i] + a) & 0xFF
        elif kind == 2:
            out[i] = (out[i] + b) & 0xFF
        elif kind == 3:
            out[i] = (out[i] + (a + b) // 2) & 0xFF
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            out[i] = (out[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        else:
            assert kind == 0, kind
    return bytes(out)


def decode_png(data):
    """Width, height and rows of RGB triples of an 8-bit RGB, non-interlaced PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert zlib.crc32(kind + body) == crc, kind
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour, body[12]) == (8, 2, 0)  # 8-bit RGB, not interlaced
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3 + 1
    assert len(raw) == stride * height
    rows, prev = [], bytes(width * 3)
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        prev = unfilter(line[0], line[1:], prev)
        rows.append([tuple(prev[3 * x:3 * x + 3]) for x in range(width)])
    return width, height, rows


MARKER1 = (214, 39, 40)
MARKER2 = (44, 160, 44)
TRACE = (31, 95, 191)
OVERLAY = (230, 120, 0)


class PlotTest(ToolCase):
    def wave(self, n=1000):
        # A flat line with one single-sample spike at 700, marker 1 over 100..199, marker 2 at 900.
        samples = [0.0] * n
        samples[700] = 1.0
        m1 = [1 if 100 <= i < 200 else 0 for i in range(n)]
        m2 = [1 if i == 900 else 0 for i in range(n)]
        p = self.write("w.txt", text_file(samples, m1, m2))
        out = self.path("w.m1k")
        self.ok("convert", p, out, "--to", "magic1000", "--clock", "1M")
        return out

    def test_png_size_bands_and_spike(self):
        src = self.wave()
        self.ok("plot", src, "-o", self.path("w.png"), "--width", "600", "--height", "200")
        width, height, rows = decode_png(self.read("w.png"))
        self.assertEqual((width, height), (600, 200))
        band1 = [x for x in range(width) if any(r[x] == MARKER1 for r in rows)]
        band2 = [x for x in range(width) if any(r[x] == MARKER2 for r in rows)]
        # The plot area spans the columns of the frame; marker 1 covers a tenth of it.
        trace_cols = [x for x in range(width) if any(r[x] == TRACE for r in rows)]
        left, right = min(trace_cols), max(trace_cols)
        cols = right - left + 1
        col_of = lambda i: max(c for c in range(cols) if c * 1000 // cols <= i)
        self.assertEqual(band1[0], left + col_of(100))
        self.assertEqual(band1[-1], left + col_of(199))
        self.assertEqual(len(band1), band1[-1] - band1[0] + 1)
        self.assertEqual(len(band2), 1)
        # The single-sample spike reaches the top of the trace.
        tops = {x: min(y for y in range(height) if rows[y][x] == TRACE) for x in trace_cols}
        spike_col = min(tops, key=tops.get)
        self.assertAlmostEqual(spike_col, left + 700 * cols / 1000, delta=1.5)
        self.assertLess(tops[spike_col], min(tops[x] for x in trace_cols if abs(x - spike_col) > 2) - 50)

    def test_svg_is_xml_with_bands(self):
        src = self.wave()
        self.ok("plot", src, "-o", self.path("w.svg"))
        root = ET.fromstring(self.read("w.svg"))
        ns = "{http://www.w3.org/2000/svg}"
        self.assertEqual(root.tag, ns + "svg")
        self.assertEqual((root.get("width"), root.get("height")), ("800", "300"))
        groups = {g.get("class"): g for g in root.iter(ns + "g") if g.get("class")}
        self.assertEqual(len(list(groups["marker1"])), 1)
        self.assertEqual(len(list(groups["marker2"])), 1)
        self.assertEqual(len(list(root.iter(ns + "path"))), 1)
        self.assertEqual(root.find(ns + "title").text, src)

    def svg(self, *args):
        out = self.path("p.svg")
        self.ok("plot", *args, "-o", out)
        root = ET.fromstring(self.read("p.svg"))
        ns = "{http://www.w3.org/2000/svg}"
        texts = {t.get("class"): "".join(t.itertext()) for t in root.iter(ns + "text")
                 if t.get("class")}
        labels = [t.text for t in root.iter(ns + "text") if t.get("text-anchor") == "middle"
                  and not t.get("class")]
        paths = [p for p in root.iter(ns + "path")]
        return texts, labels, paths

    def test_title_value_label_and_the_records_own_time_axis(self):
        texts, labels, _ = self.svg(self.wave())
        self.assertEqual(texts["title"], "w.m1k")
        self.assertEqual(texts["value-label"], "sample value (full scale -1..+1)")
        self.assertEqual(labels[0], "0")
        # The oscilloscope's CSV export: 2500 points every 10 ns from -5 us.
        lines = ['"Record Length",2500,Points,-5.000000e-06,0\r\n']
        lines += [",,,%.6e,%.6e\r\n" % (-5e-6 + i * 1e-8, (i % 50) / 50.0) for i in range(1, 2500)]
        csv = self.write("capture.csv", "".join(lines))
        texts, labels, _ = self.svg(csv)
        self.assertEqual(labels, ["-5 us", "0", "5 us", "10 us", "15 us"])
        self.assertEqual(texts["value-label"], "value (the record's units)")
        # A zoom by time on that axis, and the same by index.
        _, labels, _ = self.svg(csv, "--start", "-2us", "--end", "5us")
        self.assertEqual(labels, ["-2 us", "0", "2 us", "4 us"])
        self.ok("plot", csv, "--start", "-2us", "--end", "5us", "-o", self.path("t.png"))
        self.ok("plot", csv, "--start", "300", "--end", "1000", "-o", self.path("i.png"))
        self.assertEqual(self.read("t.png"), self.read("i.png"))
        # A preamble record's XZE is the time of its first point.
        pre = (':WFMPRE:BYT_N 2;BIT_N 16;ENC BIN;BN_F RI;BYT_O MSB;WFI "Ch1";NR_P 3;PT_F Y;'
               'XUN "s";XIN 4.0E-9;PT_O 0;XZE -2.0E-8;YUN "V";YMU 1.0E-4;YOF 0.0;YZE 0.0;')
        cap = self.write("cap.pre", pre.encode() + b":CURV #16" + struct.pack(">hhh", 5000, -5000, 0))
        _, labels, _ = self.svg(cap)
        self.assertEqual((labels[0], labels[-1]), ("-20 ns", "-12 ns"))

    def test_start_and_end_zoom(self):
        src = self.wave()
        # Samples 100..199 carry marker 1: zoomed to them, the band is marked across.
        self.ok("plot", src, "--start", "100", "--end", "199", "-o", self.path("z.png"),
                "--width", "300", "--height", "150")
        width, height, rows = decode_png(self.read("z.png"))
        trace_cols = [x for x in range(width) if any(r[x] == TRACE for r in rows)]
        band1 = [x for x in range(width) if any(r[x] == MARKER1 for r in rows)]
        self.assertEqual((band1[0], band1[-1]), (min(trace_cols), max(trace_cols)))
        self.assertFalse(any(MARKER2 in r for r in rows))
        for bad in (["--start", "999", "--end", "10"], ["--end", "1000"], ["--start", "1.5"],
                    ["--start", "2ms"]):
            with self.subTest(bad=bad):
                err = self.fails(1, "plot", src, *bad, "-o", self.path("bad.png"))
                self.assertIn("--", err)

    def test_with_overlays_a_second_waveform(self):
        src = self.wave()
        other = self.path("sine.m1k")
        self.ok("shape", "sine", "-n", "500", "--clock", "1M", "-o", other, "--to", "magic1000")
        texts, _, paths = self.svg(src, "--with", other)
        self.assertEqual(texts["title"], "w.m1k" + "with sine.m1k")
        self.assertEqual([p.get("class") for p in paths], ["trace1", "trace2"])
        self.assertEqual(paths[1].get("fill"), "#e67800")
        self.ok("plot", src, "--with", other, "-o", self.path("o.png"))
        width, height, rows = decode_png(self.read("o.png"))
        overlay_cols = [x for x in range(width) if any(r[x] == OVERLAY for r in rows[20:])]
        trace_cols = [x for x in range(width) if any(r[x] == TRACE for r in rows)]
        # 500 samples at the same clock cover the first half of the 1000-sample time axis.
        half = min(trace_cols) + (max(trace_cols) - min(trace_cols)) / 2
        self.assertAlmostEqual(max(overlay_cols), half, delta=2)
        self.assertAlmostEqual(min(overlay_cols), min(trace_cols), delta=1)  # both from 0

    def test_few_points_and_errors(self):
        p = self.write("two.txt", text_file([-1.0, 1.0]))
        self.ok("plot", p, "-o", self.path("two.svg"))
        ET.fromstring(self.read("two.svg"))
        self.fails(1, "plot", p, "-o", self.path("two.gif"))
        self.fails(2, "plot", self.path("none.txt"), "-o", self.path("x.png"))
        self.assertFalse(os.path.exists(self.path("x.png")))


class ErrorTest(ToolCase):
    def test_bad_input(self):
        junk = self.write("junk.bin", bytes(range(256)) * 4)
        magic9 = self.write("m9.wfm", b"MAGIC 9999\r\n#14abcd")
        broken = self.write("broken.m1k", b"MAGIC 1000\r\n#9999999999")
        short_fg = self.write("short.fg", b"QORVSG7100" + bytes(6) + bytes.fromhex("0131F0C2 7FFFFFFF 00000001"))
        cases = [
            (["info", self.path("missing.txt")], 2, "missing.txt: cannot open", "(code 2)"),
            (["info", junk], 2, "junk.bin: not a waveform file of any known format", "(code 11)"),
            (["info", magic9], 2, "m9.wfm: not a waveform file of any known format", "(code 11)"),
            (["info", broken], 2, "broken.m1k: ", "(code "),
            (["info", short_fg], 2, "short.fg: the header promises 2147483647 points", "(code 3)"),
            (["convert", junk, self.path("o.txt"), "--to", "nope"], 1, "--to: 'nope' is not a writable format", "magic2003"),
            (["convert", junk, self.path("o.txt"), "--to", "scope-wfm"], 1, "not a writable format", ""),
            (["convert", junk, self.path("o.dat")], 1, "--to FORMAT is required when OUT's extension names no format", ".m2003"),
            (["convert", junk, self.path("o.txt"), "--to", "int", "--bits", "40"], 1, "--bits", "2..32"),
            (["frobnicate"], 1, "unknown verb 'frobnicate'", ""),
            (["info", "--colour", junk], 1, "info: The following argument was not expected: --colour",
             "wavetool info --help"),
            (["wavetool-no-verb", "info"], 1, "unknown verb 'wavetool-no-verb'", ""),
            (["--colour", "info", junk], 1, "unknown option --colour", "wavetool --help"),
            (["shape", "sine", "-n", "10", "-o"], 1, "--output: 1 required OUT missing", ""),
            (["info", "--json=false", junk], 1, "json was given a disallowed flag override", ""),
        ]
        for args, status, part1, part2 in cases:
            with self.subTest(args=args):
                err = self.fails(status, *args)
                self.assertIn(part1, err)
                self.assertIn(part2, err)

    def test_failed_save_leaves_nothing(self):
        src = self.write("in.txt", text_file([0.5, 0.25]))
        err = self.fails(2, "convert", src, self.path("no/such/dir/o.txt"), "--to", "text")
        self.assertIn("(code 2)", err)
        # An existing output survives a failed job untouched.
        keep = self.write("keep.txt", b"precious")
        self.fails(2, "equation", "-n", "4", "--clock", "1M", "-e", "range(0,1us)", "-e", "bogus",
                   "-o", keep, "--to", "text", context=2)
        self.assertEqual(self.read("keep.txt"), b"precious")
        self.assertEqual(self.leftovers(), [])

    def test_overwrites_on_success(self):
        src = self.write("in.txt", text_file([0.5, 0.25]))
        out = self.write("o.m1", b"old")
        self.ok("convert", src, out, "--to", "magic1000")
        self.assertTrue(self.read("o.m1").startswith(b"MAGIC 1000\r\n#210"))
        # magic2003 files are only ever created, as in the library: --force replaces one.
        out = self.write("o.m3", b"old")
        err = self.fails(2, "convert", src, out, "--to", "magic2003")
        self.assertIn("give --force to replace it", err)
        self.assertEqual(self.read("o.m3"), b"old")
        self.ok("convert", src, out, "--to", "magic2003", "--force")
        self.assertTrue(self.read("o.m3").startswith(b"MAGIC 2003\r\n#16"))
        self.assertEqual(self.leftovers(), [])

    def test_help_lists_the_tables(self):
        out, _ = self.ok("--help")
        for verb in ("info", "convert", "equation", "shape", "calc", "plot"):
            self.assertIn("  " + verb, out)
            vout, _ = self.ok(verb, "--help")
            self.assertTrue(vout.startswith("usage: wavetool " + verb), vout)
        out, _ = self.ok("convert", "--help")
        for name, _, _ in FORMATS:
            self.assertIn("  %-10s r" % name if name != "int" else "  int ", out)
        out, _ = self.ok("calc", "--help")
        for op in ("add", "sub", "mul", "div"):
            self.assertIn("  " + op + " ", out)
        rc, _, err = run()
        self.assertEqual(rc, 1)
        self.assertIn("usage: wavetool", err)

    def test_verbose_and_quiet_before_the_verb(self):
        out = self.path("n.txt")
        _, err = self.ok("-v", "shape", "noise", "-n", "8", "-o", out)
        self.assertIn("noise seed", err)
        _, err = self.ok("-q", "shape", "noise", "-n", "8", "-o", out, "-v")
        self.assertEqual(err, "")
        out, _ = self.ok("--help")
        self.assertIn("-v,--verbose", out)
        # Both work after every verb as well, as the help and the manual say.
        src = self.write("in.txt", text_file([0.5, 0.25]))
        out = self.path("o.txt")
        jobs = [["info", src], ["convert", src, out],
                ["equation", "-e", "range(0,2us)", "-e", "0", "-n", "2", "--clock", "1M", "-o", out],
                ["shape", "dc", "-n", "2", "-o", out], ["calc", "add", src, "-x", "1", "-o", out],
                ["plot", src, "-o", self.path("p.svg")]]
        for job in jobs:
            for flag in ("-v", "-q", "--verbose", "--quiet"):
                with self.subTest(verb=job[0], flag=flag):
                    self.ok(*job, flag)

    def test_help_gives_no_default_for_a_required_option(self):
        # The options a synopsis requires (outside [...] and (...)) must not claim a default.
        for verb in ("info", "convert", "equation", "shape", "calc", "plot"):
            out, _ = self.ok(verb, "--help")
            synopsis = out.splitlines()[0]
            bare = re.sub(r"\[[^]]*\]|\([^)]*\)", "", synopsis)
            for option in re.findall(r"(?<!\S)(--?[a-z][a-z-]*)", bare):
                lines = [l for l in out.splitlines()
                         if re.match(r"\s+(-\w,)?%s[ ,]" % re.escape(option), l) or
                         re.match(r"\s+-\w,%s[ ,]" % re.escape(option), l)]
                with self.subTest(verb=verb, option=option):
                    self.assertTrue(lines, "no help line for " + option)
                    self.assertNotIn("default", lines[0])


def fg_codes(data):
    return list(struct.unpack(">%dH" % ((len(data) - 512) // 2), data[512:]))


def machine_memory():
    """Bytes of memory and swap, as the tool counts them."""
    fields = {}
    with open("/proc/meminfo") as f:
        for line in f:
            name, value = line.split(":", 1)
            fields[name] = int(value.split()[0]) * 1024
    return fields.get("MemTotal", 0) + fields.get("SwapTotal", 0)


class SaveGuardTest(ToolCase):
    """What a save does to samples and markers a format cannot keep, and to what lies at OUT."""

    def test_out_of_range_samples_are_clipped_with_a_warning(self):
        src = self.write("in.txt", text_file([0.5, 4.0, -3.0, 1.0]))
        big = self.path("big.txt")
        self.ok("calc", "mul", src, "--scalar", "1", "-o", big, "--to", "text")
        fg = self.path("o.fg")
        _, err = self.ok("convert", big, fg, "--to", "fg")
        self.assertIn("warning: %s: clipped 2 of 4 samples to -1..+1" % fg, err)
        # Clipped to full scale, not wrapped: 4.0 would have kept the low 16 bits of its code.
        self.assertEqual(fg_codes(self.read("o.fg")), [12286, 16382, 0, 16382])
        # Every code format clips the same way and says so; the float formats keep the values.
        for name, _, _ in FORMATS:
            with self.subTest(format=name):
                out = self.path("o2." + name)
                _, err = self.ok("convert", big, out, "--to", name)
                clipped = name not in ("text", "magic1000")
                self.assertEqual("clipped 2 of 4" in err, clipped, err)
        _, err = self.ok("convert", big, self.path("w.fg"), "--to", "fg", "--no-clip")
        self.assertIn("2 of 4 samples lie outside -1..+1 and the fg format wraps them", err)
        self.assertNotEqual(fg_codes(self.read("w.fg")), [12286, 16382, 0, 16382])

    def test_nan_becomes_zero(self):
        m1 = self.path("nan.m1k")
        with open(m1, "wb") as f:
            f.write(b"MAGIC 1000\r\n#210" + struct.pack("<fBfB", float("nan"), 0, 0.5, 0)
                    + b"CLOCK 1.0000000000e+008\n")
        _, err = self.ok("convert", m1, self.path("o.fg"), "--to", "fg")
        self.assertIn("clipped 1 of 2 samples to -1..+1 (1 NaN to 0)", err)
        self.assertEqual(fg_codes(self.read("o.fg")), [8191, 12286])

    def test_marker_loss_is_reported_per_format(self):
        src = self.write("in.txt", text_file([0.5, -0.5, 0.25], [1, 0, 0], [0, 1, 1]))
        cases = [("text", None), ("int", None), ("magic1000", None), ("magic2000", None),
                 ("legacy", None), ("magic2003", "marker 2 (2 set) is merged into marker 1"),
                 ("fg", "1 set marker 1 and 2 set marker 2 samples are dropped")]
        for name, warning in cases:
            with self.subTest(format=name):
                _, err = self.ok("convert", src, self.path("o." + name), "--to", name)
                if warning:
                    self.assertIn(warning, err)
                else:
                    self.assertNotIn("marker", err)

    @unittest.skipIf(RUNNER_IS_WINDOWS, "symbolic links and FIFOs are POSIX file types")
    def test_symlink_mode_and_fifo_survive(self):
        src = self.write("in.txt", text_file([0.5, 0.25]))
        target = self.write("real.txt", b"old")
        os.chmod(target, 0o640)
        link = self.path("link.txt")
        os.symlink("real.txt", link)
        self.ok("convert", src, link, "--to", "text")
        self.assertTrue(os.path.islink(link))
        self.assertEqual(read_text(target)[0], [0.5, 0.25])
        self.assertEqual(os.stat(target).st_mode & 0o777, 0o640)
        # A FIFO is written through: its reader gets the file, and it stays a FIFO.
        fifo = self.path("pipe")
        os.mkfifo(fifo)
        got = []
        reader = __import__("threading").Thread(target=lambda: got.append(open(fifo, "rb").read()))
        reader.start()
        self.ok("convert", src, fifo, "--to", "text")
        reader.join(10)
        self.assertTrue(got and got[0].startswith(b"#CLOCK="), got)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        # A link to a descriptor (as /dev/stdout is) writes to it; a dangling link makes its file.
        out_link = self.path("to-stdout")
        os.symlink("/proc/self/fd/1", out_link)
        rc, out, err = run("convert", src, out_link, "--to", "text")
        self.assertEqual(rc, 0, err)
        self.assertTrue(out.startswith("#CLOCK="), out)
        self.assertTrue(os.path.islink(out_link))
        dangling = self.path("dangling")
        os.symlink("made.txt", dangling)
        self.ok("convert", src, dangling, "--to", "text")
        self.assertEqual(read_text(self.path("made.txt"))[0], [0.5, 0.25])
        self.assertEqual(self.leftovers(), [])

    @unittest.skipUnless(os.geteuid() == 0, "making a device node needs root")
    @unittest.skipIf(RUNNER_IS_WINDOWS, "device nodes are a POSIX file type")
    def test_device_is_written_through(self):
        src = self.write("in.txt", text_file([0.5, 0.25]))
        full = self.path("full")  # a node of the device that is always full
        os.mknod(full, 0o666 | stat.S_IFCHR, os.makedev(1, 7))
        err = self.fails(2, "convert", src, "-o", full, "--to", "text")
        self.assertIn("No space left on device", err)
        self.assertTrue(stat.S_ISCHR(os.lstat(full).st_mode))
        null = self.path("null")
        os.mknod(null, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        self.ok("plot", src, "-o", null, "--format", "svg")
        self.assertTrue(stat.S_ISCHR(os.lstat(null).st_mode))

    @unittest.skipIf(RUNNER_IS_WINDOWS, "Windows has no per-process file size limit")
    def test_system_reason_of_a_failed_save(self):
        src = self.write("in.txt", text_file([0.25] * 5000))
        out = self.path("o.txt")

        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        p = subprocess.run([*RUNNER, TOOL, "convert", src, out, "--to", "text"], capture_output=True,
                           preexec_fn=small_files, timeout=60)
        self.assertEqual(p.returncode, 2)
        self.assertIn("File too large", p.stderr.decode())
        self.assertFalse(os.path.exists(out))
        self.assertEqual(self.leftovers(), [])


class StreamTest(ToolCase):
    """"-" is standard input as an input and standard output as an output, for every verb."""

    def test_dash_in_and_out(self):
        src = self.write("in.txt", text_file([0.5, -0.25, 0.125], [1, 0, 0]))
        m = self.path("in.m1k")
        self.ok("convert", src, m, "--to", "magic1000", "--clock", "1M")
        cwd = os.getcwd()
        os.chdir(self.dir)
        try:
            rc, out, err = run("convert", m, "-", "--to", "text")
            self.assertEqual(rc, 0, err)
            self.assertTrue(out.startswith("#CLOCK=1.0000000000e+006\r\n#SIZE=3\r\n"), out)
            p = subprocess.run([*RUNNER, TOOL, "info", "--json", "-"], input=self.read("in.m1k"),
                               capture_output=True, timeout=60)
            j = json.loads(p.stdout)
            self.assertEqual((j["file"], j["format"], j["points"], j["clock"]), ("-", "magic1000", 3, 1e6))
            p = subprocess.run([*RUNNER, TOOL, "plot", m, "-o", "-", "--format", "png"], capture_output=True,
                               timeout=60)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertEqual(decode_png(p.stdout)[:2], (800, 300))
            p = subprocess.run([*RUNNER, TOOL, "calc", "mul", "-", "--scalar", "2", "-o", "-", "--to", "text"],
                               input=self.read("in.txt"), capture_output=True, timeout=60)
            self.assertIn(b"\r\n1.000000000,1,0\r\n", p.stdout)
            self.assertFalse(os.path.exists(os.path.join(self.dir, "-")))
        finally:
            os.chdir(cwd)


class LoadGuardTest(ToolCase):
    """Text that is not a list of samples, CSV files, the clock of a file and integer text."""

    def test_text_that_is_not_numbers(self):
        prose = self.write("README.md", "# wavekit\n\nSome words about 3 things.\n- a list\n")
        err = self.fails(2, "info", prose)
        self.assertIn("README.md: not a waveform: line 1 is not a number ('# wavekit'", err)
        mixed = self.write("mixed.txt", "0.5\nabc\nnan\n0.25\n-0.5\ninf\n0.75\n")
        _, err = self.ok("info", mixed)
        self.assertIn("mixed.txt: line 2 ('abc') is not a number and reads as 0 (3 such lines)", err)
        sized = self.write("sized.txt", "#CLOCK=1.0000000000e+008\r\n#SIZE=5\r\n0.5,0,0\r\n0.25,0,0\r\n")
        _, err = self.ok("info", sized)
        self.assertIn("line 2 says #SIZE=5 but 2 sample lines follow", err)
        _, err = self.ok("info", self.write("fine.txt", text_file([0.5, 0.25])))
        self.assertEqual(err, "")

    def test_plain_csv_is_read_as_csv(self):
        rows = "\n".join("%.18e,%.18e" % (i * 1e-6, v) for i, v in enumerate([0.5, -0.25, 0.125])) + "\n"
        for header in ("", "time,value\n"):
            with self.subTest(header=header):
                p = self.write("saved.csv", header + rows)
                rc, out, err = run("info", "--json", p)
                self.assertEqual(rc, 0, err)
                j = json.loads(out)
                self.assertEqual((j["format"], j["points"], j["min"], j["max"]), ("csv", 3, -0.25, 0.5))
                self.assertAlmostEqual(j["clock"], 1e6, delta=1e-3)
                self.assertEqual("skipped as a header (--csv-skip 1)" in err, bool(header), err)
        bad = self.write("bad.csv", "time,value\nunit,volt\n" + rows)
        err = self.fails(2, "info", bad)
        self.assertIn("line 1 ('time,value') is not numeric; skip the header lines with --csv-skip 2", err)
        later = self.write("later.csv", rows + "x,1\n")
        err = self.fails(2, "info", later)
        self.assertIn("line 4 ('x,1') is not numeric", err)

    def test_clock_lines_and_preamble_interval(self):
        p = self.write("c.txt", text_file([0.5, 0.25], clock=1e6))
        j = self.info(p)
        self.assertEqual((j["clock"], j["clockSource"]), (1e6, "the #CLOCK line"))
        pre = (':WFMPRE:BYT_N 2;BIT_N 16;ENC BIN;BN_F RI;BYT_O MSB;WFI "Ch1";NR_P 3;PT_F Y;'
               'XUN "s";XIN 4.0E-9;PT_O 0;XZE 0;YUN "V";YMU 1.0E-4;YOF 0.0;YZE 0.0;')
        cap = self.write("cap.pre", pre.encode() + b":CURV #16" + struct.pack(">hhh", 5000, -5000, 0))
        j = self.info(cap)
        self.assertAlmostEqual(j["clock"], 2.5e8, delta=1e-3)
        self.assertIn("XIN", j["clockSource"])
        out, _ = self.ok("info", cap)
        self.assertIn("Clock from   : 1/XIN", out)

    def test_integer_text_needs_its_bits(self):
        src = self.write("in.txt", text_file([0.5, -1.0, 1.0]))
        codes = self.path("codes.txt")
        self.ok("convert", src, codes, "--to", "int", "--bits", "14")
        for verb in (["info"], ["convert", "-", "--to", "text"]):
            with self.subTest(verb=verb[0]):
                args = [verb[0], codes] + verb[1:]
                err = self.fails(2, *args)
                self.assertIn("look like integer codes, which --in-bits N reads", err)
        self.assertEqual(self.info(codes, "--in-bits", "14")["max"], 1.0)
        # Whole numbers within -1..+1 are samples as they are.
        self.assertEqual(self.info(self.write("ones.txt", "1\n0\n-1\n"))["points"], 3)


class JobGuardTest(ToolCase):
    """Noise seeds, crashes and kills, the system's reasons, and refused arguments."""

    def test_unseeded_noise_differs_and_tells_its_seed(self):
        runs = []
        for _ in range(2):
            out = self.path("n%d.txt" % len(runs))
            _, err = self.ok("shape", "noise", "-n", "64", "-v", "-o", out, "--to", "text")
            seed = int(err.split("noise seed ")[1].split()[0])
            runs.append((read_text(out)[0], seed))
        self.assertNotEqual(runs[0][0], runs[1][0])
        again = self.path("again.txt")
        self.ok("shape", "noise", "-n", "64", "--seed", str(runs[0][1]), "-o", again, "--to", "text")
        self.assertEqual(read_text(again)[0], runs[0][0])
        _, err = self.ok("shape", "noise", "-n", "64", "-o", again, "--to", "text")
        self.assertEqual(err, "")

    def test_one_line_and_status_2_instead_of_a_crash(self):
        cases = [
            (["equation", "-n", "10", "--clock", "1M", "-f", self.dir, "-o", self.path("o.txt"),
              "--to", "text"], "Is a directory"),
            (["equation", "-n", "2147483647", "--clock", "1M", "-e", "range(0,1us)", "-e", "0",
              "-o", self.path("o.txt"), "--to", "text"], "needs 32 GiB, more than this machine has"),
            (["shape", "sine", "-n", "2147483647", "-o", self.path("o.txt"), "--to", "text"],
             "needs 32 GiB, more than this machine has"),
            (["info", self.dir], "cannot open: Is a directory (code 2)"),
            (["info", self.path("missing")], "cannot open: No such file or directory (code 2)"),
            (["convert", self.write("a.txt", text_file([0.5])), self.dir, "--to", "text"],
             "Is a directory"),
        ]
        for args, expected in cases:
            if "32 GiB" in expected and machine_memory() >= 32 * 2**30:
                continue  # the job would fit: nothing to refuse here
            with self.subTest(args=args[:2]):
                err = self.fails(2, *args)
                self.assertIn(expected, err)

    def test_arguments_refused_alike(self):
        a = self.write("a.txt", text_file([0.5] * 10))
        cases = [
            (["shape", "sine", "-n", "10", "--clock", "0"], "--clock: must be above 0 Hz, not 0"),
            (["shape", "sine", "-n", "10", "--clock", "-5"], "--clock: must be above 0 Hz, not -5"),
            (["shape", "sine", "-n", "0"], "--points: must be at least 1, not 0"),
            (["equation", "-n", "-3", "--clock", "1M", "-e", "1"], "--points: must be at least 1, not -3"),
            (["shape", "sine", "--in", a, "--end", "10"], "--end: 10 is outside the waveform (0..9)"),
            (["shape", "sine", "--in", a, "--start", "5", "--end", "2"], "--end: 2 is before --start (5)"),
            (["calc", "add", a, "--scalar", "1", "--start", "12"], "--start: 12 is outside the waveform (0..9)"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                err = self.fails(1, *args, "-o", self.path("x.txt"), "--to", "text")
                self.assertIn(expected, err)


class RoadTest(ToolCase):
    def test_equation_magic_info_fg_and_back(self):
        m = self.path("eq.m3")
        self.ok("equation", "-n", "2000", "--clock", "2M", "-e", "range(0,1ms)", "-e", "sin(w)*0.8",
                "-e", "range(0,100us)", "-e", "mark(1)", "-o", m, "--to", "magic2003")
        j = self.info(m)
        self.assertEqual((j["format"], j["loadType"], j["points"], j["clock"]), ("magic2003", 5, 2000, 2e6))
        self.assertEqual(j["duration"], 0.001)
        self.assertAlmostEqual(j["max"], 0.8, delta=1e-4)
        self.assertAlmostEqual(j["min"], -0.8, delta=1e-4)
        self.assertEqual(j["marker1"], 200)
        fg = self.path("eq.fg")
        self.ok("convert", m, fg, "--to", "fg")
        jf = self.info(fg)
        self.assertEqual((jf["format"], jf["loadType"], jf["points"]), ("fg", 9, 2000))
        # Load both back and compare sample by sample.
        self.ok("convert", m, self.path("m.txt"), "--to", "text")
        self.ok("convert", fg, self.path("f.txt"), "--to", "text")
        a = read_text(self.path("m.txt"))[0]
        b = read_text(self.path("f.txt"))[0]
        self.assertEqual(len(a), len(b))
        worst = max(abs(x - y) for x, y in zip(a, b))
        self.assertLessEqual(worst, 1.0 / 8191 + 1e-9)
        self.assertGreater(max(a), 0.79)

    def test_scope_record_to_fg(self):
        # A preamble-and-curve capture: three 16-bit big-endian raw values scaled by YMU.
        pre = (':WFMPRE:BYT_N 2;BIT_N 16;ENC BIN;BN_F RI;BYT_O MSB;WFI "Ch1";NR_P 3;PT_F Y;'
               'XUN "s";XIN 1.0E-9;PT_O 0;XZE 0;YUN "V";YMU 1.0E-4;YOF 0.0;YZE 0.0;')
        curve = struct.pack(">hhh", 5000, -5000, 0)
        p = self.write("cap.pre", pre.encode() + b":CURV #16" + curve)
        j = self.info(p)
        self.assertEqual((j["format"], j["loadType"], j["points"]), ("scope-pre", 10, 3))
        self.assertAlmostEqual(j["max"], 0.5, places=6)  # single-precision scale
        fg = self.path("cap.fg")
        self.ok("convert", p, fg, "--to", "fg")
        self.assertEqual(self.read("cap.fg")[512:], bytes.fromhex("2FFE 0FFF 1FFF"))


class InputTest(ToolCase):
    """Inputs the libraries cannot open by name (pipes, devices, standard input), what a file
    says about its clock, and the messages of inputs that are not what they seem. The readings
    of text, CSV and MAGIC files the tool shares with Python are in inputs_agree_test.py."""

    def magic(self, name="a.m2000"):
        p = self.path(name)
        self.ok("equation", "-n", "4", "--clock", "1M", "-e", "range(0,4us)", "-e", "0.5",
                "-o", p)
        return p

    @unittest.skipIf(RUNNER_IS_WINDOWS, "pipes, /dev/fd and FIFOs are POSIX")
    def test_pipes_devices_and_fifos_are_read_once(self):
        data = self.read(os.path.basename(self.magic()))

        def through_pipe(args_of):
            r, w = os.pipe()
            try:
                p = subprocess.Popen([*RUNNER, TOOL, *args_of(r)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, pass_fds=(r,))
                os.close(r)
                r = -1
                os.write(w, data)
                os.close(w)
                w = -1
                out, err = p.communicate(timeout=60)
                return p.returncode, out.decode(), err.decode()
            finally:
                for fd in (r, w):
                    if fd >= 0:
                        os.close(fd)

        cases = [
            ("process substitution", lambda r: ["info", "-s", "-r", "/dev/fd/%d" % r]),
            ("/proc/self/fd", lambda r: ["info", "-s", "-r", "/proc/self/fd/%d" % r]),
        ]
        for name, args_of in cases:
            with self.subTest(name):
                rc, out, err = through_pipe(args_of)
                self.assertEqual((rc, out, err), (0, "4 1000000\n", ""))
        for name in ("/dev/stdin", "-"):
            with self.subTest(name):
                out, err = self.ok("info", "-s", "-r", name, stdin=data)
                self.assertEqual((out, err), ("4 1000000\n", ""))
        # Standard input by two names is one input, read once.
        rc, _, err = run("calc", "add", "-", "--with", "/dev/stdin", "-o", self.path("x.txt"),
                         stdin=data)
        self.assertEqual(rc, 1, err)
        self.assertIn("standard input can be read only once", err)
        # A FIFO: opened once, read to its end; a second writer is not awaited.
        fifo = self.path("f")
        os.mkfifo(fifo)
        writer = subprocess.Popen(["sh", "-c", 'cat "$1" > "$2"', "sh", self.path("a.m2000"), fifo])
        try:
            p = subprocess.run([*RUNNER, TOOL, "info", "-s", fifo], capture_output=True, timeout=30)
        finally:
            writer.wait(timeout=30)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (0, b"4\n", b""))
        # The plot's time axis of a CSV record is not read from the FIFO a second time.
        csv = self.write("t.csv", "1e-6,0.5\n2e-6,0.25\n3e-6,0\n")
        writer = subprocess.Popen(["sh", "-c", 'cat "$1" > "$2"', "sh", csv, fifo])
        try:
            p = subprocess.run([*RUNNER, TOOL, "plot", fifo, "--csv-layout", "2", "-o",
                                self.path("t.svg")], capture_output=True, timeout=30)
        finally:
            writer.wait(timeout=30)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(self.leftovers(), [])

    def test_clock_the_file_does_not_hold_is_called_the_default(self):
        src = self.magic()
        files = {"fg": self.path("a.fg"), "text": self.write("plain.txt", "0.5\n0.25\n"),
                 "magic": self.write("bare.m2000", self.read("a.m2000")[:-24])}
        self.ok("convert", src, files["fg"])
        for name, p in files.items():
            with self.subTest(name):
                out, err = self.ok("info", p)
                self.assertIn("Clock        : 100 MHz (default: the file holds no clock)\n", out)
                self.assertNotIn("Clock from", out)
                self.assertEqual(self.info(p)["clockSource"], "default: the file holds no clock")
                self.assertEqual(err, "")
        out, _ = self.ok("info", src)
        self.assertIn("Clock        : 1 MHz\n", out)
        # A clock that is not a rate is not passed on.
        inf = self.write("inf.txt", "#CLOCK=inf\r\n#SIZE=1\r\n0.5,0,0\r\n")
        rc, out, err = run("convert", inf, "-", "--to", "text")
        self.assertEqual(rc, 0, err)
        self.assertTrue(out.startswith("#CLOCK=1.0000000000e+008\r\n"), out)
        self.assertIn("inf.txt: the #CLOCK line holds 'inf', which is not a clock rate", err)

    def test_standard_input_is_named_once(self):
        rc, _, err = run("equation", "--in", "-", "-f", "-", "-o", "-", "--to", "text",
                         stdin=b"range(0,4us)\nx\n")
        self.assertEqual(rc, 1, err)
        self.assertIn("standard input can be read only once, and the equation file (-f -) has "
                      "read it (the input '-' names it again)", err)

    def test_byte_order_mark_of_an_equation_file(self):
        for name, text in (("lf.equ", b"range(0,4us)\n0.5\n"), ("crlf.equ", b"range(0,4us)\r\n0.5\r\n")):
            with self.subTest(name):
                p = self.write(name, b"\xef\xbb\xbf" + text)
                rc, out, err = run("equation", "-n", "4", "--clock", "1M", "-f", p, "-o", "-",
                                   "--to", "text")
                self.assertEqual(rc, 0, err)
                self.assertIn("skipped the UTF-8 byte-order mark that opens the file", err)
                self.assertEqual(out.count("0.500000000,0,0"), 4)

    def test_messages_say_what_the_format_has(self):
        fg = self.path("a.fg")
        self.ok("convert", self.magic(), fg)
        short = self.write("short.fg", self.read("a.fg")[:-2])
        err = self.fails(2, "info", short)
        self.assertIn("the file ends before the points its header promises", err)
        self.assertNotIn("byte-count", err)
        err = self.fails(1, "info", self.path("a.m2000"), "--skip-lines", "1")
        self.assertIn("--skip-lines applies to text files only", err)
        err = self.fails(1, "info", self.write("a.csv", "0.5\n0.25\n"), "--skip-lines", "1")
        self.assertIn("a CSV file skips its header lines with --csv-skip N", err)
        err = self.fails(1, "info", self.path("a.m2000"), "--from", "text")
        self.assertIn("a.m2000 is not a text file (it is magic2000)", err)
        codes = self.write("codes.txt", "8191\n16382\n")
        err = self.fails(1, "info", codes, "--from", "text", "--in-bits", "14")
        self.assertIn("--from text and --in-bits exclude each other", err)
        self.assertEqual(self.info(codes, "--from", "text")["max"], 16382)
def magic1000(samples, clock="1.0000000000e+008"):
    """A MAGIC 1000 file of 32-bit float samples without markers."""
    body = b"".join(struct.pack("<fB", v, 0) for v in samples)
    count = str(len(body)).encode()
    return (b"MAGIC 1000\r\n#" + str(len(count)).encode() + count + body
            + b"CLOCK " + clock.encode() + b"\n")


def normal_user():
    """The command prefix that runs the tool as an unprivileged user (root ignores file
    permissions), or None with the reason when there is none to run as."""
    if os.geteuid() != 0:
        return [], None
    if not shutil.which("setpriv"):
        return None, "running as root and setpriv is missing: no way to drop to a normal user"
    try:
        import pwd
        user = pwd.getpwnam("nobody")
    except (ImportError, KeyError):
        return None, "running as root and there is no user 'nobody' to run as"
    return ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
            "--clear-groups"], None


class OutputSafetyTest(ToolCase):
    """A job never destroys what lies at OUT: empty input, write-protected files, descriptor
    names and signals."""

    def test_empty_standard_input_writes_nothing(self):
        good = self.path("good.m2000")
        self.ok("shape", "sine", "-n", "16", "-o", good)
        before = self.read("good.m2000")
        for args in (["convert", "-", good], ["info", "-"], ["calc", "add", "-", "-x", "1", "-o", good]):
            with self.subTest(args=args[0]):
                err = self.fails(2, *args, stdin=b"")
                self.assertIn("standard input is empty", err)
                self.assertEqual(self.read("good.m2000"), before)
        self.assertEqual(self.leftovers(), [])

    @unittest.skipIf(RUNNER_IS_WINDOWS, "file modes are POSIX permissions")
    def test_write_protected_file_is_refused_unless_forced(self):
        prefix, why = normal_user()
        if prefix is None:
            self.skipTest(why)
        os.chmod(self.dir, 0o777)
        src = self.write("in.txt", text_file([0.5, 0.25]))
        os.chmod(src, 0o644)
        jobs = [
            ("convert", ["convert", src, "@", "--to", "text"]),
            ("equation", ["equation", "-e", "range(0,2us)", "-e", "0.25", "-n", "2",
                          "--clock", "1M", "-o", "@", "--to", "text"]),
            ("shape", ["shape", "dc", "-n", "2", "-o", "@", "--to", "text"]),
            ("calc", ["calc", "add", src, "-x", "1", "-o", "@", "--to", "text"]),
            ("plot", ["plot", src, "-o", "@", "--format", "svg"]),
        ]
        for verb, args in jobs:
            with self.subTest(verb=verb):
                out = self.write(verb + ".out", b"keep me")
                os.chmod(out, 0o444)
                argv = [out if a == "@" else a for a in args]
                p = subprocess.run([*prefix, TOOL, *argv], capture_output=True, timeout=60)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertIn("Permission denied", p.stderr.decode())
                self.assertIn("--force", p.stderr.decode())
                self.assertEqual(self.read(verb + ".out"), b"keep me")
                if verb != "plot":  # plot has no --force
                    p = subprocess.run([*prefix, TOOL, *argv, "--force"], capture_output=True,
                                       timeout=60)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertTrue(self.read(verb + ".out").startswith(b"#CLOCK="))
                    self.assertEqual(os.stat(out).st_mode & 0o777, 0o444)
        self.assertEqual(self.leftovers(), [])

    @unittest.skipIf(RUNNER_IS_WINDOWS, "descriptor names are POSIX")
    def test_descriptor_names_write_through_their_descriptor(self):
        src = self.write("in.txt", text_file([0.5]))
        expected = text_file([0.5])
        os.symlink("/dev/stdout", self.path("link-to-stdout"))
        for name, fd in [("/dev/stdout", 1), ("/dev/fd/1", 1), ("/proc/self/fd/1", 1),
                         (self.path("link-to-stdout"), 1), ("/dev/stderr", 2), ("/dev/fd/%d", 5),
                         ("/proc/self/fd/%d", 5)]:
            for append in (True, False):
                with self.subTest(name=name, append=append):
                    log = self.write("log.txt", b"first line\n")
                    with open(log, "ab" if append else "r+b") as f:
                        if not append:
                            f.seek(0, os.SEEK_END)
                        streams = {1: subprocess.PIPE, 2: subprocess.PIPE}
                        streams[fd] = f
                        target = name % f.fileno() if "%d" in name else name
                        p = subprocess.run([TOOL, "convert", src, target, "--to", "text"],
                                           stdout=streams.get(1), stderr=streams.get(2),
                                           pass_fds=(f.fileno(),) if fd == 5 else (),
                                           timeout=60)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertEqual(self.read("log.txt"), b"first line\n" + expected)
                    self.assertFalse(os.path.islink(log))
        err = self.fails(2, "convert", src, "/dev/fd/9", "--to", "text")
        self.assertIn("Bad file descriptor", err)
        self.assertEqual(self.leftovers(), [])

    @unittest.skipIf(RUNNER_IS_WINDOWS, "POSIX signals")
    def test_every_ending_signal_removes_the_temporary_file(self):
        out = self.path("big.txt")
        job = [TOOL, "shape", "noise", "-n", "8M", "--seed", "1", "-o", out, "--to", "text"]
        for sig in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT, signal.SIGQUIT,
                    signal.SIGUSR1, signal.SIGALRM):
            with self.subTest(signal=sig.name):
                p = subprocess.Popen(job, stderr=subprocess.DEVNULL)
                # Wait until the save has begun writing its temporary file.
                for _ in range(3000):
                    temps = [os.path.join(self.dir, d, f) for d in self.leftovers()
                             for f in os.listdir(os.path.join(self.dir, d))]
                    if any(os.path.getsize(t) > 0 for t in temps if os.path.exists(t)):
                        break
                    if p.poll() is not None:
                        break
                    __import__("time").sleep(0.005)
                p.send_signal(sig)
                rc = p.wait(60)
                if rc == 0:
                    self.skipTest("the save ended before the signal came")
                self.assertEqual(rc, -sig)
                self.assertEqual(self.leftovers(), [])
                self.assertFalse(os.path.exists(out))

        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 16, 1 << 16))

        p = subprocess.run(job, capture_output=True, preexec_fn=small_files, timeout=60)
        self.assertEqual(p.returncode, -signal.SIGXFSZ)
        self.assertEqual(self.leftovers(), [])
        self.assertFalse(os.path.exists(out))

    def test_stale_temporary_folder_is_left_alone(self):
        stale = self.path(".wavetool-AbC123")
        os.mkdir(stale)
        with open(os.path.join(stale, "o.txt"), "wb") as f:
            f.write(b"#CLOCK=1e8\n#SIZE=1\n0.9\n")
        src = self.write("in.txt", text_file([0.5]))
        self.ok("convert", src, self.path("o.txt"), "--to", "text")
        self.assertEqual(read_text(self.path("o.txt"))[0], [0.5])
        self.assertEqual(self.leftovers(), [".wavetool-AbC123"])
        self.assertEqual(self.info(self.path("o.txt"))["points"], 1)


class FormatLossTest(ToolCase):
    """What a format drops is said every time, with the count of samples it affects."""

    def test_no_clip_notes_are_true_for_every_code_format(self):
        src = self.write("in.m1000", magic1000([20, -20, 14, float("inf"), float("nan"), 0.5]))
        for fmt in ("int", "magic2000", "magic2003", "legacy"):
            with self.subTest(format=fmt):
                out = self.path("o." + fmt)
                _, err = self.ok("convert", src, out, "--to", fmt, "--no-clip")
                self.assertIn("5 of 6 samples lie outside -1..+1; the %s format clips them and "
                              "makes NaN -1" % fmt, err)
                back = self.path("back.m1000")
                self.ok("convert", out, back, "--to", "magic1000",
                        *(["--in-bits", "14"] if fmt == "int" else []))
                j = self.info(back)
                got = struct.unpack("<" + "fx" * 6, self.read("back.m1000")[16:46])
                self.assertEqual([round(v, 2) for v in got], [1, -1, 1, 1, -1, 0.5])

    def test_text_keeps_nine_decimals(self):
        cases = [
            ([1e-10, 2e-10, 0.0], "2 of 3 samples change"),
            ([1e-4, 3.3e-9, -1e-4], "1 of 3 samples change"),  # 1e-4 keeps 6 digits
            ([0.5, 9e-11, -0.5], None),  # 9 decimals hold plenty of these: no word
        ]
        for samples, warning in cases:
            with self.subTest(samples=samples):
                src = self.write("in.m1000", magic1000(samples))
                _, err = self.ok("convert", src, self.path("o.txt"), "--to", "text")
                if warning:
                    self.assertIn("the text format keeps 9 decimals", err)
                    self.assertIn(warning, err)
                else:
                    self.assertEqual(err, "")
        src = self.write("huge.txt", text_file([0.5, 10]))
        # 1e300 takes 301 digits before the decimals.
        _, err = self.ok("calc", "mul", src, "-x", "1e299", "-o", self.path("o.txt"), "--to", "text")
        self.assertIn("2 of 2 samples are 1e240 or more", err)

    def test_magic1000_and_fg_say_what_they_drop(self):
        src = self.write("in.txt", text_file([0.5, 0.25, 2.0]))
        cases = [
            (["-x", "1e39"], "magic1000", "2 of 3 samples lie beyond +-3.4e38 and save as inf"),
            (["-x", "1e-50"], "magic1000", "3 of 3 samples are smaller than 1.4e-45"),
            (["-x", "0.5", "--clock", "1M"], "fg", "the fg format keeps no clock: 1 MHz is dropped"),
            (["-x", "0.5"], "fg", None),
        ]
        for args, fmt, warning in cases:
            with self.subTest(args=args):
                _, err = self.ok("calc", "mul", src, *args, "-o", self.path("o"), "--to", fmt)
                if warning:
                    self.assertIn(warning, err)
                else:
                    self.assertEqual(err, "")

    def test_codes_beyond_their_bits_warn_on_load(self):
        p = self.write("c16.txt", b"65534,0,0\n0,0,0\n32767,0,0\n")
        _, err = self.ok("info", "-s", p, "--in-bits", "14")
        self.assertIn("2 of 3 codes lie outside 0..16382 of 14-bit codes", err)
        self.assertIn("up to 7", err)
        _, err = self.ok("info", "-s", p, "--in-bits", "16")
        self.assertEqual(err, "")

    @unittest.skipIf(RUNNER_IS_WINDOWS, "the child's peak memory is read with wait4")
    def test_format_capacity_is_checked_before_the_job(self):
        # 300M points take 4.8 GB before a save could refuse them: the child's peak memory
        # shows that the refusal came before the job.
        for args in (["shape", "sine", "-n", "300M", "-o", self.path("x.m1000")],
                     ["equation", "-e", "range(0,1)", "-e", "0", "-n", "300M", "--clock", "1G",
                      "-o", self.path("x.m1000")]):
            with self.subTest(verb=args[0]):
                p = subprocess.Popen([TOOL, *args], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
                err = p.stderr.read().decode()
                p.stderr.close()
                _, status, usage = os.wait4(p.pid, 0)
                p.returncode = os.waitstatus_to_exitcode(status)
                self.assertEqual(p.returncode, 2, err)
                self.assertRegex(err, r"magic1000 holds at most 199999999 points, not 300000000")
                self.assertLess(usage.ru_maxrss, 512 * 1024)  # kilobytes
        self.assertEqual(os.listdir(self.dir), [])
def tone_samples(n, parts, dc=0.0):
    """Sum of cosines (amplitude, cycles over the record, phase) on a DC level."""
    return [dc + sum(a * math.cos(2 * math.pi * c * i / n + ph) for a, c, ph in parts)
            for i in range(n)]


class SpectrumTest(ToolCase):
    """spectrum and analyse: the figures of known signals, the pictures, the refusals."""

    def analyse(self, path, *extra):
        out, _ = self.ok("analyse", "--json", path, *extra)
        return json.loads(out)

    def tone_file(self, n=4096, name="tone.txt"):
        # 0.5 at 64 cycles, its 2nd harmonic at -40 dBc and its 3rd at -60 dBc, DC 0.01.
        parts = [(0.5, 64, 0.3), (0.005, 128, 1.0), (0.0005, 192, 2.0)]
        return self.write(name, text_file(tone_samples(n, parts, 0.01), clock=1e6))

    def test_tone_figures_in_json_and_text(self):
        p = self.tone_file()
        j = self.analyse(p)
        self.assertTrue(j["tone"])
        self.assertEqual((j["points"], j["window"]), (4096, "hann"))
        self.assertAlmostEqual(j["fundamentalHz"], 64 * 1e6 / 4096, places=3)
        self.assertAlmostEqual(j["fundamentalDbfs"], 20 * math.log10(0.5), places=4)
        by_order = {h["order"]: h for h in j["harmonics"]}
        self.assertEqual(sorted(by_order), list(range(2, 11)))
        self.assertAlmostEqual(by_order[2]["dbc"], -40, places=3)
        self.assertAlmostEqual(by_order[3]["dbc"], -60, places=3)
        thd = 10 * math.log10(1e-4 + 1e-6)
        self.assertAlmostEqual(j["thdDbc"], thd, places=3)
        self.assertAlmostEqual(j["sfdrDb"], 40, places=3)
        self.assertAlmostEqual(j["enob"], (j["sinadDb"] - 1.76) / 6.02, places=9)
        self.assertAlmostEqual(j["dc"], 0.01, places=8)
        out, _ = self.ok("analyse", p)
        self.assertIn("fundamental    15.625 kHz at -6.02 dBFS", out)
        self.assertIn("harmonic 2     31.25 kHz  -40.00 dBc", out)
        self.assertIn("ENOB", out)

    def test_window_range_and_named_fundamental(self):
        p = self.tone_file()
        for window in ("rect", "hann", "blackman-harris", "flattop"):
            j = self.analyse(p, "--window", window)
            self.assertEqual(j["window"], window)
            self.assertAlmostEqual(j["fundamentalDbfs"], 20 * math.log10(0.5), places=4)
        # The first half of the record by time: bins twice as wide, the same tone.
        j = self.analyse(p, "--start", "0", "--end", "2.047ms")
        self.assertEqual(j["points"], 2048)
        self.assertAlmostEqual(j["fundamentalHz"], 15625, places=3)
        # Naming the 2nd harmonic makes it the fundamental; the old one is the spur.
        j = self.analyse(p, "--fundamental", "31.25kHz")
        self.assertAlmostEqual(j["fundamentalHz"], 31250, places=3)
        self.assertAlmostEqual(j["sfdrDb"], -40, places=3)

    def test_two_tones_list_their_peaks(self):
        n = 4096
        p = self.write("two.txt", text_file(tone_samples(n, [(0.5, 200, 0), (0.4, 230, 1)]),
                                            clock=4096))
        j = self.analyse(p)
        self.assertFalse(j["tone"])
        self.assertEqual([round(x["hz"], 6) for x in j["peaks"]], [200, 230])
        self.assertAlmostEqual(j["peaks"][1]["dbfs"], 20 * math.log10(0.4), places=4)
        out, _ = self.ok("analyse", p, "--peaks", "1")
        self.assertIn("no single tone", out)
        self.assertIn("1. 200 Hz", out)
        self.assertNotIn("2. ", out)

    def test_same_figures_at_every_thread_count(self):
        # Long enough for the transform to be cut into chunks.
        p = self.write("long.txt", text_file(tone_samples(1 << 18, [(0.9, 1001, 0), (1e-3, 2002, 0)]),
                                             clock=1e6))
        one, _ = self.ok("-j", "1", "analyse", "--json", p, "--window", "blackman-harris")
        four, _ = self.ok("-j", "4", "analyse", "--json", p, "--window", "blackman-harris")
        self.assertEqual(one, four)

    def test_png_and_svg_pictures(self):
        p = self.tone_file()
        self.ok("spectrum", p, "-o", self.path("s.png"), "--width", "500", "--height", "200")
        width, height, rows = decode_png(self.read("s.png"))
        self.assertEqual((width, height), (500, 200))
        self.assertTrue(any(TRACE in r for r in rows))
        for axis in ("lin", "log"):
            self.ok("spectrum", p, "-o", self.path("s.svg"), "--axis", axis)
            root = ET.fromstring(self.read("s.svg"))
            ns = "{http://www.w3.org/2000/svg}"
            labels = [t.text for t in root.iter(ns + "text") if t.get("class") == "label"]
            # The tone and its harmonics in order (the text format's rounding leaves small
            # spurs at the higher ones).
            self.assertEqual(labels[:3], ["F", "2", "3"], axis)
            orders = [int(t) for t in labels[1:]]
            self.assertEqual(orders, sorted(set(orders)), axis)
            ticks = [t.text for t in root.iter(ns + "text") if t.get("text-anchor") == "middle"
                     and not t.get("class")]
            self.assertTrue(ticks and all(t.endswith("Hz") for t in ticks), ticks)
            self.assertEqual("".join(root.find(ns + "title").itertext()).split()[0], p)
            value = [t for t in root.iter(ns + "text") if t.get("class") == "value-label"]
            self.assertEqual(value[0].text, "dBFS")
        self.assertIn("1 kHz", ticks)  # the log axis has its decades

    def test_refusals(self):
        p = self.tone_file()
        cases = [
            (1, ["spectrum", p]),                                   # no -o
            (1, ["spectrum", p, "-o", self.path("s.jpg")]),         # no picture format
            (1, ["spectrum", p, "-o", self.path("s.png"), "--axis", "semilog"]),
            (1, ["analyse", p, "--window", "kaiser"]),
            (1, ["analyse", p, "--fundamental", "600kHz"]),         # above half the clock
            (1, ["analyse", p, "--start", "100", "--end", "100"]),
            (1, ["analyse", p, "--end", "5000"]),
            (2, ["analyse", p, "--fundamental", "200Hz"]),          # on the bins of DC
            (2, ["analyse", self.write("one.txt", text_file([0.5]))]),
        ]
        for status, args in cases:
            err = self.fails(status, *args)
            self.assertGreater(len(err), 20, args)
        self.assertEqual(self.leftovers(), [])
        self.assertFalse(os.path.exists(self.path("s.png")))


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--runner":
        RUNNER = [args[1]]
        args = args[2:]
    if len(args) < 2 or args[0] != "--tool":
        sys.exit("usage: wavetool_test.py [--runner PROGRAM] --tool PATH [unittest args]")
    TOOL = os.path.abspath(args[1])
    unittest.main(argv=[sys.argv[0]] + args[2:], verbosity=1)
