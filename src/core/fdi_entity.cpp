// The static entry points for opening, creating and testing images.
#include <stdexcept>
#include <utility>

#include <fdipack/fdi.h>

#include "core/fdi_core.h"
#include "core/image_geometry.h"
#include "errors/boundary_guard.h"

namespace Kestrom {

// Picks the engine instantiation that matches the format version named by the caller; the version
// is not detected from the bytes. Both creation routes end in an FDICore over that version's
// traits, owned by the returned pointer. A version other than V2x or V5x yields a null pointer
// rather than an exception, so callers must test the result. The block test needs no opened image,
// and it and the creation routes do their work inside RunGuarded.
std::unique_ptr<IFDI> FDIEntity::CreateFDI(std::span<const std::uint8_t> fdiStream,
                                           FDIVersion version, ByteOrder byteOrder) {
    return RunGuarded([&]() -> std::unique_ptr<IFDI> {
        switch (version) {
            case FDIVersion::V2x: return std::make_unique<FDICore<FDI_TYPE_V2>>(fdiStream, byteOrder);
            case FDIVersion::V5x: return std::make_unique<FDICore<FDI_TYPE_V5>>(fdiStream, byteOrder);
            default: return nullptr;
        }
    });
}

std::unique_ptr<IFDI> FDIEntity::AdoptFDI(std::vector<std::uint8_t>&& fdiStream, FDIVersion version,
                                          ByteOrder byteOrder) {
    return RunGuarded([&]() -> std::unique_ptr<IFDI> {
        switch (version) {
            case FDIVersion::V2x: return std::make_unique<FDICore<FDI_TYPE_V2>>(std::move(fdiStream), byteOrder);
            case FDIVersion::V5x: return std::make_unique<FDICore<FDI_TYPE_V5>>(std::move(fdiStream), byteOrder);
            default: return nullptr;
        }
    });
}

std::unique_ptr<IFDI> FDIEntity::CreateFDI(std::uint64_t nBlock, std::uint64_t blockSize,
                                           std::uint64_t granularity, ByteOrder byteOrder,
                                           FDIVersion fdiVersion) {
    return RunGuarded([&]() -> std::unique_ptr<IFDI> {
        // The engine itself takes any granularity but 0; what the library hands
        // out must be one the write-in and the 32-bit property can take.
        if (const auto why = GranularityRefusal(granularity)) throw std::invalid_argument("granularity: " + *why);
        switch (fdiVersion) {
            case FDIVersion::V2x:
                return std::make_unique<FDICore<FDI_TYPE_V2>>(nBlock, blockSize, granularity, byteOrder);
            case FDIVersion::V5x:
                return std::make_unique<FDICore<FDI_TYPE_V5>>(nBlock, blockSize, granularity, byteOrder);
            default: return nullptr;
        }
    });
}

bool FDIEntity::IsFDIDataBlock(std::span<const std::uint8_t> blockHeaderBuffer, FDIVersion version,
                               ByteOrder byteOrder) {
    return RunGuarded([&]() -> bool {
        // Tested before the length, so an unknown version gives false even with a short buffer.
        if (version != FDIVersion::V2x && version != FDIVersion::V5x) return false;
        constexpr std::size_t kHeader = 16;
        if (blockHeaderBuffer.size() < kHeader)
            throw std::invalid_argument("blockHeaderBuffer: shorter than a 16-byte block header");
        // The header is the tail of a block, so a whole block may be passed: of 65536 bytes, those
        // from 65520 on are judged.
        const auto last = blockHeaderBuffer.last(kHeader);
        return version == FDIVersion::V2x
                   ? FDICore<FDI_TYPE_V2>::IsDataBlock(last.data(), last.size(), byteOrder)
                   : FDICore<FDI_TYPE_V5>::IsDataBlock(last.data(), last.size(), byteOrder);
    });
}

std::uint64_t FDIEntity::GetMaxFDIBlockHeaderSize() {
    // The larger of the two sizes, so a buffer of this length fits either version's header.
    return std::max(FDIBlockInfo<FDI_TYPE_V2>::GetBlockInfoSize(),
                    FDIBlockInfo<FDI_TYPE_V5>::GetBlockInfoSize());
}

}  // namespace Kestrom
