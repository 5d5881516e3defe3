"""End-to-end tests of the wavetool binary: every verb on small inputs, the error paths, and the
full road from an equation to a function-generator file and back.

Run one group:  python3 wavetool_test.py --tool path/to/wavetool InfoTest
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib

TOOL = None
RUNNER = []  # e.g. wine for a Windows build of the tool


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

    def fails(self, status, *args, stdin=None):
        rc, out, err = run(*args, stdin=stdin)
        self.assertEqual(rc, status, "wavetool %s\nstdout: %s\nstderr: %s" % (args, out, err))
        self.assertTrue(err.startswith("wavetool: "), err)
        self.assertEqual(err.count("\n"), 1, "one line on standard error: %r" % err)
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
        out, _ = self.ok("info", "-s", a, b)
        self.assertEqual(out, "3\n3\n")
        out, _ = self.ok("info", "-r", b)
        self.assertEqual(out, "2500000\n")
        out, _ = self.ok("info", "-t", a, b)
        self.assertEqual(out, "text\nmagic1000\n")
        out, _ = self.ok("info", "-s", "-r", "-t", "-D", b)
        self.assertEqual(out, "3 2500000 magic1000 1.2e-06\n")

    def test_bad_file_among_good_ones(self):
        a = self.write("a.txt", text_file([0.1]))
        rc, out, err = run("info", "-s", a, self.path("missing.wfm"), a)
        self.assertEqual(rc, 2)
        self.assertEqual(out, "1\n1\n")
        self.assertIn("missing.wfm: cannot open", err)
        self.assertIn("(code 2)", err)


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
                self.assertEqual(self.info(out)["format"], name if name != "int" else "text")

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
            (["-e", "range(0,1us)", "-e", "sin(w)+nosuch"], "equation: line 2 'sin(w)+nosuch': unknown name (code 9928)"),
            (["-e", "sin(w)"], "no range statement"),
            (["-e", "range(0,1ms)", "-e", "1"], "(code 10004)"),
            (["-e", "range(0,1us)", "-e", "60"], "line 2 '60': a sample value is 50 or more (code 2002)"),
        ]
        for extra, expected in cases:
            with self.subTest(extra=extra):
                err = self.fails(2, "equation", "-n", "10", "--clock", "1M", *extra, "-o", out, "--to", "text")
                self.assertIn(expected, err)
                self.assertFalse(os.path.exists(out))
                self.assertEqual(self.leftovers(), [])

    def test_file_error_names_the_file(self):
        eq = self.write("bad.eq", "range(0,1us)\n\n(1+2\n")
        err = self.fails(2, "equation", "-n", "10", "--clock", "1M", "-f", eq, "-o", self.path("o.txt"), "--to", "text")
        self.assertIn("bad.eq: line 3 '(1+2': ", err)
        self.assertIn("(code 9924)", err)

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
        samples, err = self.calc("div", a, "--scalar", "0")
        self.assertEqual(samples, [1, 2, 3, 4])
        self.assertIn("division by zero: the scalar is 0", err)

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
            (["convert", junk, self.path("o.txt")], 1, "--to FORMAT is required", ""),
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
                   "-o", keep, "--to", "text")
        self.assertEqual(self.read("keep.txt"), b"precious")
        self.assertEqual(self.leftovers(), [])

    def test_overwrites_on_success(self):
        src = self.write("in.txt", text_file([0.5, 0.25]))
        out = self.write("o.m3", b"old")
        # magic2003 refuses to write over a file; the tool writes a new name and renames.
        self.ok("convert", src, out, "--to", "magic2003")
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


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--runner":
        RUNNER = [args[1]]
        args = args[2:]
    if len(args) < 2 or args[0] != "--tool":
        sys.exit("usage: wavetool_test.py [--runner PROGRAM] --tool PATH [unittest args]")
    TOOL = os.path.abspath(args[1])
    unittest.main(argv=[sys.argv[0]] + args[2:], verbosity=1)
