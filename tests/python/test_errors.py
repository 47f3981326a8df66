"""Every exception class, with its identifier, code and message; a failed
write leaves the image as it was."""
import os
import subprocess
import sys

import pytest

import fdipack
from conftest import AB, RT, sample_codeplug

GENERIC = "RD4999_FDI_DotFXException"


def written_v2le():
    image = fdipack.create(format="v2le")
    image.write_codeplug(sample_codeplug())
    return image


CASES = [
    ("not an image", lambda: fdipack.open(b"\xff" * 1000, "v2le"),
     fdipack.InvalidImage, "RD4005_FDI_FDIFailure", 0x10, ""),
    ("no bytes", lambda: fdipack.open(b"", "v5le"), fdipack.Error, GENERIC, 0, "fdiStream"),
    ("no format opens it", lambda: fdipack.open(b"\xff" * 1000),
     fdipack.InvalidImage, "RD4005_FDI_FDIFailure", 0x10, "not a valid image in any format"),
    ("an unknown format", lambda: fdipack.open(b"\xff" * 1000, "v3le"),
     fdipack.InvalidArgument, GENERIC, 0, "format 'v3le': not one of v2le, v2be, v5le, v5be"),
    ("a blank image without a format", lambda: fdipack.create(format=None),
     fdipack.InvalidArgument, GENERIC, 0, "a blank image needs one"),
    ("a negative block count", lambda: fdipack.create(block_count=-1),
     fdipack.InvalidArgument, GENERIC, 0, "block_count -1"),
    ("no RT block", lambda: fdipack.create().write_codeplug([(AB, b"1"), ("CD", b"2")]),
     fdipack.CodeplugError, "RD4201_FDI_CodeplugFailure", 0x400, "no block 0x5452 (RT)"),
    ("a codeplug already there", lambda: written_v2le().write_codeplug(sample_codeplug()),
     fdipack.CodeplugError, "RD4201_FDI_CodeplugFailure", 0x400, "already holds"),
    ("a codeplug size too large", lambda: fdipack.create(block_count=8).write_codeplug([(RT, b"1")], 458752),
     fdipack.CodeplugSizeError, "RD4202_FDI_CodeplugExceedBlockSize", 0x401, ""),
    ("flash full", lambda: fdipack.create(block_count=2, format="v2le").write_codeplug(
        [(RT, b"1" * 10), (AB, bytes(70000))], 65535),
     fdipack.FlashFull, "RD4004_FDI_FlashFull", 0x8, "finds no room in flash block 0"),
    ("no codeplug to read", lambda: fdipack.create().codeplug(), fdipack.Error, GENERIC, 0, "no codeplug map"),
    ("a block id out of range", lambda: fdipack.create().write_codeplug([(0x10000, b"")]),
     fdipack.InvalidArgument, GENERIC, 0, "blocks[0] id 65536: not an unsigned 16-bit value"),
    ("a block name of three letters", lambda: fdipack.create().write_codeplug([("RTX", b"")]),
     fdipack.InvalidArgument, GENERIC, 0, "'RTX': not two ASCII characters"),
]


@pytest.mark.parametrize("call, cls, error_id, code, message", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_failures(call, cls, error_id, code, message):
    with pytest.raises(cls) as caught:
        call()
    error = caught.value
    assert type(error) is cls
    assert isinstance(error, fdipack.Error)
    assert (error.error_id, error.code) == (error_id, code)
    assert message in error.message
    assert str(error) == f"{error_id}: {error.message}"


def test_python_hierarchy():
    assert issubclass(fdipack.InvalidArgument, ValueError)
    assert issubclass(fdipack.OutOfMemory, MemoryError)
    assert issubclass(fdipack.CodeplugSizeError, fdipack.CodeplugError)


def test_failed_write_leaves_the_image():
    with fdipack.create(format="v5be") as image:
        before = bytes(image)
        with pytest.raises(fdipack.CodeplugError):
            image.write_codeplug([(AB, b"x" * 3000)])
        assert bytes(image) == before


@pytest.mark.skipif(os.environ.get("FDIPACK_SANITIZED") == "1", reason="an address-space limit defeats the sanitizers")
def test_out_of_memory():
    # A blank image of 256 MiB under a 128 MiB address-space limit.
    program = (
        "import resource, fdipack\n"
        "limit = 128 << 20\n"
        "size = next(int(l.split()[1]) for l in open('/proc/self/status') if l.startswith('VmSize:')) * 1024\n"
        "resource.setrlimit(resource.RLIMIT_AS, (size + limit, size + limit))\n"
        "try:\n"
        "    fdipack.create(block_count=4096, block_size=65536)\n"
        "except fdipack.OutOfMemory as e:\n"
        "    print(e.error_id)\n")
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, check=True)
    assert done.stdout.strip() == "RD4002_FDI_OutOfRam"
