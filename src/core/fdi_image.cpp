// FDIImage<T>: construction, release, opening (validating an image and working
// out its geometry from the bytes alone) and the geometry arithmetic.
#include "core/fdi_image.h"

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fdipack/fdi_errors.h>

#include "core/erased_bytes.h"
#include "core/header_list.h"

namespace Kestrom {

template <class T>
void FDIImage<T>::RequireOpenableLength(std::size_t length) {
    if (length == 0) throw std::invalid_argument("fdiStream: the image is empty");
    if (length >= kMaxImageBytes) throw std::invalid_argument("fdiStream: images of 2 GiB or more are not supported");
}

// Validated in place first, so that an image refused costs no copy.
template <class T>
FDIImage<T>::FDIImage(std::span<const std::uint8_t> fdiStream, ByteOrder byteOrder)
    : FDIImage(fdiStream, byteOrder, ReadOnlyView{}) {
    auto owned = ImageBuffer::Allocated(m_dataLength);
    std::copy(fdiStream.begin(), fdiStream.end(), owned.Data());
    m_buffer = std::move(owned);
}

// Validated before it is taken over, so that a refused vector stays the caller's.
template <class T>
FDIImage<T>::FDIImage(std::vector<std::uint8_t>&& fdiStream, ByteOrder byteOrder)
    : m_blockSize(65536), m_unitGranularity(32), m_byteOrder(byteOrder) {
    RequireOpenableLength(fdiStream.size());
    if (!Validate(fdiStream)) throw FDIException(FDIErrorCodes::FDIFailure, m_refusal);
    m_dataLength = fdiStream.size();
    m_buffer = ImageBuffer::Adopted(std::move(fdiStream));
}

template <class T>
FDIImage<T>::FDIImage(std::span<const std::uint8_t> fdiStream, ByteOrder byteOrder, ReadOnlyView)
    : m_blockSize(65536), m_unitGranularity(32), m_byteOrder(byteOrder) {
    RequireOpenableLength(fdiStream.size());
    m_dataLength = fdiStream.size();
    m_buffer = ImageBuffer::Borrowed(fdiStream);
    if (!Validate(Bytes())) throw FDIException(FDIErrorCodes::FDIFailure, m_refusal);
}

template <class T>
FDIImage<T>::FDIImage(std::uint64_t nBlock, std::uint64_t blockSize, std::uint64_t granularity,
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
        m_buffer = ImageBuffer::Allocated(m_dataLength);
    } catch (const std::bad_alloc&) {
        throw FDIException(FDIErrorCodes::OutOfRam,
                           "no memory for an image of " + std::to_string(m_dataLength) + " bytes");
    }
    std::fill_n(m_buffer.Data(), m_dataLength, std::uint8_t{0xFF});
    InitializeBlocksInfo();
    m_bIsValidated = true;
}

template <class T>
void FDIImage<T>::InitializeBlocksInfo() {
    for (std::int64_t k = 0; k + 1 < static_cast<std::int64_t>(m_maxBlocksNum); ++k) {
        const auto info = WritableBlockInfoOf(k);
        if (!info) continue;
        std::fill(info->Bytes().begin(), info->Bytes().end(), std::uint8_t{0});
        info->SetEraseCount(0xFFFFFFFF);
        info->SetPhysicalEraseCount(0xFFFFFFFF);
        info->SetStatus(BlockInfo::GetBlockStatusValueWrite());
        info->SetLogicalBlockNum(k);
        info->SetPhysicalCopy(1);
        info->SetCurrentState(BlockInfo::kValidState);
    }
}

template <class T>
void FDIImage<T>::Release() noexcept {
    m_buffer.Reset();
    m_dataLength = 0;
    m_bReleased = true;
    MarkWritten();
}

template <class T>
void FDIImage<T>::RequireLive() const {
    if (m_bReleased) throw std::logic_error("the image has been released");
}

template <class T>
ByteVector FDIImage<T>::RawStream() const {
    RequireLive();
    // The cap keeps the end iterator inside the buffer should count times block size exceed the
    // length.
    const auto bytes = std::min<std::uint64_t>(std::uint64_t{m_maxBlocksNum} * m_blockSize, m_dataLength);
    const auto image = Bytes();
    return ByteVector(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(bytes));
}

// A data block here means no more than a record that is not free. A null pointer raises, while a
// wrong size just answers false.
template <class T>
bool FDIImage<T>::IsDataBlock(const std::uint8_t* pBlockHeaderBuffer, std::size_t size,
                              ByteOrder byteOrder) {
    if (pBlockHeaderBuffer == nullptr) throw std::invalid_argument("pBlockHeaderBuffer");
    if (size != static_cast<std::size_t>(kBlockInfoSize)) return false;
    // BlockInfo is a view over writable bytes, so the caller's const bytes are copied to a local
    // record first.
    std::array<std::uint8_t, 16> record{};
    std::copy_n(pBlockHeaderBuffer, record.size(), record.begin());
    return !BlockInfo(std::span<std::uint8_t, 16>(record)).IsFreeBlock(byteOrder);
}

template <class T>
FDIImage<T>::FDIImage(const FDIImage& other, CloneTag)
    : m_maxBlocksNum(other.m_maxBlocksNum),
      m_blockSize(other.m_blockSize),
      m_numOfBlocks(other.m_numOfBlocks),
      m_dataLength(other.m_dataLength),
      m_bIsValidated(true),
      m_unitGranularity(other.m_unitGranularity),
      m_byteOrder(other.m_byteOrder) {
    try {
        m_buffer = ImageBuffer::Allocated(m_dataLength);
    } catch (const std::bad_alloc&) {
        throw FDIException(FDIErrorCodes::OutOfRam,
                           "no memory for a copy of an image of " + std::to_string(m_dataLength) + " bytes");
    }
}

template <class T>
void FDIImage<T>::CopyFrom(const FDIImage& other) {
    RequireLive();
    other.RequireLive();
    if (other.m_dataLength != m_dataLength)
        throw std::invalid_argument("other: images of different lengths");
    const auto source = other.Bytes();
    std::copy(source.begin(), source.end(), WritableBytes().begin());
}

template <class T>
bool FDIImage<T>::Validate(std::span<const std::uint8_t> byBuffer) {
    if (byBuffer.data() == nullptr) return m_bIsValidated;
    if (m_bIsValidated) return true;
    m_refusal.clear();
    const bool sized = m_bIsValidated = CalculateSectorSize(byBuffer);
    if (m_bIsValidated) m_bIsValidated = CalculateVersion(byBuffer) != 0;
    if (m_bIsValidated) m_bIsValidated = CheckFdiCorrectness(byBuffer) != 0;
    if (m_bIsValidated) m_bIsValidated = CalculateGranularity(byBuffer) != 0;
    // A step after the block size refused an image taken at 128 KiB: say what
    // refused 64 KiB too.
    if (sized && !m_bIsValidated && !m_blockSizeFallback.empty())
        m_refusal = "at 64 KiB " + m_blockSizeFallback + "; at 128 KiB " + m_refusal;
    return m_bIsValidated;
}

// Block size 65536 when every 64 KiB block carries a distinct logical block
// number below the block count, except at most one erased number; otherwise
// 131072 when the length allows it, taken without a check.
template <class T>
bool FDIImage<T>::CalculateSectorSize(std::span<const std::uint8_t> byBuffer) {
    struct Candidate {
        std::uint64_t size;
        bool checkNumbers;
    };
    constexpr std::array<Candidate, 2> kCandidates{
        {{kDetectableBlockSizes[0], true}, {kDetectableBlockSizes[1], false}}};

    const auto length = static_cast<std::int64_t>(byBuffer.size());
    m_blockSizeFallback.clear();
    if (const auto refusal = ImageLengthRefusal(static_cast<std::uint64_t>(length))) {
        m_refusal = *refusal;
        return false;
    }
    m_maxBlocksNum = static_cast<std::uint16_t>(length / 65536);
    std::vector<std::uint8_t> seen;
    try {
        seen.resize(m_maxBlocksNum);
    } catch (const std::bad_alloc&) {
        throw FDIException(FDIErrorCodes::OutOfRam, "no memory for a table of " + std::to_string(m_maxBlocksNum) +
                                                        " logical block numbers");
    }

    std::string refused64;  // why 64 KiB blocks were refused
    for (const auto& candidate : kCandidates) {
        std::fill(seen.begin(), seen.end(), std::uint8_t{0});
        int freeBlocks = 0;
        m_maxBlocksNum = 0;
        m_blockSize = candidate.size;
        const auto size = static_cast<std::int64_t>(candidate.size);
        if (length % size != 0) {
            m_refusal = "at 64 KiB " + refused64 + "; at 128 KiB the image of " + std::to_string(length) +
                        " bytes is not a whole number of blocks";
            break;
        }
        const auto n = static_cast<std::uint16_t>(length / size);
        m_maxBlocksNum = n;
        if (!candidate.checkNumbers) {
            m_blockSizeFallback = refused64;
            break;
        }

        const auto numberOf = [&](std::int64_t k) {
            const auto info = ViewAt<BlockInfo>(byBuffer, (k + 1) * size - kBlockInfoSize, m_byteOrder);
            return info ? info->GetLogicalBlockNum() : T::kErasedLogicalBlockNum;
        };
        for (std::int64_t k = 0; k < n && refused64.empty(); ++k) {
            const std::uint64_t number = numberOf(k);
            if (number < n) {
                if (seen[number] != 0) {
                    std::int64_t first = 0;
                    while (numberOf(first) != number) ++first;
                    refused64 = "blocks " + std::to_string(first) + " and " + std::to_string(k) +
                                " both carry logical block " + std::to_string(number);
                }
                seen[number] = 1;
            } else if (number == T::kErasedLogicalBlockNum) {
                ++freeBlocks;
            } else {
                refused64 = "block " + std::to_string(k) + " carries logical block " + std::to_string(number) +
                            ", not below the block count " + std::to_string(n);
            }
        }
        if (refused64.empty() && freeBlocks > 1)
            refused64 = std::to_string(freeBlocks) + " blocks carry no logical number; at most 1 may";
        if (refused64.empty()) break;
    }
    m_numOfBlocks = m_maxBlocksNum;
    return m_maxBlocksNum != 0;
}

// The version is named by the caller; this only checks that some block's unit
// header list ends (at its first erased 4-byte word) at a nonzero multiple of
// the version's header size.
template <class T>
std::int32_t FDIImage<T>::CalculateVersion(std::span<const std::uint8_t> byBuffer) {
    const auto blockSize = static_cast<std::int64_t>(m_blockSize);
    const std::int64_t limit = blockSize - kBlockInfoSize;
    for (std::int64_t k = 0; k < m_maxBlocksNum; ++k) {
        const auto block = BytesAt(byBuffer, k * blockSize, blockSize);
        if (!block) break;
        std::int64_t w = 0;
        while (w < limit) {
            const auto word = block->subspan(static_cast<std::size_t>(w), 4);
            if (word[0] == 0xFF && word[1] == 0xFF && word[2] == 0xFF && word[3] == 0xFF) break;
            w += 4;
        }
        if (w != 0 && w % kUnitHeaderSize == 0) return 1;
    }
    m_refusal = "no block has a unit header list ending at a nonzero multiple of " + std::to_string(kUnitHeaderSize) +
                " bytes";
    return 0;
}

// At most one free block among all but the last; the last block's state does not matter.
template <class T>
std::int32_t FDIImage<T>::CheckFdiCorrectness(std::span<const std::uint8_t> byBuffer) {
    const auto length = static_cast<std::int64_t>(byBuffer.size());
    const auto blockSize = static_cast<std::int64_t>(m_blockSize);
    if (length == 0) return m_maxBlocksNum != 0 ? 1 : 0;
    // GCOVR_EXCL_START: opening asks only once it has found whole blocks
    if (blockSize > length) {
        m_maxBlocksNum = 0;
        m_refusal = "the image of " + std::to_string(length) + " bytes is smaller than one block of " +
                    std::to_string(blockSize);
        return 0;
    }
    // GCOVR_EXCL_STOP
    const auto buffer = byBuffer;
    int freeBlocks = 0;
    std::int64_t firstFree = -1;
    std::int64_t walked = 0;
    while ((walked + 1) * blockSize <= length) {
        if (freeBlocks >= 2) {
            m_refusal = "blocks " + std::to_string(firstFree) + " and " + std::to_string(walked - 1) +
                        " are both free; at most 1 block before the last may be";
            return 0;
        }
        const auto info = ViewAt<BlockInfo>(buffer, (walked + 1) * blockSize - kBlockInfoSize, m_byteOrder);
        if (info && info->IsFreeBlock()) {
            if (++freeBlocks == 1) firstFree = walked;
        }
        ++walked;
    }
    m_maxBlocksNum = static_cast<std::uint16_t>(walked);
    return m_maxBlocksNum != 0 ? 1 : 0;
}

// The granularity is the distance from the end of the header list's erased gap
// to the BLOCK_INFO, rounded up to 32, divided by the Offset of the block's last
// live unit, when that gives 32 or 128. Blocks that cannot decide are passed over.
template <class T>
std::int32_t FDIImage<T>::CalculateGranularity(std::span<const std::uint8_t> byBuffer) {
    const auto buffer = byBuffer;
    const auto blockSize = static_cast<std::int64_t>(m_blockSize);
    const std::int64_t infoStart = blockSize - kBlockInfoSize;  // within the block
    for (std::int64_t k = 0; k < m_maxBlocksNum; ++k) {
        const std::int64_t start = k * blockSize;
        const auto info = ViewAt<BlockInfo>(buffer, start + infoStart, m_byteOrder);
        if (!info || !info->IsInUse()) continue;

        std::uint64_t liveOffset = 0;
        bool lastWasVoid = true;  // a block with no headers counts as such
        HeaderList<T> list(buffer, m_byteOrder, start, ListBound::OwnBlock(start + infoStart, kUnitHeaderSize));
        for (const auto& slot : list) {
            lastWasVoid = slot.header.IsNotUsed() || slot.header.IsInvalid();
            if (!lastWasVoid) liveOffset = slot.header.GetOffset();
        }
        const auto end = list.End();
        if (!end.emptySlot) continue;  // the list runs into the BLOCK_INFO
        const std::int64_t emptyAt = end.pos - start;
        if (liveOffset < 15 || lastWasVoid) continue;

        std::int64_t p = emptyAt + kUnitHeaderSize;
        if (p > infoStart) continue;
        if (const auto gap = BytesAt(buffer, start + p, infoStart - p)) p += static_cast<std::int64_t>(ErasedPrefixLength(*gap));
        const auto distance = static_cast<std::uint64_t>(((infoStart - p) + 31) & ~std::int64_t{31});
        const std::uint64_t quotient = distance / liveOffset;
        if (quotient == 32 || quotient == 128) {
            m_unitGranularity = quotient;
            break;
        }
    }
    // GCOVR_EXCL_START: opening starts from 32, which stands when no block decides
    if (m_unitGranularity == 32 || m_unitGranularity == 128) return 1;
    m_refusal = "no block in use decides the unit granularity";
    return 0;
    // GCOVR_EXCL_STOP
}

// The member definitions are in this source file and the header declares these instantiations
// extern, so another traits type needs a line in both places to link.
template class FDIImage<FDI_TYPE_V2>;
template class FDIImage<FDI_TYPE_V5>;

}  // namespace Kestrom
