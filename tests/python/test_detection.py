"""fdipack.detect in every format, its refusals, and fdipack.open of a file
through a buffer the image takes over."""
import pytest

import fdipack

from conftest import FORMATS, sample_codeplug


def written(fmt):
    with fdipack.create(block_count=4, format=fmt) as image:
        image.write_codeplug(sample_codeplug())
        return bytes(image)


def test_each_format_is_detected_with_every_candidate(fmt):
    found = fdipack.detect(written(fmt))
    assert found.format == fmt and found.refusal is None
    assert found.how.startswith("detected: ")
    assert [c.format for c in found.candidates] == FORMATS
    chosen = found.candidates[FORMATS.index(fmt)]
    assert chosen.opens and chosen.unit_headers > 0 and chosen.implausible_unit_headers == 0
    for candidate in found.candidates:
        assert candidate.opens == (candidate.failure == "")
        if not candidate.opens:
            assert candidate.failure.startswith("RD4005_FDI_FDIFailure: ") and candidate.failure_code == 0x10


def test_a_refusal_is_the_exception_open_raises():
    data = b"\xff" * 100000
    found = fdipack.detect(bytearray(data))
    assert found.format is None and found.how == ""
    assert isinstance(found.refusal, fdipack.InvalidImage)
    assert found.refusal.code == 0x10
    assert found.refusal.message == ("not a valid image in any format (v2le, v2be, v5le, v5be: the image is 100000 "
                                     "bytes, not a multiple of 65536 or 131072)")
    with pytest.raises(fdipack.InvalidImage) as raised:
        fdipack.open(data)
    assert raised.value.message == found.refusal.message


def test_a_file_opens_from_the_buffer_it_was_read_into(tmp_path, fmt):
    data = written(fmt)
    path = tmp_path / "radio.img"
    path.write_bytes(data)
    for given in (None, fmt):
        with fdipack.open(path, format=given) as image:
            assert bytes(image) == data
            assert image.codeplug() == fdipack.open(data).codeplug()
    path.write_bytes(b"\xff" * 65536)
    with pytest.raises(fdipack.InvalidImage):
        fdipack.open(str(path))
    path.write_bytes(b"")
    with pytest.raises(fdipack.Error, match="the image is empty"):
        fdipack.open(path, format=fmt)
