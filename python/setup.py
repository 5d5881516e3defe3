"""Builds the wavekit package with its three shared libraries inside.

The metadata lives in pyproject.toml; this file adds the one step setuptools cannot do itself:
building libwavio, libexprgen and libshapegen with CMake from the source tree this folder belongs
to, and copying them next to the package's modules, where ``wavekit._lib`` looks first. The
wheel is therefore tagged for the platform (the libraries are native code) but not for a Python
version (they are loaded through ctypes, not as extension modules).

Offline, with the build requirements the system provides:

    python3 -m pip install --no-build-isolation ./python
"""

import glob
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Command, setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent  # the wavekit source tree
LIBRARIES = ("wavio", "exprgen", "shapegen", "waveops", "waverules")


def library_file(name):
    if sys.platform == "win32":
        return f"{name}.dll"
    if sys.platform == "darwin":
        return f"lib{name}.dylib"
    return f"lib{name}.so"


class build_libraries(Command):
    """Configures and builds the three libraries (and nothing else) in build_temp."""

    description = "build the wavekit shared libraries with CMake"
    user_options = [("build-temp=", "t", "folder for the CMake build")]

    def initialize_options(self):
        self.build_temp = None

    def finalize_options(self):
        self.set_undefined_options("build", ("build_temp", "build_temp"))

    def run(self):
        if not (SOURCE / "CMakeLists.txt").exists() or not (SOURCE / "wavio").is_dir():
            raise SystemExit(
                f"wavekit: the libraries are built from the source tree around {HERE}, "
                f"but {SOURCE} is not one (install from a checkout: pip install ./python)"
            )
        cmake = os.environ.get("CMAKE") or shutil.which("cmake")
        if not cmake:
            raise SystemExit("wavekit: building the libraries needs cmake on PATH")
        build = Path(self.build_temp).resolve() / "cmake"
        cache = build / "CMakeCache.txt"
        if cache.exists() and f"CMAKE_HOME_DIRECTORY:INTERNAL={SOURCE}\n" not in cache.read_text(
                errors="replace"):
            shutil.rmtree(build)  # left by a checkout at another place: CMake would refuse it
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 2, 8))
        configure = [
            cmake, "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
            "-DWAVEKIT_BUILD_TESTS=OFF", "-DWAVEKIT_BUILD_TOOLS=OFF", "-DWAVEKIT_BUILD_BENCH=OFF",
            "-DWAVEKIT_BUILD_PYTHON_TESTS=OFF", "-DWAVEKIT_SANITIZE=OFF",
        ]
        self.announce("configuring the libraries: " + " ".join(configure), level=2)
        subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
        subprocess.run([cmake, "--build", str(build), "--parallel", jobs, "--target",
                        *LIBRARIES], check=True)
        self.built = {}
        for name in LIBRARIES:
            hits = glob.glob(str(build / "**" / library_file(name)), recursive=True)
            if not hits:
                raise SystemExit(f"wavekit: CMake built no {library_file(name)} in {build}")
            self.built[name] = os.path.realpath(hits[0])  # the file, not the symlink


class build_py_with_libraries(build_py):
    """The modules, then the libraries copied into the package folder."""

    def run(self):
        super().run()
        self.run_command("build_libraries")
        libs = self.get_finalized_command("build_libraries")
        target = Path(self.build_lib) / "wavekit"
        target.mkdir(parents=True, exist_ok=True)
        for name, path in libs.built.items():
            self.copy_file(path, str(target / library_file(name)), preserve_mode=True)


class NativeDistribution(Distribution):
    # Native libraries inside: install into platlib and tag the wheel for the platform.
    def has_ext_modules(self):
        return True


cmdclass = {"build_libraries": build_libraries, "build_py": build_py_with_libraries}

try:
    from wheel.bdist_wheel import bdist_wheel

    class bdist_wheel_platform(bdist_wheel):
        def finalize_options(self):
            super().finalize_options()
            self.root_is_pure = False

        def get_tag(self):
            # ctypes loads the libraries: any Python 3 on this platform can use the wheel.
            return "py3", "none", super().get_tag()[2]

    cmdclass["bdist_wheel"] = bdist_wheel_platform
except ImportError:  # no wheel package: plain installs still work
    pass

setup(cmdclass=cmdclass, distclass=NativeDistribution)
