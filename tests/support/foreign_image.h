// An IFDI that is not one of the library's images, as a host might implement
// one: what every entry point taking an IFDI must refuse.
#pragma once

#include <fdipack/fdi.h>

namespace fdipack_test {

class ForeignImage final : public Kestrom::IFDI {
public:
    explicit ForeignImage(Kestrom::FDIVersion version) : m_version(version) {}
    void Release() override {}
    Kestrom::ByteVector FDIRawStream() const override { return {}; }
    std::int32_t UnitGranularity() const override { return 32; }
    Kestrom::FDIVersion Version() const override { return m_version; }
    std::uint64_t MaxBlocks() const override { return 4; }
    std::uint64_t Blocks() const override { return 4; }
    std::uint64_t BlockSize() const override { return 65536; }
    Kestrom::ByteOrder FDIByteOrder() const override { return Kestrom::ByteOrder::LittleEndian; }
    std::int32_t ValidateFreeSpace() override { return -1; }

private:
    Kestrom::FDIVersion m_version;
};

}  // namespace fdipack_test
