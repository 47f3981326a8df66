// FDICore<T>: construction, the IFDI properties, bounded access and release.
#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "core/fdi_core.h"

namespace Kestrom {

template <class T>
FDICore<T>::FDICore(std::span<const std::uint8_t> fdiStream, ByteOrder byteOrder)
    : m_blockSize(65536), m_unitGranularity(32), m_byteOrder(byteOrder) {
    if (fdiStream.empty()) throw std::invalid_argument("fdiStream: the image is empty");
    if (fdiStream.size() >= kMaxImageBytes)
        throw std::invalid_argument("fdiStream: images of 2 GiB or more are not supported");
    m_dataLength = fdiStream.size();
    m_pData = std::make_unique_for_overwrite<std::uint8_t[]>(m_dataLength);
    std::copy(fdiStream.begin(), fdiStream.end(), m_pData.get());
    m_fileData = std::make_unique_for_overwrite<FILE_DATA_T>();  // every look-up clears what it reads
    if (!Validate(Image())) throw FDIException(FDIErrorCodes::FDIFailure, m_refusal);
}

template <class T>
FDICore<T>::FDICore(std::uint64_t nBlock, std::uint64_t blockSize, std::uint64_t granularity,
                    ByteOrder byteOrder)
    : m_maxBlocksNum(static_cast<std::uint16_t>(nBlock % 65536)),
      m_blockSize(blockSize),
      m_numOfBlocks(nBlock),
      m_bIsValidated(false),
      m_unitGranularity(granularity),
      m_byteOrder(byteOrder) {
    // Geometry the engine cannot address is refused before anything is allocated.
    if (granularity == 0) throw std::invalid_argument("granularity: must not be 0");
    if (blockSize < static_cast<std::uint64_t>(kBlockInfoSize))
        throw std::invalid_argument("blockSize: a block must hold its 16-byte header");
    if (nBlock != 0 && blockSize > (kMaxImageBytes - 1) / nBlock)
        throw std::invalid_argument("nBlock, blockSize: images of 2 GiB or more are not supported");
    m_dataLength = nBlock * blockSize;
    try {
        m_pData = std::make_unique_for_overwrite<std::uint8_t[]>(m_dataLength);
    } catch (const std::bad_alloc&) {
        throw FDIException(FDIErrorCodes::OutOfRam,
                           "no memory for an image of " + std::to_string(m_dataLength) + " bytes");
    }
    std::fill_n(m_pData.get(), m_dataLength, std::uint8_t{0xFF});
    m_fileData = std::make_unique_for_overwrite<FILE_DATA_T>();  // every look-up clears what it reads
    InitializeBlocksInfo();
    m_bIsValidated = true;
}

template <class T>
void FDICore<T>::InitializeBlocksInfo() {
    for (std::int64_t k = 0; k + 1 < static_cast<std::int64_t>(m_maxBlocksNum); ++k) {
        const auto info = BlockInfoOf(k);
        if (!info) continue;
        std::fill(info->Bytes().begin(), info->Bytes().end(), std::uint8_t{0});
        info->SetEraseCount(0xFFFFFFFF);
        info->SetPhysicalEraseCount(0xFFFFFFFF);
        info->SetStatus(BlockInfo::GetBlockStatusValueWrite());
        info->SetLogicalBlockNum(static_cast<std::uint64_t>(k));
        info->SetPhysicalCopy(1);
        info->SetCurrentState(BlockInfo::kValidState);
    }
}

template <class T>
void FDICore<T>::Release() {
    m_pData.reset();
    m_fileData.reset();
    m_dataLength = 0;
    m_bReleased = true;
    MarkWritten();
}

template <class T>
void FDICore<T>::RequireLive() const {
    if (m_bReleased) throw std::logic_error("the image has been released");
}

template <class T>
ByteVector FDICore<T>::FDIRawStream() const {
    RequireLive();
    const auto bytes = std::min<std::uint64_t>(std::uint64_t{m_maxBlocksNum} * m_blockSize, m_dataLength);
    const auto image = Image();
    return ByteVector(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(bytes));
}

template <class T>
std::int32_t FDICore<T>::UnitGranularity() const {
    RequireLive();
    return static_cast<std::int32_t>(m_unitGranularity);
}

template <class T>
FDIVersion FDICore<T>::Version() const {
    RequireLive();
    return T::kVersion;
}

template <class T>
std::uint64_t FDICore<T>::MaxBlocks() const {
    RequireLive();
    return m_maxBlocksNum;
}

template <class T>
std::uint64_t FDICore<T>::Blocks() const {
    RequireLive();
    return m_numOfBlocks;
}

template <class T>
std::uint64_t FDICore<T>::BlockSize() const {
    RequireLive();
    return m_blockSize;
}

template <class T>
ByteOrder FDICore<T>::FDIByteOrder() const {
    RequireLive();
    return m_byteOrder;
}

template <class T>
std::span<std::uint8_t> FDICore<T>::Image() const {
    return {m_pData.get(), static_cast<std::size_t>(m_dataLength)};
}

template <class T>
std::optional<typename FDICore<T>::BlockInfo> FDICore<T>::BlockInfoOf(std::int64_t block) const {
    if (block < 0) return std::nullopt;
    const auto end = (block + 1) * static_cast<std::int64_t>(m_blockSize);
    return ViewAt<BlockInfo>(Image(), end - kBlockInfoSize, m_byteOrder);
}

template <class T>
std::optional<typename FDICore<T>::UnitHeader> FDICore<T>::UnitHeaderAt(std::int64_t pos) const {
    return ViewAt<UnitHeader>(Image(), pos, m_byteOrder);
}

template <class T>
std::optional<typename FDICore<T>::TableEntry> FDICore<T>::TableEntryAt(std::int64_t pos) const {
    return ViewAt<TableEntry>(Image(), pos, m_byteOrder);
}

template <class T>
bool FDICore<T>::IsBlockInUse(std::int64_t block) const {
    const auto info = BlockInfoOf(block);
    return info && info->IsInUse();
}

template <class T>
bool FDICore<T>::IsDataBlock(const std::uint8_t* pBlockHeaderBuffer, std::size_t size,
                             ByteOrder byteOrder) {
    if (pBlockHeaderBuffer == nullptr) throw std::invalid_argument("pBlockHeaderBuffer");
    if (size != static_cast<std::size_t>(kBlockInfoSize)) return false;
    std::array<std::uint8_t, 16> record{};
    std::copy_n(pBlockHeaderBuffer, record.size(), record.begin());
    return !BlockInfo(std::span<std::uint8_t, 16>(record)).IsFreeBlock(byteOrder);
}

}  // namespace Kestrom
