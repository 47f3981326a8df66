"""Round trips in every format, the properties, bytes(image) and the lifetime."""
import pytest

import fdipack
from conftest import AB, RT, arranged, sample_codeplug


def test_round_trip(fmt):
    with fdipack.create(block_count=4, block_size=65536, granularity=32, format=fmt) as blank:
        blank.write_codeplug(sample_codeplug(), 30000)
        raw = bytes(blank)
    assert len(raw) == 4 * 65536
    with fdipack.open(raw, format=fmt) as image:
        assert (image.format, image.version, image.byte_order) == (fmt, int(fmt[1]), "little" if fmt[2:] == "le" else "big")
        assert (image.block_size, image.block_count, image.granularity) == (65536, 4, 32)
        blocks = image.codeplug()
        assert blocks == arranged(sample_codeplug(), image.version)
        assert [b.name for b in blocks] == ["RT", "CD", "AB"]
        assert all(type(b.data) is bytes and type(b.id) is int for b in blocks)
        assert bytes(image) == raw
    with fdipack.open(raw) as detected:
        assert detected.format == fmt


@pytest.mark.parametrize("data", [bytearray, memoryview], ids=["bytearray", "memoryview"])
def test_bytes_like_inputs(data):
    with fdipack.create(format="v2le") as blank:
        blank.write_codeplug([("RT", data(b"\x01" * 16)), (AB, data(b"\x02" * 1500))])
        raw = bytes(blank)
    with fdipack.open(data(raw), "v2le") as image:
        assert image.codeplug() == [fdipack.Block(RT, b"\x01" * 16), fdipack.Block(AB, b"\x02" * 1500)]


def test_default_codeplug_size_is_the_total():
    blocks = sample_codeplug()
    with fdipack.create(format="v5be") as a, fdipack.create(format="v5be") as b:
        a.write_codeplug(blocks)
        b.write_codeplug(blocks, codeplug_size=sum(len(x.data) for x in blocks))
        assert bytes(a) == bytes(b)


def test_low_space_block():
    with fdipack.create(format="v5le") as image:
        assert image.low_space_block() is None
        # 150000 over 3 flash blocks: block 0 takes 50000 bytes of its 65536.
        image.write_codeplug([("RT", b"\x00" * 40), ("AB", b"\x11" * 50000)], 150000)
        assert image.low_space_block() == 0


def test_closed_image():
    image = fdipack.create()
    with image:
        pass
    image.close()  # twice is harmless
    for use in (bytes, lambda i: i.codeplug(), lambda i: i.low_space_block(),
                lambda i: i.write_codeplug(sample_codeplug())):
        with pytest.raises(ValueError, match="closed"):
            use(image)
    assert "closed" in repr(image)


@pytest.mark.parametrize("block_id, name", [(0x5452, "RT"), (0x3130, "01"), (0x2F2E, "0x2F2E"), (0x0052, "0x0052")])
def test_block_names(block_id, name):
    assert fdipack.Block(block_id, b"").name == name
    if len(name) == 2:
        assert fdipack.Block.id_of(name) == block_id


def test_versions():
    assert fdipack.library_version() == fdipack.__version__
