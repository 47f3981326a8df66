"""image.verify(): the findings of the tool's verify, as Finding records; a
sound codeplug gives no error, a changed data byte the checksum error."""
import fdipack
from conftest import AB, arranged, sample_codeplug


def test_verify(fmt):
    with fdipack.create(format=fmt) as blank:
        blank.write_codeplug(sample_codeplug(), 30000)
        raw = bytes(blank)
        assert [f for f in blank.verify() if f.severity == "error"] == []
    written = {b.id: b.data for b in arranged(sample_codeplug(), int(fmt[1]))}

    at = raw.index(written[AB][244:276])
    with fdipack.open(raw[:at] + bytes([raw[at] ^ 1]) + raw[at + 1:], fmt) as image:
        findings = image.verify()
    checksums = [f for f in findings if f.check == "checksum"]
    assert len(checksums) == 1
    found = checksums[0]
    assert isinstance(found, fdipack.Finding) and found.severity == "error"
    assert 0 < found.offset < at and "(block AB)" in found.message
    assert [f.offset for f in findings] == sorted(f.offset for f in findings)

    with fdipack.create(format=fmt) as nothing:
        assert [(f.severity, f.check) for f in nothing.verify()] == [("notice", "codeplug")]
