"""Property tests: any list of blocks either writes and reads back in the
library's arranged order, or raises fdipack.Error and leaves the image as it
was; a list with two blocks of one id stored side by side always raises."""
import os

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import fdipack
from conftest import FORMATS, RT, arranged, stored_next_to_each_other

# Mostly two-letter ids, with RT often among them; now and then any 16-bit id.
ids = st.one_of(st.sampled_from([RT, 0x4241, 0x4443, 0x4645, 0x4847]), st.integers(0, 0xFFFF))
# Sizes around the one-unit limit (1012 or 1016 bytes) and pieces of 856.
sizes = st.one_of(st.integers(0, 40), st.integers(1000, 1030), st.integers(1700, 2600))
blocks = st.lists(st.builds(lambda i, n, b: fdipack.Block(i, bytes([b]) * n), ids, sizes, st.integers(0, 255)),
                  max_size=8)
codeplug_sizes = st.one_of(st.none(), st.integers(0, 200000))

EXAMPLES = int(os.environ.get("FDIPACK_HYPOTHESIS_EXAMPLES", "150"))


@settings(max_examples=EXAMPLES, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.sampled_from(FORMATS), st.integers(2, 6), blocks, codeplug_sizes)
def test_write_reads_back_or_raises(fmt, block_count, codeplug, codeplug_size):
    with fdipack.create(block_count=block_count, format=fmt) as image:
        before = bytes(image)
        try:
            image.write_codeplug(codeplug, codeplug_size)
        except fdipack.Error:
            assert bytes(image) == before
            return
        assert not stored_next_to_each_other(codeplug, image.version)
        assert image.codeplug() == arranged(codeplug, image.version)
        with fdipack.open(bytes(image), fmt) as reopened:
            assert reopened.codeplug() == arranged(codeplug, image.version)
