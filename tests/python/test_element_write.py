"""write_element: a write of each form, and a refusal that leaves the image as it was."""
import pytest

import fdipack


def test_write_each_form(fmt):
    record = bytearray(b"\xff" * 32)
    little = fmt.endswith("le")
    record[0:4] = (b"\x06\x00\x03\x00" if little else b"\x00\x06\x00\x03")
    # The first of three instances valid, the rest empty.
    record[4:6] = b"\x3f\xff" if fmt.startswith("v2") else b"\xf0\xff"
    with fdipack.create(format=fmt) as image:
        image.write_element(1, 0x0100, bytes(range(160)))
        image.write_element(1, 0x0101, record, form="multi-instance")
        image.write_element(2, 0x0100, form="fragmented", fragments=[b"\x11" * 40, bytearray(b"\x22" * 3)])
        raw = bytes(image)
    assert bytes(range(160)) in raw and b"\x11" * 40 in raw


def test_an_id_in_use_changes_no_byte():
    with fdipack.create(format="v5be") as image:
        image.write_element(3, 7, b"\x01" * 10)
        before = bytes(image)
        with pytest.raises(fdipack.AlreadyExists, match="type 3 carries id 0x0007 already") as raised:
            image.write_element(3, 7, form="fragmented", fragments=[b"\x02"])
        assert raised.value.error_id == "RD4251_FDI_AlreadyExists"
        assert bytes(image) == before
        with pytest.raises(fdipack.InvalidArgument, match="takes fragments"):
            image.write_element(3, 8, b"\x01", form="fragmented")
