#!/usr/bin/env python3
"""Runs the examples of the reference pages so that they cannot drift from the code.

Two kinds of fenced block are examples:

```pycon      a Python session: '>>> ' lines run in one namespace per page (doctest rules,
              '...' in an expected output matches anything);
```console    a shell session: each '$ ' line runs in bash, in a scratch folder shared by the
              page, with the tool's folder first on PATH; the lines up to the next '$ ' are
              what it prints on standard output and standard error, merged in the order written
              ('...' as above).

Any other block is left alone. Usage:

    check_examples.py --tool build/release/tools/wavetool/wavetool [--no-python] docs/*.md
"""

import argparse
import doctest
import os
import re
import shutil
import subprocess
import sys
import tempfile
import warnings

FENCE = re.compile(r"^```(\w*)\s*$")
CHECKER = doctest.OutputChecker()
FLAGS = doctest.ELLIPSIS


def blocks(path):
    """(language, first line number, text) of every fenced block of a markdown file."""
    out = []
    lang, start, body = None, 0, []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            m = FENCE.match(line)
            if lang is None and m:
                lang, start, body = m.group(1), number + 1, []
            elif lang is not None and line.rstrip() == "```":
                out.append((lang, start, "".join(body)))
                lang = None
            elif lang is not None:
                body.append(line)
    if lang is not None:
        raise SystemExit(f"{path}:{start}: fenced block not closed")
    return out


def console_steps(text):
    """(command, expected output) pairs of a shell session."""
    steps = []
    for line in text.splitlines(keepends=True):
        if line.startswith("$ "):
            steps.append([line[2:].rstrip("\n"), ""])
        elif steps:
            steps[-1][1] += line
        elif line.strip():
            raise ValueError(f"output before the first command: {line!r}")
    return steps


def run_console(page, start, text, cwd, env):
    failures = 0
    for command, want in console_steps(text):
        # One stream, in the order it was written, as a terminal shows it.
        p = subprocess.run(["bash", "-c", command], cwd=cwd, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=120)
        got = p.stdout.decode("utf-8", "replace")
        if not CHECKER.check_output(want, got, FLAGS):
            failures += 1
            print(f"{page}:{start}: $ {command}\n--- expected\n{want}--- got (exit {p.returncode})"
                  f"\n{got}")
    return failures


def run_pycon(page, start, text, globs, cwd):
    parser = doctest.DocTestParser()
    test = parser.get_doctest(text, globs, page, page, start - 1)
    runner = doctest.DocTestRunner(optionflags=FLAGS)
    here = os.getcwd()
    os.chdir(cwd)
    try:
        # Warnings go to standard error, which doctest does not compare; an example that is
        # about one records it (warnings.catch_warnings(record=True)).
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            runner.run(test, out=sys.stdout.write, clear_globs=False)
    finally:
        os.chdir(here)
    globs.update(test.globs)  # the next block of the page goes on from here
    return runner.failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True, help="the wavetool binary")
    ap.add_argument("--no-python", action="store_true", help="skip the pycon blocks")
    ap.add_argument("pages", nargs="+")
    args = ap.parse_args()

    env = dict(os.environ)
    env["PATH"] = os.path.dirname(os.path.abspath(args.tool)) + os.pathsep + env.get("PATH", "")
    env["LC_ALL"] = "C"
    failures = examples = 0
    for page in args.pages:
        scratch = tempfile.mkdtemp(prefix="wavekit-docs-")
        globs = {"__name__": "__docs__"}
        try:
            for lang, start, text in blocks(page):
                if lang == "console":
                    examples += 1
                    failures += run_console(page, start, text, scratch, env)
                elif lang == "pycon" and not args.no_python:
                    examples += 1
                    failures += run_pycon(page, start, text, globs, scratch)
        finally:
            shutil.rmtree(scratch)
    if examples == 0:
        print("no examples found")
        return 1
    print(f"{examples} example blocks, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
