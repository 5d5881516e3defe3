#!/usr/bin/env python3
"""Installs the package the way a user does and tests the installed copy.

1. A fresh venv with the system's site packages (numpy, pytest, setuptools, wheel).
2. `pip install --no-build-isolation --no-index ./python`: offline, the wheel build runs CMake.
3. The wheel is tagged for the platform and carries the three libraries.
4. The package's tests run against the installed copy (WAVEKIT_TEST_INSTALLED=1), and the
   README's Python example prints what the README says, both with no wavekit variable set and
   from outside the source tree.
5. With --cmake-build: `cmake --install` of that build with the python component into a
   prefix, and the README example again with only PYTHONPATH pointing at its site-packages.

Usage: check_installed.py --python /usr/bin/python3 --work DIR [--cmake-build BUILD]
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

PYTHON_DIR = Path(__file__).resolve().parent
ROOT = PYTHON_DIR.parent


def readme_example():
    """The README's Python heredoc and the output block after it."""
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    m = re.search(r"<<'EOF'\n(.*?)\nEOF\n```\s*\n\s*prints\s*\n\s*```\n(.*?)```", text, re.S)
    if not m:
        raise SystemExit("README.md: no Python example followed by 'prints'")
    return m.group(1) + "\n", m.group(2)


def clean_env(extra=None):
    """The environment of a user who has set nothing for wavekit."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("WAVEKIT_") and k not in ("PYTHONPATH", "PYTHONHOME")}
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env.update(extra or {})
    return env


def test_only_env():
    """What the tests need besides the package: the library of the elementary functions that
    their expected samples are computed with (not part of the package)."""
    ref = os.environ.get("WAVEKIT_MATHLIB_REF_LIB")
    return {"WAVEKIT_MATHLIB_REF_LIB": ref} if ref else {}


def run(cmd, **kw):
    print("+", " ".join(map(str, cmd)), flush=True)
    return subprocess.run(list(map(str, cmd)), check=True, **kw)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--python", default=sys.executable)
    ap.add_argument("--work", required=True, help="scratch folder (emptied first)")
    ap.add_argument("--cmake-build", help="a configured and built CMake tree to install")
    ap.add_argument("--cmake", default="cmake")
    args = ap.parse_args()
    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    (work / "wheels").mkdir(parents=True)
    venv = work / "venv"
    py = venv / "bin" / "python"
    env = clean_env({"PIP_NO_INDEX": "1", "PIP_DISABLE_PIP_VERSION_CHECK": "1"})

    run([args.python, "-m", "venv", "--system-site-packages", venv], env=env)
    run([py, "-m", "pip", "wheel", "-q", "--no-build-isolation", "--no-deps", "--no-cache-dir",
         "-w", work / "wheels", PYTHON_DIR], env=env, cwd=work)
    wheels = glob.glob(str(work / "wheels" / "wavekit-*.whl"))
    if len(wheels) != 1:
        raise SystemExit(f"expected one wheel, got {wheels}")
    wheel = Path(wheels[0])
    if wheel.name.endswith("-none-any.whl"):
        raise SystemExit(f"{wheel.name}: the wheel must be tagged for the platform")
    names = set(zipfile.ZipFile(wheel).namelist())
    for lib in ("wavio", "exprgen", "shapegen", "waveops", "waverules"):
        if f"wavekit/lib{lib}.so" not in names:
            raise SystemExit(f"{wheel.name} lacks wavekit/lib{lib}.so: {sorted(names)}")
    run([py, "-m", "pip", "install", "-q", "--no-deps", wheel], env=env, cwd=work)

    run([py, "-m", "pytest", "-q", "-p", "no:cacheprovider", PYTHON_DIR / "tests"],
        env=clean_env({"WAVEKIT_TEST_INSTALLED": "1", **test_only_env()}), cwd=work)

    source, expected = readme_example()

    def readme(python, env, where):
        got = run([python, "-"], input=source, capture_output=True, text=True, env=env,
                  cwd=work).stdout
        if got != expected:
            raise SystemExit(f"README example ({where}) printed\n{got}\ninstead of\n{expected}")

    readme(py, clean_env(), "wheel in a venv")
    print(f"{wheel.name}: installed, tests and the README example pass")

    if args.cmake_build:
        prefix = work / "prefix"
        run([args.cmake, "--install", args.cmake_build, "--prefix", prefix],
            stdout=subprocess.DEVNULL)
        run([args.cmake, "--install", args.cmake_build, "--prefix", prefix, "--component",
             "python"], stdout=subprocess.DEVNULL)
        notes = glob.glob(str(prefix / "**" / "wavekit" / "_libdir.py"), recursive=True)
        if len(notes) != 1:
            raise SystemExit(f"cmake --install put no Python package under {prefix}")
        site = Path(notes[0]).parent.parent
        readme(args.python, clean_env({"PYTHONPATH": str(site)}), f"cmake --install, {site}")
        print(f"cmake --install: the package in {site.relative_to(prefix)} finds its libraries")
    return 0


if __name__ == "__main__":
    sys.exit(main())
