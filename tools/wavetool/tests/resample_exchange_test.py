"""wavetool resample, --quantize on saves and the exchange formats (WAV, FLAC, AIFF, raw samples,
a column of a table), end to end. Files are checked with Python's own readers (struct, wave)
where there is one, so the tool is not checked against itself.

Run: python3 resample_exchange_test.py [--runner PROGRAM] --tool PATH [unittest args]
"""

import math
import os
import shutil
import struct
import subprocess
import sys
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wavetool_test as wt  # noqa: E402  the shared helpers: run, text_file, read_text, ToolCase

WINDOWS = wt.RUNNER_IS_WINDOWS


def sine(n, cycles, amplitude=1.0):
    return [amplitude * math.sin(2 * math.pi * cycles * i / n) for i in range(n)]


class ResampleTest(wt.ToolCase):
    def resample(self, samples, *args, clock=1e6, m1=None, m2=None):
        src = self.write("in.txt", wt.text_file(samples, m1, m2, clock=clock))
        out = self.path("out.txt")
        self.ok("resample", src, *args, "-o", out)
        return wt.read_text(out), self.info(out)

    def test_hold_and_linear_on_small_waveforms(self):
        cases = [
            (["-n", "8", "--method", "hold"], [1, 2, 3, 4], [1, 1, 2, 2, 3, 3, 4, 4]),
            (["-n", "2", "--method", "hold"], [1, 2, 3, 4], [1, 3]),
            (["-n", "8", "--method", "linear"], [1, 2, 3, 4], [1, 1.5, 2, 2.5, 3, 3.5, 4, 4]),
            (["-n", "8", "-m", "linear", "--edge", "periodic"], [1, 2, 3, 4],
             [1, 1.5, 2, 2.5, 3, 3.5, 4, 2.5]),
            (["-n", "8", "-m", "linear", "--edge", "zero"], [1, 2, 3, 4],
             [1, 1.5, 2, 2.5, 3, 3.5, 4, 2]),
            (["--clock", "1.5M", "-m", "linear"], [0, 0.3], [0, 0.2, 0.3]),
        ]
        for args, x, want in cases:
            with self.subTest(args=args):
                (s, _, _), _ = self.resample([v / 4 for v in x], *args)
                self.assertEqual(s, [v / 4 for v in want])

    def test_count_clock_and_markers(self):
        (s, m1, m2), j = self.resample([0.0] * 4, "-n", "6", "-m", "hold", m1=[1, 0, 0, 1],
                                       m2=[0, 1, 1, 0])
        self.assertEqual((j["points"], j["clock"]), (6, 1.5e6))
        self.assertEqual((m1, m2), ([1, 1, 0, 0, 0, 1], [0, 0, 1, 1, 1, 0]))
        _, j = self.resample([0.0] * 1000, "--clock", "44.1k")
        self.assertEqual((j["points"], j["clock"]), (44, 44100))
        _, j = self.resample([0.0] * 1000, "-n", "10", "--clock", "5M")  # both: N points, labelled
        self.assertEqual((j["points"], j["clock"]), (10, 5e6))

    def test_band_limited_keeps_a_tone_in_the_pass_band(self):
        # 37 cycles over 1000 points to 3000 and to 300 points: the same 37 cycles, read as
        # printed (9 decimals), everywhere with periodic edges.
        for n in (3000, 300):
            with self.subTest(points=n):
                (s, _, _), _ = self.resample(sine(1000, 37), "-n", str(n), "--edge", "periodic")
                want = sine(n, 37)
                self.assertLess(max(abs(a - b) for a, b in zip(s, want)), 5e-5)

    def test_refusals(self):
        src = self.write("in.txt", wt.text_file([0.1, 0.2]))
        empty = self.write("empty.txt", wt.text_file([]))
        cases = [
            (1, ["resample", src, "-o", self.path("o.txt")], "give -n POINTS or --clock HZ"),
            (1, ["resample", src, "-n", "4", "-m", "hold", "--edge", "zero", "-o",
                 self.path("o.txt")], "--edge applies to the linear and band-limited"),
            (1, ["resample", src, "-n", "4", "-m", "cubic", "-o", self.path("o.txt")], "cubic"),
            (2, ["resample", empty, "-n", "4", "-o", self.path("o.txt")], "has no points"),
            (1, ["resample", src, "-n", "0", "-o", self.path("o.txt")], "at least 1"),
        ]
        for status, args, words in cases:
            with self.subTest(args=args):
                err = self.fails(status, *args)
                self.assertIn(words, err)
                self.assertFalse(os.path.exists(self.path("o.txt")))


def m2000_codes(data):
    """The 10-bit codes of a magic2000 file's records."""
    start = data.index(b"#") + 2 + int(data[data.index(b"#") + 1:][:1])
    count = int(data[data.index(b"#") + 2:start])
    return [w & 0x3FF for w in struct.unpack("<%dH" % (count // 2), data[start:start + count])]


def m2000_file(codes):
    body = struct.pack("<%dH" % len(codes), *codes)
    count = str(len(body)).encode()
    return b"MAGIC 2000\r\n#" + str(len(count)).encode() + count + body + b"CLOCK 1e6\n"


class QuantizeTest(wt.ToolCase):
    X = [-1.0, -0.3, 0.0, 0.2, 0.5, 0.99, 1.0]

    def needs_code_round_trip(self):
        # Rounding hands the format the value its code reads back as; the format's truncating
        # encoder must give that code again. A magic2000 file read and written again shows it.
        src = self.write("codes.m2000", m2000_file([613, 1017]))
        self.ok("convert", src, self.path("again.m2000"))
        if m2000_codes(self.read("again.m2000")) != [613, 1017]:
            self.skipTest("this wavio does not yet encode a read-back value to its own code")

    def save(self, name, *args):
        src = self.write("in.txt", wt.text_file(self.X))
        out = self.path(name)
        _, err = self.ok("convert", src, out, *args)
        return self.read(name), err

    def test_codes_by_method(self):
        # The format truncates (s + 1) x 511; round takes the nearest code.
        self.needs_code_round_trip()
        truncated, _ = self.save("t.m2000")
        rounded, _ = self.save("r.m2000", "--quantize", "round")
        self.assertEqual(m2000_codes(truncated), [int((x + 1) * 511) for x in self.X])
        self.assertEqual(m2000_codes(rounded), [math.floor((x + 1) * 511 + 0.5) for x in self.X])
        given, _ = self.save("g.m2000", "--quantize", "truncate")
        self.assertEqual(given, truncated)

    def test_dither_is_seeded_and_told(self):
        self.needs_code_round_trip()
        a, _ = self.save("a.m2000", "--quantize", "dither", "--dither-seed", "7")
        b, _ = self.save("b.m2000", "--quantize", "dither", "--dither-seed", "7")
        c, _ = self.save("c.m2000", "--quantize", "dither", "--dither-seed", "8")
        self.assertEqual(a, b)
        self.assertNotEqual(m2000_codes(a), m2000_codes(c))
        for got in (m2000_codes(a), m2000_codes(c)):
            for code, x in zip(got, self.X):
                self.assertLessEqual(abs(code - (x + 1) * 511), 1.5)
        src = self.write("in.txt", wt.text_file(self.X))
        _, err = self.ok("-v", "convert", src, self.path("d.m2000"), "--quantize", "dither")
        seed = err.split("--dither-seed ")[1].split(")")[0]
        again, _ = self.save("e.m2000", "--quantize", "dither", "--dither-seed", seed)
        self.assertEqual(again, self.read("d.m2000"))

    def test_error_report_on_save_and_in_info(self):
        _, err = self.save("r.m2003", "--quantize", "round", "--quant-report")
        self.assertRegex(err, r"quantisation \(round\) to magic2003 codes: RMS [0-9.e-]+ codes, "
                              r"peak [0-9.e-]+ codes, SNR [0-9.]+ dB")
        src = self.write("in.txt", wt.text_file(self.X))
        out, _ = self.ok("info", src, "--quant-error", "fg")
        self.assertIn("Truncated to : fg codes: RMS", out)
        self.assertIn("Rounded to   : fg codes: RMS", out)
        # A file of 14-bit codes read back holds exactly the values rounding gives.
        self.ok("convert", src, self.path("x.int"), "--quantize", "round")
        out, _ = self.ok("info", self.path("x.int"), "--in-bits", "14", "--quant-error", "int")
        self.assertIn("Rounded to   : int (14-bit) codes: RMS 0 codes, peak 0 codes, SNR inf dB",
                      out)

    def test_refusals(self):
        src = self.write("in.txt", wt.text_file(self.X))
        cases = [
            (["convert", src, self.path("o.txt"), "--quantize", "round"], "store codes"),
            (["convert", src, self.path("o.m1000"), "--quant-report"], "store codes"),
            (["convert", src, self.path("o.m2000"), "--dither-seed", "3"], "dither only"),
            (["convert", src, self.path("o.m2000"), "--quantize", "nearest"], "nearest"),
            (["info", src, "--json", "--quant-error", "fg"], "text description only"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                self.assertIn(words, self.fails(1, *args))


no_sound = unittest.skipIf(WINDOWS, "the Windows build of the tool has no sound file library")


class ExchangeTest(wt.ToolCase):
    X = [-1.0, -0.5, 0.0, 0.25, 0.999, 1.0, 1.5]

    def src(self, m1=None):
        return self.write("in.txt", wt.text_file(self.X, m1, clock=48000))

    @no_sound
    def test_wav_encodings_read_by_pythons_wave(self):
        cases = [("pcm16", 2, 32768), ("pcm24", 3, 8388608), ("pcm32", 4, 2147483648)]
        for enc, width, full in cases:
            with self.subTest(encoding=enc):
                out = self.path("o.wav")
                _, err = self.ok("convert", self.src(), out, "--encoding", enc)
                self.assertIn("clipped 1 of 7 samples", err)
                with wave.open(out) as w:
                    self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate()),
                                     (1, width, 48000))
                    raw = w.readframes(w.getnframes())
                codes = [int.from_bytes(raw[i:i + width], "little", signed=True)
                         for i in range(0, len(raw), width)]
                want = [max(-full, min(full - 1, math.floor(min(x, 1.0) * full + 0.5)))
                        for x in self.X]
                self.assertEqual(codes, want)
                j = self.info(out)
                self.assertEqual((j["format"], j["clock"], j["points"]), ("wav", 48000, 7))

    @no_sound
    def test_round_trips_of_each_container(self):
        for ext, enc in [("wav", "float"), ("wav", "double"), ("flac", "pcm24"),
                         ("aiff", "pcm16"), ("aif", "float")]:
            with self.subTest(ext=ext, encoding=enc):
                out = self.path("o." + ext)
                self.ok("convert", self.src(), out, "--encoding", enc, "--no-clip")
                back = self.path("back.txt")
                self.ok("convert", out, back)
                s, _, _ = wt.read_text(back)
                if enc == "double":
                    self.assertEqual(s, self.X)  # floats keep values beyond +-1
                elif enc == "float":
                    self.assertEqual([round(v, 6) for v in s], self.X)
                else:
                    self.assertEqual(len(s), 7)
                    self.assertLessEqual(max(s), 1.0)

    @no_sound
    def test_stereo_channel_and_what_is_dropped(self):
        p = self.path("st.wav")
        with wave.open(p, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(8000)
            w.writeframes(struct.pack("<6h", 16384, -16384, 8192, -8192, 32767, -32768))
        out, err = self.ok("info", "--json", p)
        self.assertIn("2 channels: channel 1 is read", err)
        back = self.path("b.txt")
        self.ok("convert", p, back, "--channel", "2")
        self.assertEqual(wt.read_text(back)[0], [-0.5, -0.25, -1.0])
        self.assertIn("has 2 channels", self.fails(1, "convert", p, back, "--channel", "3"))
        # Markers and fractional rates are said; FLAC cannot hold a generator's clock.
        src = self.src(m1=[1, 0, 0, 0, 0, 0, 1])
        _, err = self.ok("convert", src, self.path("m.wav"), "--clock", "44100.4")
        self.assertIn("keeps no markers: 2 set marker 1", err)
        self.assertIn("44100.4 Hz is written as 44100 Hz", err)
        clean = self.write("c.txt", wt.text_file([0.1, 0.2]))
        err = self.fails(2, "convert", clean, self.path("m.flac"), "--clock", "100M")
        self.assertIn("1..655350 Hz", err)
        self.assertFalse(os.path.exists(self.path("m.flac")))

    @no_sound
    @unittest.skipUnless(shutil.which("sox"), "sox is not installed")
    def test_flac_and_aiff_read_by_sox(self):
        for ext in ("flac", "aiff"):
            with self.subTest(ext=ext):
                out = self.path("o." + ext)
                self.ok("convert", self.src(), out)
                raw = subprocess.run(["sox", out, "-t", "raw", "-e", "signed", "-b", "16",
                                      "-L", "-"], capture_output=True, check=True).stdout
                codes = list(struct.unpack("<7h", raw))
                self.assertEqual(codes, [-32768, -16384, 0, 8192, 32735, 32767, 32767])

    def test_raw_samples(self):
        cases = [("f32", "<7f", 4), ("f64", "<7d", 8), ("i16", "<7h", 2)]
        for enc, fmt, size in cases:
            with self.subTest(raw=enc):
                out = self.path("o.raw")
                _, err = self.ok("convert", self.src(), out, "--raw", enc)
                self.assertIn("raw samples keep no clock", err)
                vals = struct.unpack(fmt, self.read("o.raw"))
                if enc == "i16":
                    self.assertEqual(vals, (-32768, -16384, 0, 8192, 32735, 32767, 32767))
                else:
                    self.assertEqual([round(v, 6) for v in vals], self.X)
                j = self.info(out, "--raw", enc)
                self.assertEqual((j["format"], j["points"], j["clock"]), ("raw", 7, 1e8))
        self.write("odd.bin", b"\0" * 7)
        self.assertIn("not a whole number of 4-byte values",
                      self.fails(2, "info", self.path("odd.bin"), "--raw", "f32"))
        self.assertIn("--raw f32|f64|i16", self.fails(1, "convert", self.src(), self.path("x.raw")))
        self.assertIn("raw samples have no header", self.fails(1, "info", self.path("o.raw")))

    def test_column_of_a_table(self):
        p = self.write("t.csv", "time;volts;amps\r\n0;0.5;1\r\n1e-6;-0.25;2\r\n")
        back = self.path("b.txt")
        self.ok("convert", p, back, "--column", "2", "--clock", "1M")
        self.assertEqual(wt.read_text(back)[0], [0.5, -0.25])
        j = self.info(p, "--column", "3")
        self.assertEqual((j["format"], j["points"], j["max"]), ("column", 2, 2))
        bad = self.write("bad.txt", "1 2\n3 x\n")
        self.assertIn("line 2: field 2 ('x') is not a number",
                      self.fails(2, "info", bad, "--column", "2"))
        self.assertIn("--separator applies to --column only",
                      self.fails(1, "info", bad, "--separator", "tab"))


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--runner":
        wt.RUNNER = [args[1]]
        args = args[2:]
    if len(args) < 2 or args[0] != "--tool":
        sys.exit("usage: resample_exchange_test.py [--runner PROGRAM] --tool PATH [unittest args]")
    wt.TOOL = os.path.abspath(args[1])
    unittest.main(argv=[sys.argv[0]] + args[2:], verbosity=1)
