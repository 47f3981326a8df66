// Opening, creating and examining flash images.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <fdipack/export.h>

namespace Kestrom {

using ByteVector = std::vector<std::uint8_t>;
using CodeplugBlock = std::pair<std::uint16_t, ByteVector>;
using CodeplugBlockList = std::vector<CodeplugBlock>;

enum class FDIVersion : std::int32_t { Unknown = 0, V2x = 2, V5x = 5 };
enum class ByteOrder : std::int32_t { LittleEndian = 0, BigEndian = 1 };

// One opened or created image. Using it after Release() throws std::logic_error.
class FDIPACK_EXPORT IFDI {
public:
    virtual ~IFDI() = default;
    virtual void Release() = 0;  // frees the image buffer; twice is harmless
    virtual ByteVector FDIRawStream() const = 0;
    virtual std::int32_t UnitGranularity() const = 0;
    virtual FDIVersion Version() const = 0;
    virtual std::uint64_t MaxBlocks() const = 0;
    virtual std::uint64_t Blocks() const = 0;
    virtual std::uint64_t BlockSize() const = 0;
    virtual ByteOrder FDIByteOrder() const = 0;
    // Index of the first block with less than 40 % free space, or -1.
    virtual std::int32_t ValidateFreeSpace() = 0;
};

class FDIPACK_EXPORT FDIEntity {
public:
    FDIEntity() = delete;

    // Opens a copy of fdiStream. Returns nothing for a version other than V2x/V5x.
    static std::unique_ptr<IFDI> CreateFDI(std::span<const std::uint8_t> fdiStream,
                                           FDIVersion version, ByteOrder byteOrder);
    // Opens the image in fdiStream by taking over its bytes, without a copy.
    // Returns nothing for a version other than V2x/V5x; when the image is
    // refused, fdiStream is left holding its bytes.
    static std::unique_ptr<IFDI> AdoptFDI(std::vector<std::uint8_t>&& fdiStream, FDIVersion version,
                                          ByteOrder byteOrder);
    // Creates a blank, erased image; the last block is left without a header.
    static std::unique_ptr<IFDI> CreateFDI(std::uint64_t nBlock, std::uint64_t blockSize,
                                           std::uint64_t granularity, ByteOrder byteOrder,
                                           FDIVersion fdiVersion);
    // Whether the last 16 bytes of the buffer are the header of a data block.
    static bool IsFDIDataBlock(std::span<const std::uint8_t> blockHeaderBuffer,
                               FDIVersion version, ByteOrder byteOrder);
    static std::uint64_t GetMaxFDIBlockHeaderSize();
};

}  // namespace Kestrom
