"""The read-out through one buffer the image keeps: every Block holds bytes of
its own, equal to and hashing as one made by hand, after later read-outs, a
failed one and the image's close."""
import pytest

import fdipack
from conftest import RT, arranged, sample_codeplug

EF = 0x4645


@pytest.mark.parametrize("extra", [[], [fdipack.Block(EF, b"")], [fdipack.Block(EF, b""), fdipack.Block(0x4847, b"\0")]],
                         ids=["sample", "an empty block", "an empty block and one byte"])
def test_blocks_are_bytes_of_their_own(fmt, extra):
    written = sample_codeplug() + extra
    with fdipack.create(4, 65536, 32, fmt) as image:
        image.write_codeplug(written, 30000)
        first = image.codeplug()
        second = image.codeplug()  # into the buffer the first one filled
    expected = arranged(written, int(fmt[1]))
    assert first == second == expected
    assert all(type(block.data) is bytes for block in first)
    assert [hash(block) for block in first] == [hash(block) for block in expected]
    assert {block: block.name for block in first}[fdipack.Block(RT, bytes(range(40)))] == "RT"


def test_a_failed_read_out_leaves_the_next_one_whole(fmt):
    with fdipack.create(4, 65536, 32, fmt) as image:
        with pytest.raises(fdipack.Error, match="no codeplug map"):
            image.codeplug()
        image.write_codeplug(sample_codeplug(), 30000)
        assert image.codeplug() == arranged(sample_codeplug(), int(fmt[1]))
