"""Shared pieces of the Python package's tests. ctest runs them with the
package on PYTHONPATH and FDIPACK_LIBRARY naming the library just built."""
import os
from pathlib import Path

import pytest

import fdipack

EXAMPLES = Path(os.environ.get("FDIPACK_EXAMPLES", Path(__file__).resolve().parents[2] / "examples"))
FORMATS = ["v2le", "v2be", "v5le", "v5be"]

RT, AB, CD = 0x5452, 0x4241, 0x4443


def sample_codeplug():
    """RT, a block of three codeplug units and one of one unit."""
    return [fdipack.Block(RT, bytes(range(40))), fdipack.Block(AB, bytes(i * 7 % 256 for i in range(2000))),
            fdipack.Block(CD, b"\xc0" * 300)]


def arranged(blocks, version):
    """What a written codeplug reads back as: the blocks that fit one codeplug
    unit (1024 bytes with its fixed header of 8 or 12 bytes) first."""
    fits = 1024 - (8 if version == 2 else 12)
    return [b for b in blocks if len(b.data) <= fits] + [b for b in blocks if len(b.data) > fits]


def stored_next_to_each_other(blocks, version):
    """Whether two blocks of one id would be stored side by side, where they
    would share a map record: the write refuses them."""
    order = arranged(blocks, version)
    return any(a.id == b.id for a, b in zip(order, order[1:]))


@pytest.fixture(params=FORMATS)
def fmt(request):
    return request.param
