"""setuptools' entry: the metadata is in pyproject.toml; the commands that put
libfdipack into the package are in build_backend/fdipack_build.py."""
import os
import sys

from setuptools import setup

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "build_backend"))
from fdipack_build import commands  # noqa: E402

setup(cmdclass=commands())
