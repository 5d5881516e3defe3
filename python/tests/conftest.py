"""Shared fixtures: the package from this tree and the libraries of a build.

CTest passes the library files in WAVEKIT_WAVIO_LIB, WAVEKIT_EXPRGEN_LIB and WAVEKIT_SHAPEGEN_LIB.
Run by hand without them, the tests use the release preset's build folders, and skip the tests of
a library that is not built. A library named by its variable must load: a broken build fails
rather than skips.
"""

import os
import sys
from pathlib import Path

import pytest

PYTHON_DIR = Path(__file__).resolve().parents[1]
ROOT = PYTHON_DIR.parent
sys.path.insert(0, str(PYTHON_DIR / "src"))

if not os.environ.get("WAVEKIT_LIB_DIR"):
    os.environ["WAVEKIT_LIB_DIR"] = os.pathsep.join(
        str(ROOT / "build" / "release" / lib) for lib in ("wavio", "exprgen", "shapegen")
    )

from wavekit import _lib  # noqa: E402


def _require(library):
    if library.available():
        return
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
def header_dirs():
    return [ROOT / lib / "include" for lib in ("wavio", "exprgen", "shapegen")]
