"""What fdipack.open takes, and wrong types and values refused with an
exception that names the argument."""
import array
import builtins
import io
import subprocess
import sys

import pytest

import fdipack
from conftest import EXAMPLES, RT

IMAGE = EXAMPLES / "radio-v5le.img"


class RawFile(io.RawIOBase):
    """A file object that is no BytesIO: read() in the plain protocol."""

    def __init__(self, data):
        self._data = data

    def read(self, size=-1):
        data, self._data = self._data, b""
        return data


SOURCES = [
    ("bytes", lambda raw: raw),
    ("bytearray", bytearray),
    ("memoryview", memoryview),
    ("a non-contiguous memoryview", lambda raw: memoryview(bytes(b for x in raw for b in (x, 0)))[::2]),
    ("an array", lambda raw: array.array("B", raw)),
    ("a str path", lambda raw: str(IMAGE)),
    ("a pathlib.Path", lambda raw: IMAGE),
    ("an open file", lambda raw: builtins.open(IMAGE, "rb")),
    ("a BytesIO", io.BytesIO),
    ("a raw file object", RawFile),
]


@pytest.mark.parametrize("make", [s[1] for s in SOURCES], ids=[s[0] for s in SOURCES])
def test_open_takes(make):
    raw = IMAGE.read_bytes()
    with fdipack.open(make(raw)) as image:
        assert image.format == "v5le"
        assert bytes(image) == raw
        assert image.codeplug()[0].id == RT


REFUSED = [
    # What open was given: (call, exception, words the message must hold)
    ("an int, once taken as a length", lambda: fdipack.open(10), TypeError, "source must be", "not int"),
    ("None", lambda: fdipack.open(None), TypeError, "source must be", "not NoneType"),
    ("a path as bytes, which are the image", lambda: fdipack.open(str(IMAGE).encode()), fdipack.InvalidImage,
     "not a valid image", ""),
    ("a text file", lambda: fdipack.open(io.StringIO("radio")), TypeError, "text mode", "'rb'"),
    ("a file giving ints", lambda: fdipack.open(type("F", (), {"read": lambda self: 3})()), TypeError,
     "F.read() returned", "not int"),
    ("a format not a str", lambda: fdipack.open(b"", 5), TypeError, "format must be a str", "not int"),
    ("a missing file", lambda: fdipack.open("no-such-radio.img"), FileNotFoundError, "no-such-radio.img", ""),
    # create's geometry and format
    ("a block count not an int", lambda: fdipack.create(block_count=1.5), TypeError, "block_count must be an int",
     "not float"),
    ("a block size given as a bool", lambda: fdipack.create(block_size=True), TypeError, "block_size", "not bool"),
    ("a granularity given as a str", lambda: fdipack.create(granularity="32"), TypeError, "granularity", "not str"),
    ("a block size out of range", lambda: fdipack.create(block_size=1 << 64), ValueError, "block_size",
     "not an unsigned 64-bit value"),
    ("a format not a str", lambda: fdipack.create(format=b"v5le"), TypeError, "format must be a str", "not bytes"),
    # Blocks
    ("a block id not an int", lambda: fdipack.create().write_codeplug([(1.5, b"")]), TypeError,
     "blocks[0] id must be an int or a two-letter str", "not float"),
    ("a block's data an int", lambda: fdipack.create().write_codeplug([(RT, 5)]), TypeError,
     "blocks[0] data must be bytes-like", "not int"),
    ("a block's data a str", lambda: fdipack.create().write_codeplug([(RT, b""), ("AB", "text")]), TypeError,
     "blocks[1] data", "not str"),
    ("a block not a pair", lambda: fdipack.create().write_codeplug([(RT, b"", 1)]), TypeError,
     "blocks[0] must be a Block or an (id, data) pair", "not tuple"),
    ("blocks not a list", lambda: fdipack.create().write_codeplug(b"RT"), TypeError, "blocks must be an iterable",
     "not bytes"),
    ("a codeplug size not an int", lambda: fdipack.create().write_codeplug([(RT, b"")], 1.0), TypeError,
     "codeplug_size must be an int", "not float"),
    ("a negative codeplug size", lambda: fdipack.create().write_codeplug([(RT, b"")], -1), ValueError,
     "codeplug_size -1", "not an unsigned 64-bit value"),
    ("Block with an id of 17 bits", lambda: fdipack.Block(70000, b""), ValueError, "block id 70000",
     "not an unsigned 16-bit value"),
    ("Block with an id not an int", lambda: fdipack.Block(None, b""), TypeError, "block id must be", "not NoneType"),
    ("Block with text for data", lambda: fdipack.Block(RT, "RT"), TypeError, "block data must be bytes-like",
     "not str"),
    ("a block name not a str", lambda: fdipack.Block.id_of(0x5452), TypeError, "block name must be a str", "not int"),
    ("a block name outside ASCII", lambda: fdipack.Block.id_of("é1"), ValueError, "'é1'", "two ASCII characters"),
    # The class is no constructor
    ("Image made directly", lambda: fdipack.Image(b"\xff" * 65536), TypeError, "fdipack.open", "fdipack.create"),
]


@pytest.mark.parametrize("call, cls, first, second", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED])
def test_refused(call, cls, first, second):
    with pytest.raises(cls) as caught:
        call()
    assert first in str(caught.value) and second in str(caught.value)


def test_image_made_directly_leaves_nothing_to_clean_up():
    # No "Exception ignored in Image.__del__" after the TypeError.
    program = "import fdipack\ntry:\n    fdipack.Image(b'x')\nexcept TypeError:\n    pass\n"
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, check=True)
    assert done.stderr == ""


def test_block_takes_names_and_buffers():
    assert fdipack.Block("RT", bytearray(b"\x01\x02")) == fdipack.Block(RT, b"\x01\x02")
    assert type(fdipack.Block("RT", memoryview(b"x")).data) is bytes


def test_star_import_shadows_no_built_in():
    assert set(fdipack.__all__) & set(dir(builtins)) == set()
    assert "open" not in fdipack.__all__ and callable(fdipack.open)
    assert all(hasattr(fdipack, name) for name in fdipack.__all__)


CLOSED = [
    ("block_size", lambda i: i.block_size),
    ("block_count", lambda i: i.block_count),
    ("granularity", lambda i: i.granularity),
    ("format", lambda i: i.format),
    ("version", lambda i: i.version),
    ("byte_order", lambda i: i.byte_order),
    ("bytes", bytes),
    ("codeplug", lambda i: i.codeplug()),
    ("salvage", lambda i: i.salvage()),
    ("low_space_block", lambda i: i.low_space_block()),
    ("write_codeplug", lambda i: i.write_codeplug([(RT, b"")])),
]


@pytest.mark.parametrize("use", [c[1] for c in CLOSED], ids=[c[0] for c in CLOSED])
def test_a_closed_image_answers_nothing(use):
    image = fdipack.create()
    image.close()
    with pytest.raises(ValueError, match="the image is closed"):
        use(image)

