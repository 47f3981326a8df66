"""The build backend of the fdipack package: setuptools, with the shared library
built by CMake from the source tree around python/ and put inside the package.

The wheel holds the library and is tagged for the platform it was built for
(py3-none-<platform>: ctypes needs no particular Python). With
FDIPACK_WHEEL_LIBRARY=system it holds none, for an installed library, and is
pure (py3-none-any); a library already beside the package's files (copied into
python/fdipack/) goes in as it is.

A fresh `python3 -m venv` brings pip and setuptools only, and setuptools before
70.1 builds wheels with the bdist_wheel command of the separate wheel package.
Where the environment lacks it, the base interpreter's copy is used (on Debian,
python3-wheel in /usr/lib/python3/dist-packages), so that
`pip install --no-build-isolation ./python` works offline.
"""
import glob
import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path
from typing import Any, Dict, List

try:
    import wheel  # noqa: F401
except ImportError:
    candidates = [
        sysconfig.get_paths(vars={"base": sys.base_prefix, "platbase": sys.base_prefix})["purelib"],
        os.path.join(sys.base_prefix, "lib", "python3", "dist-packages"),
        "/usr/lib/python3/dist-packages",  # Debian's python3-wheel, for another interpreter
    ]
    for directory in candidates:
        if os.path.isdir(os.path.join(directory, "wheel")) and directory not in sys.path:
            sys.path.append(directory)
            break

from setuptools.build_meta import *  # noqa: E402,F401,F403
from setuptools.build_meta import __all__  # noqa: E402,F401

PACKAGE_DIR = Path(__file__).resolve().parents[1]
SOURCE_DIR = PACKAGE_DIR.parent
# The names the library has on each system, as the package's loader looks for them.
LIBRARY_PATTERNS = ["libfdipack.so.1", "libfdipack.*.dylib", "libfdipack.dll"]


def _library_wanted() -> bool:
    choice = os.environ.get("FDIPACK_WHEEL_LIBRARY", "bundled")
    if choice not in ("bundled", "system"):
        raise SystemExit(f"fdipack: FDIPACK_WHEEL_LIBRARY is {choice!r}, not 'bundled' or 'system'")
    return choice == "bundled"


def _prebuilt() -> List[Path]:
    return [Path(p) for pattern in LIBRARY_PATTERNS for p in glob.glob(str(PACKAGE_DIR / "fdipack" / pattern))]


def _run(command: List[str]) -> None:
    print("fdipack:", " ".join(command), flush=True)
    subprocess.run(command, check=True)


def build_library(build_dir: Path) -> Path:
    """Configures, builds and installs the shared library alone; its path."""
    if not (SOURCE_DIR / "CMakeLists.txt").is_file() or not (SOURCE_DIR / "src").is_dir():
        raise SystemExit(
            f"fdipack: the wheel bundles libfdipack, built with CMake from the source tree that holds python/, "
            f"and {SOURCE_DIR} is none; build from a checkout, copy the library into {PACKAGE_DIR / 'fdipack'}, "
            "or set FDIPACK_WHEEL_LIBRARY=system for a wheel that uses an installed library")
    cmake = shutil.which("cmake")
    if cmake is None:
        raise SystemExit("fdipack: building the wheel needs cmake (Debian: cmake ninja-build g++)")
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    stage = build_dir / "stage"
    shutil.rmtree(stage, ignore_errors=True)
    _run([cmake, "-S", str(SOURCE_DIR), "-B", str(build_dir / "cmake"), *generator,
          "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_SHARED_LIBS=ON", "-DCMAKE_INSTALL_LIBDIR=lib",
          "-DFDIPACK_INSTALL=ON", "-DFDIPACK_BUILD_TESTS=OFF", "-DFDIPACK_BUILD_TOOLS=OFF",
          "-DFDIPACK_BUILD_BENCHMARKS=OFF", "-DFDIPACK_BUILD_FUZZERS=OFF"])
    _run([cmake, "--build", str(build_dir / "cmake"), "--parallel",
          os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))])
    _run([cmake, "--install", str(build_dir / "cmake"), "--prefix", str(stage), "--component", "fdipack_runtime"])
    found = [Path(p) for directory in ("lib", "bin") for pattern in LIBRARY_PATTERNS
             for p in glob.glob(str(stage / directory / pattern))]
    if not found:
        raise SystemExit(f"fdipack: the CMake install in {stage} holds no {' or '.join(LIBRARY_PATTERNS)}")
    return found[0]


def commands() -> Dict[str, Any]:
    """The setuptools commands that put the library into the package and tag the wheel."""
    from setuptools.command.build_py import build_py
    from wheel.bdist_wheel import bdist_wheel

    class BuildPyWithLibrary(build_py):  # type: ignore[misc]
        def run(self) -> None:
            super().run()
            if not _library_wanted() or _prebuilt():
                return  # package-data brings a library placed beside the files
            # Kept between builds, so that installing again rebuilds only what changed.
            library = build_library(PACKAGE_DIR / "build" / "libfdipack")
            target = Path(self.build_lib) / "fdipack" / library.name
            shutil.copyfile(library, target)  # the file itself, not a link to it
            print(f"fdipack: {library} -> {target}", flush=True)

    class PlatformWheel(bdist_wheel):  # type: ignore[misc]
        def finalize_options(self) -> None:
            super().finalize_options()
            self.root_is_pure = not (_library_wanted() or _prebuilt())

        def get_tag(self) -> Any:
            python, abi, platform = super().get_tag()
            return ("py3", "none", "any" if self.root_is_pure else platform)

    return {"build_py": BuildPyWithLibrary, "bdist_wheel": PlatformWheel}
