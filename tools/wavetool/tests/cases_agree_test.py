"""The table of tests/frontends/cases.json through both front ends: each case is run by `wavetool`
and by the Python package, and both must write the same bytes, or refuse it with the same
words (and the same library code), and give the same warnings.

Run: PYTHONPATH=python/src WAVEKIT_WAVIO_LIB=... python3 cases_agree_test.py --tool path/to/wavetool
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings

import wavekit
from wavekit import shapes

TOOL = None
CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests",
                     "frontends", "cases.json")

CALLS = {
    "load": wavekit.load,
    "save": wavekit.save,
    "calc": wavekit.calc,
    "equation": wavekit.equation,
    **{f"shapes.{name}": getattr(shapes, name) for name in shapes.__all__},
}


def tool_words(text):
    """The tool's message as Python words it: no program name, options as keywords."""
    text = re.sub(r"^wavetool: (warning: )?", "", text, flags=re.M)
    return re.sub(r"--([a-z]+(?:-[a-z]+)*)", lambda m: m.group(1).replace("-", "_"), text)


def tool_warnings(err):
    return [tool_words(line) for line in err.splitlines() if line.startswith("wavetool: warning: ")]


class CasesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(CASES, encoding="utf-8") as f:
            cls.table = json.load(f)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wavekit-cases-")
        for name, text in self.table["files"].items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(text.encode("utf-8"))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def tool_arg(self, arg, out):
        if arg == "@out":
            return out
        return self.path(arg[1:]) if arg.startswith("@") else arg

    def python_arg(self, arg, out):
        if not isinstance(arg, str):
            return arg
        if arg == "@out":
            return out
        if arg.startswith("wave:@"):
            return wavekit.load(self.path(arg[len("wave:@"):]))
        return self.path(arg[1:]) if arg.startswith("@") else arg

    def run_tool(self, case):
        out = self.path("tool.txt")
        args = [self.tool_arg(a, out) for a in case["tool"]]
        p = subprocess.run([TOOL, *args], capture_output=True, timeout=60)
        return p.returncode, p.stderr.decode("utf-8", "replace"), out

    def run_python(self, case):
        out = self.path("python.txt")
        name, args, kwargs = case["python"]
        args = [self.python_arg(a, out) for a in args]
        kwargs = {k: self.python_arg(v, out) for k, v in kwargs.items()}
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            try:
                result = CALLS[name](*args, **kwargs)
                error = None
            except Exception as exc:  # the case says which
                result, error = None, exc
            if error is None and name != "save":
                wavekit.save(out, result, case["output"])
        return error, [str(w.message) for w in caught], out

    def test_both_front_ends_agree_case_by_case(self):
        for case in self.table["cases"]:
            with self.subTest(case["name"]):
                status, err, tool_out = self.run_tool(case)
                error, python_warnings, python_out = self.run_python(case)
                refused = case.get("refused")
                if refused:
                    self.assertEqual(status, refused["status"], err)
                    self.assertIsNotNone(error, "Python accepted it")
                    self.assertEqual(type(error).__name__, refused["error"], str(error))
                    for words in refused["words"]:
                        self.assertIn(words, tool_words(err))
                        self.assertIn(words, str(error))
                    if "code" in refused:
                        # The library's code: the tool's exit line names it unless a check of
                        # the rules library refused the file before the library was called.
                        if refused.get("code_shown", True):
                            self.assertIn(f"(code {refused['code']})", err)
                        self.assertEqual(error.code, refused["code"])
                    self.assertFalse(os.path.exists(tool_out))
                    self.assertFalse(os.path.exists(python_out))
                else:
                    self.assertEqual(status, 0, err)
                    self.assertIsNone(error, str(error))
                    with open(tool_out, "rb") as a, open(python_out, "rb") as b:
                        self.assertEqual(a.read(), b.read())
                    os.unlink(tool_out)
                    os.unlink(python_out)
                tool_said = tool_warnings(err)
                self.assertEqual(len(tool_said), len(python_warnings),
                                 f"tool: {tool_said}\npython: {python_warnings}")
                for words in case.get("warns", []):
                    self.assertTrue(any(words in w for w in tool_said), (words, tool_said))
                    self.assertTrue(any(words in w for w in python_warnings),
                                    (words, python_warnings))


if __name__ == "__main__":
    if "--tool" in sys.argv:
        i = sys.argv.index("--tool")
        TOOL = sys.argv[i + 1]
        del sys.argv[i:i + 2]
    unittest.main()
