"""A library that cannot be loaded gives one ImportError that says what to do."""
import os
import subprocess
import sys


def import_error(**environment):
    env = {k: v for k, v in os.environ.items() if k != "FDIPACK_LIBRARY"}
    env.update(environment)
    done = subprocess.run([sys.executable, "-c", "import fdipack"], env=env, capture_output=True, text=True)
    assert done.returncode != 0
    return done.stderr.strip().splitlines()[-1]


def test_a_wrong_path_in_fdipack_library(tmp_path):
    missing = tmp_path / "libfdipack.so.1"
    line = import_error(FDIPACK_LIBRARY=str(missing))
    assert line.startswith("ImportError: fdipack: cannot load libfdipack.so.1; check the path in FDIPACK_LIBRARY")
    assert str(missing) in line


def test_a_library_without_the_c_interface():
    # Any shared library that loads but lacks the functions.
    line = import_error(FDIPACK_LIBRARY="libm.so.6")
    assert line.startswith("ImportError: fdipack: libm.so.6 lacks the C interface")
