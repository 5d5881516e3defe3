"""The two front ends save alike: the same waveform written by `wavetool convert` and by
wavekit.save gives the same bytes, the same warnings in the same order, and the same refusals
(an exit code there, an exception here) of the names a result cannot go to.

Run: PYTHONPATH=python/src WAVEKIT_LIB_DIR=... python3 saves_agree_test.py --tool path/to/wavetool
"""

import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
import warnings

import numpy as np

import wavekit

TOOL = None
NAN, INF = float("nan"), float("inf")

# The extension wavetool gives each format (any would do with --to; these read back alike).
EXTENSIONS = {"text": "txt", "int": "int", "magic1000": "m1000", "magic2000": "m2000",
              "magic2003": "m2003", "fg": "fg", "legacy": "wfm"}


def tool(*args, prefix=()):
    p = subprocess.run([*prefix, TOOL, *map(str, args)], capture_output=True, text=True,
                       timeout=60)
    return p.returncode, p.stdout, p.stderr


def tool_words(err):
    """The tool's messages as Python words them: no program name, options as keywords."""
    return re.sub(r"^wavetool: (warning: )?", "", err.strip(), flags=re.M).splitlines()


def python_save(*args, **kw):
    """wavekit.save's warnings (as text, in order) and the exception it raised, or None."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            wavekit.save(*args, **kw)
            raised = None
        except Exception as exc:  # noqa: BLE001 - the exception is what is compared
            raised = exc
    return [str(w.message) for w in caught], raised


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wavekit-saves-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def source(self, samples, marker1, marker2, clock):
        """A file both front ends read as the same waveform: raw doubles when there are no
        markers (they keep every value), else magic1000 (its floats hold these samples)."""
        if marker1 is None:
            path = self.path("src.raw")
            np.asarray(samples, dtype="<f8").tofile(path)
            return ["--raw", "f64", "--clock", repr(clock)], wavekit.load_raw(
                path, "f64", clock=clock), path
        path = self.path("src.m1000")
        wavekit.save(path, wavekit.Waveform(samples, marker1, marker2, clock), "magic1000")
        return [], wavekit.load(path), path


class SaveTableTest(Case):
    # (samples, marker1, marker2, clock, format, clip)
    CASES = [
        ([0.5, -0.25, 1.0], None, None, 1e8, "magic2000", True),
        ([0.5, 2.0, -INF, NAN], None, None, 1e8, "int", True),
        ([0.5, 2.0, -INF, NAN], None, None, 1e8, "magic2003", True),
        ([0.5, 2.0, -3.0, NAN], None, None, 1e8, "magic2000", False),
        ([0.5, 20.0, -14.0, NAN], None, None, 1e8, "legacy", True),
        ([0.5, 20.0, -14.0, NAN], None, None, 1e8, "legacy", False),
        ([0.5, 2.0, NAN], None, None, 2.5e6, "fg", True),
        ([0.5, 2.0], None, None, 1e8, "fg", False),
        ([5.0, INF, NAN], None, None, 1e8, "text", True),
        ([INF, 0.5], None, None, 1e8, "text", False),
        ([1e-10, 2e-10, 0.0], None, None, 1e8, "text", True),
        ([1e-10, INF], None, None, 1e8, "text", True),
        ([0.5, 1e299], None, None, 1e8, "text", True),
        ([0.5, 1e39, -1e39, 1e-60], None, None, 1e8, "magic1000", True),
        ([0.25, 0.5, 0.75], [1, 0, 1], [0, 1, 1], 2.5e6, "fg", True),
        ([0.25, 0.5, 0.75], [1, 0, 1], [0, 1, 1], 1e6, "magic2003", True),
        ([0.25, 0.5, 0.75], [1, 0, 1], [0, 1, 1], 1e6, "magic2000", True),
        ([0.25, 0.5, 0.75], [1, 0, 1], [0, 1, 1], 1e6, "text", True),
    ]

    def test_the_same_waveform_saves_to_the_same_bytes_with_the_same_words(self):
        for n, (samples, m1, m2, clock, fmt, clip) in enumerate(self.CASES):
            with self.subTest(fmt=fmt, samples=samples, markers=m1 is not None, clip=clip):
                read_args, wave, src = self.source(samples, m1, m2, clock)
                ext = EXTENSIONS[fmt]
                by_tool, by_python = self.path(f"t{n}.{ext}"), self.path(f"p{n}.{ext}")
                rc, _, err = tool("convert", *read_args, src, "-o", by_tool, "--to", fmt,
                                  *([] if clip else ["--no-clip"]))
                self.assertEqual(rc, 0, err)
                said, raised = python_save(by_python, wave, fmt, clip=clip)
                self.assertIsNone(raised)
                self.assertEqual(tool_words(err), [s.replace(by_python, by_tool) for s in said])
                self.assertEqual(read(by_tool), read(by_python))


class ExchangeTableTest(Case):
    # (samples, markers, clock, OUT, tool options, the Python call)
    CASES = [
        ([0.5, 2.0, NAN], False, 48000.0, "a.wav", ["--encoding", "pcm16"],
         lambda p, w: wavekit.save_sound(p, w, encoding="pcm16")),
        ([0.5, 2.0, NAN], True, 44100.4, "a.aiff", ["--encoding", "pcm24", "--no-clip"],
         lambda p, w: wavekit.save_sound(p, w, encoding="pcm24", clip=False)),
        ([0.5, 2.0, 0.25], True, 1e8, "a.flac", [], lambda p, w: wavekit.save_sound(p, w)),
        ([-INF, 0.5, 0.25], True, 2.5e6, "a.raw", ["--raw", "i16"],
         lambda p, w: wavekit.save_raw(p, w, "i16")),
        ([-INF, 0.5, 0.25], False, 1e8, "a.raw", ["--raw", "f64"],
         lambda p, w: wavekit.save_raw(p, w, "f64")),
    ]

    def test_exchange_formats_save_alike(self):
        for n, (samples, marked, clock, name, args, save) in enumerate(self.CASES):
            with self.subTest(out=name, args=args):
                if not name.endswith(".raw") and not wavekit.sound_available():
                    self.skipTest("no sound file library in this build")
                m = [1, 0, 1] if marked else None
                read_args, wave, src = self.source(samples, m, m, clock)
                by_tool, by_python = self.path(f"t{n}{name}"), self.path(f"p{n}{name}")
                rc, _, err = tool("convert", *read_args, src, "-o", by_tool, *args)
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    try:
                        save(by_python, wave)
                        raised = None
                    except ValueError as exc:
                        raised = exc
                said = [str(w.message) for w in caught]
                if raised:
                    said.append(str(raised))
                self.assertEqual(rc != 0, raised is not None, err)
                # The tool's refusal names the option that changes the clock.
                words = [w.replace(" (give another --clock)", "") for w in tool_words(err)]
                self.assertEqual(words, [s.replace(by_python, by_tool) for s in said])
                if not raised:
                    self.assertEqual(read(by_tool), read(by_python))
                else:
                    self.assertFalse(os.path.exists(by_tool) or os.path.exists(by_python))


class RefusalTest(Case):
    def test_names_a_result_cannot_go_to_are_refused_alike(self):
        src = self.path("src.m1000")
        wavekit.save(src, wavekit.Waveform([0.5, -0.5]), "magic1000")
        wave = wavekit.load(src)
        os.mkdir(self.path("folder"))
        existing = self.path("old.m2003")
        wavekit.save(existing, wavekit.Waveform([0.25]), "magic2003")
        kept = read(existing)
        # (OUT, format, tool exit code, Python exception, words both say)
        cases = [
            (self.path("new") + "/", "text", 1, IsADirectoryError, "names a folder, not a file"),
            (self.path("folder"), "text", 2, IsADirectoryError, "Is a directory"),
            (existing, "magic2003", 2, wavekit.WavioError, "only ever created, not overwritten"),
        ]
        for out, fmt, code, error, words in cases:
            with self.subTest(out=out):
                rc, _, err = tool("convert", src, "-o", out, "--to", fmt)
                self.assertEqual(rc, code, err)
                self.assertIn(words, err)
                said, raised = python_save(out, wave, fmt)
                self.assertIsInstance(raised, error)
                self.assertIn(words, str(raised))
                self.assertEqual(said, [])
        # Nothing was made of the folder's name, and the old file is as it was.
        self.assertEqual(sorted(os.listdir(self.dir)), ["folder", "old.m2003", "src.m1000"])
        self.assertEqual(read(existing), kept)
        # Forced, both replace it with the same bytes.
        rc, _, err = tool("convert", src, "-o", existing, "--to", "magic2003", "--force")
        self.assertEqual(rc, 0, err)
        by_tool = read(existing)
        said, raised = python_save(existing, wave, "magic2003", overwrite=True)
        self.assertIsNone(raised)
        self.assertEqual(read(existing), by_tool)
        self.assertNotEqual(by_tool, kept)

    def test_a_write_protected_file_is_refused_alike_unless_forced(self):
        # Root writes any file: both front ends run as an unprivileged user.
        prefix = []
        if os.geteuid() == 0:
            if not shutil.which("setpriv"):
                self.skipTest("running as root and setpriv is missing: no normal user to run as")
            try:
                user = pwd.getpwnam("nobody")
            except KeyError:
                self.skipTest("running as root and there is no user 'nobody' to run as")
            prefix = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                      "--clear-groups"]
        os.chmod(self.dir, 0o777)
        src = self.path("src.m1000")
        wavekit.save(src, wavekit.Waveform([0.5, -0.5]), "magic1000")
        os.chmod(src, 0o644)
        script = textwrap.dedent("""
            import sys, wavekit
            src, out, overwrite = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
            try:
                wavekit.save(out, wavekit.load(src), "text", overwrite=overwrite)
                print("saved")
            except PermissionError as exc:
                print("refused:", exc)
        """)
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        results = {}
        for side in ("tool", "python"):
            out = self.path(side + ".txt")
            with open(out, "w") as f:
                f.write("old\n")
            os.chmod(out, 0o444)
            for force in (False, True):
                if side == "tool":
                    rc, _, err = tool("convert", src, "-o", out, "--to", "text",
                                      *(["--force"] if force else []), prefix=prefix)
                    said = "saved" if rc == 0 else err
                else:
                    p = subprocess.run([*prefix, sys.executable, "-c", script, src, out,
                                        "1" if force else "0"], capture_output=True, text=True,
                                       env=env, timeout=60)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    said = p.stdout
                results[side, force] = said, read(out), oct(os.stat(out).st_mode & 0o777)
        for side in ("tool", "python"):
            refusal, content, mode = results[side, False]
            self.assertIn("write-protected", refusal)
            self.assertEqual(content, b"old\n")
            self.assertIn("saved", results[side, True][0])
            # The replaced file keeps the old one's permissions.
            self.assertEqual(results[side, True][2], mode)
        self.assertEqual(results["tool", True][1], results["python", True][1])


if __name__ == "__main__":
    args = sys.argv[1:]
    if "--tool" in args:
        i = args.index("--tool")
        TOOL = args[i + 1]
        del args[i:i + 2]
    if not TOOL:
        sys.exit("usage: saves_agree_test.py --tool PATH [unittest args]")
    unittest.main(argv=[sys.argv[0], *args], verbosity=1)
