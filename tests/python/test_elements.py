"""image.elements() and image.read_element(): every element the image holds,
each read back as the view of the image shows it, and a refused one with the
look-up's reason."""
import pytest

import fdipack
from conftest import sample_codeplug


def test_elements_list_and_read_back(fmt):
    with fdipack.create(format=fmt) as image:
        image.write_codeplug(sample_codeplug(), 30000)
        raw = bytes(image)
        elements = image.elements()
        assert [e.id for e in elements] == list(range(len(elements))) and len(elements) >= 4
        for element in elements:
            assert (element.type, element.form, element.fault) == (0, "single-instance", None)
            (unit,) = element.units
            assert unit.role == "data" and unit.size == element.size
            data = image.read_element(0, element.id)
            assert data == raw[unit.data_offset:unit.data_offset + element.size]

        with pytest.raises(fdipack.ElementError) as refused:
            image.read_element(1, 0x100)
        assert refused.value.message == "element 0x0100 type 1 fails look-up: no valid unit header has its id and type"
        with pytest.raises(fdipack.InvalidArgument, match="type 16: not 0 to 15"):
            image.read_element(16, 0)
        with pytest.raises(TypeError, match="id: an int, not float"):
            image.read_element(0, 1.5)
