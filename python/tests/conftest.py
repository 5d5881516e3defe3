"""Shared fixtures: the package from this tree and the libraries of a build.

CTest passes the library files in WAVEKIT_WAVIO_LIB, WAVEKIT_EXPRGEN_LIB and WAVEKIT_SHAPEGEN_LIB.
Run by hand without them, the tests use the release preset's build folders, and skip the tests of
a library that is not built. A library named by its variable must load: a broken build fails
rather than skips.

With WAVEKIT_TEST_INSTALLED=1 the tests run against the installed package instead (a wheel in a
venv, see check_installed.py): nothing is added to the path or the environment, and the package
and its libraries must not come from python/src.
"""

import os
import sys
from pathlib import Path

import pytest

PYTHON_DIR = Path(__file__).resolve().parents[1]
ROOT = PYTHON_DIR.parent
INSTALLED = os.environ.get("WAVEKIT_TEST_INSTALLED") == "1"

if not INSTALLED:
    sys.path.insert(0, str(PYTHON_DIR / "src"))
    if not os.environ.get("WAVEKIT_LIB_DIR"):
        os.environ["WAVEKIT_LIB_DIR"] = os.pathsep.join(
            str(ROOT / "build" / "release" / lib)
            for lib in ("wavio", "exprgen", "shapegen", "waveops", "waverules")
        )

from wavekit import _lib  # noqa: E402

if INSTALLED:
    _package = Path(_lib.__file__).resolve().parent
    if _package == PYTHON_DIR / "src" / "wavekit":
        raise RuntimeError(f"WAVEKIT_TEST_INSTALLED=1 but wavekit was imported from {_package}")


def _require(library):
    if library.available():
        return
    if INSTALLED:
        library.dll()  # an installed package carries all three libraries
    if os.environ.get(_lib.env_var(library.name)):
        library.dll()  # raises LibraryNotFound with the reason
    pytest.skip(f"the {library.name} library is not built")


@pytest.fixture
def need_wavio():
    _require(_lib.wavio)


@pytest.fixture
def need_exprgen():
    _require(_lib.exprgen)


@pytest.fixture
def need_shapegen():
    _require(_lib.shapegen)


@pytest.fixture
def need_waveops():
    _require(_lib.waveops)


@pytest.fixture
def header_dirs():
    return [ROOT / lib / "include" for lib in ("wavio", "exprgen", "shapegen")]


@pytest.fixture
def need_waveops():
    _require(_lib.waveops)


class _MathRef:
    """The libraries' own elementary functions (common/mathlib, through the test library
    mathlib_ref), elementwise over numpy arrays: expected samples come out bit for bit as the
    libraries compute them, on every platform."""

    def __init__(self, path):
        import ctypes

        import numpy as np

        self._np = np
        self._dll = ctypes.CDLL(str(path))
        for name in ("sin", "cos", "tan", "asin", "exp", "log", "log10"):
            fn = getattr(self._dll, "wk_ref_" + name)
            fn.restype = ctypes.c_double
            fn.argtypes = [ctypes.c_double]
            setattr(self, name, np.vectorize(fn, otypes=[np.float64]))
        fn = self._dll.wk_ref_pow
        fn.restype = ctypes.c_double
        fn.argtypes = [ctypes.c_double, ctypes.c_double]
        self.pow = np.vectorize(fn, otypes=[np.float64])


@pytest.fixture(scope="session")
def mathref():
    path = os.environ.get("WAVEKIT_MATHLIB_REF_LIB")
    if not path:
        default = ROOT / "build" / "release" / "common" / "libmathlib_ref.so"
        if not default.exists():
            pytest.skip("the mathlib_ref test library is not built (WAVEKIT_MATHLIB_REF_LIB)")
        path = default
    return _MathRef(path)
