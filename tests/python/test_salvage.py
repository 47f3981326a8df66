"""image.salvage(): an intact codeplug comes back whole, a damaged unit costs
exactly its bytes, and a blank image says why there is nothing."""
import fdipack
from conftest import AB, arranged, sample_codeplug


def test_salvage(fmt):
    with fdipack.create(format=fmt) as blank:
        blank.write_codeplug(sample_codeplug(), 30000)
        raw = bytes(blank)
        intact = blank.salvage()
    written = {b.id: b.data for b in arranged(sample_codeplug(), int(fmt[1]))}
    assert {b.id: b.data for b in intact.blocks} == written
    assert all(b.status == "intact" and not b.found_without_map and b.lost == [] for b in intact.blocks)
    assert (intact.unusable_records, intact.map_problem) == ([], "")

    # A byte of AB's data changed: the checksum of the unit holding it differs.
    at = raw.index(written[AB][244:276])
    with fdipack.open(raw[:at] + bytes([raw[at] ^ 1]) + raw[at + 1:], fmt) as image:
        damaged = image.salvage()
    ab = next(b for b in damaged.blocks if b.id == AB)
    assert ab.name == "AB" and ab.status in ("partial", "lost") and ab.lost
    lost = set()
    for r in ab.lost:
        assert 0 <= r.start < r.end <= len(written[AB]) and "checksum differs" in r.reason
        lost.update(range(r.start, r.end))
    assert any(i % 256 == 244 for i in lost)
    assert ab.data == bytes(0xFF if i in lost else x for i, x in enumerate(written[AB]))
    assert [(b.id, b.data, b.status) for b in damaged.blocks if b.id != AB] == \
        [(b.id, b.data, "intact") for b in intact.blocks if b.id != AB]

    with fdipack.create(format=fmt) as nothing:
        empty = nothing.salvage()
    assert empty.blocks == [] and "no codeplug map" in empty.map_problem
