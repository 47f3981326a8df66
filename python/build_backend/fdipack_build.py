"""The setuptools build backend, as it stands, for a virtual environment that
has pip and setuptools but not wheel.

A fresh `python3 -m venv` brings pip and setuptools only, and setuptools before
70.1 builds wheels with the bdist_wheel command of the separate wheel package.
Where the environment lacks it, the base interpreter's copy is used (on Debian,
python3-wheel in /usr/lib/python3/dist-packages), so that
`pip install --no-build-isolation ./python` works offline.
"""
import os
import sys
import sysconfig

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
