// FDIImage<T>: the bytes of one flash image and its geometry, over the format
// traits T. It opens an image from its bytes alone (block size, block count,
// unit granularity) or makes a blank one, and hands out the bounded views
// through which every other part of the engine reads and writes: views it
// makes carry the image's byte order, which lives nowhere else.
//
// Positions are byte offsets from the start of the image as signed numbers;
// images of 2 GiB or more are refused, so every position inside one fits 32 bits.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <fdipack/fdi.h>

#include "core/image_buffer.h"
#include "core/image_geometry.h"
#include "core/image_stamp.h"
#include "format/block_info.h"
#include "format/group_sequence_table.h"
#include "format/unit_header.h"

namespace Kestrom {

template <class T>
class FDIImage {
public:
    using Traits = T;
    // The views a const image hands out, which read only.
    using BlockInfo = typename FDIBlockInfo<T>::ReadOnly;
    using UnitHeader = typename FDIUnitHeader<T>::ReadOnly;
    using TableEntry = typename FDIGroupSequenceTable<T>::ReadOnly;
    // The views of the write path.
    using WritableBlockInfo = FDIBlockInfo<T>;
    using WritableUnitHeader = FDIUnitHeader<T>;

    static constexpr int kUnitHeaderSize = static_cast<int>(UnitHeader::GetSize());
    static constexpr int kBlockInfoSize = static_cast<int>(BlockInfo::GetBlockInfoSize());
    static constexpr int kTableEntrySize = TableEntry::GetTableEntrySize();

    // Opens a copy of an image; raises FDIException(FDIFailure, why) if it fails validation.
    FDIImage(std::span<const std::uint8_t> fdiStream, ByteOrder byteOrder);
    // Opens an image by taking over `fdiStream`'s bytes; the vector is left as
    // it was when the image fails validation.
    FDIImage(std::vector<std::uint8_t>&& fdiStream, ByteOrder byteOrder);
    // Opens an image over `fdiStream` in place, for reading only (image_buffer.h).
    FDIImage(std::span<const std::uint8_t> fdiStream, ByteOrder byteOrder, ReadOnlyView);
    // A blank, erased image.
    FDIImage(std::uint64_t nBlock, std::uint64_t blockSize, std::uint64_t granularity, ByteOrder byteOrder);
    // An image of `other`'s geometry and byte order, its bytes left for CopyFrom.
    struct CloneTag {};
    FDIImage(const FDIImage& other, CloneTag);

    FDIImage(const FDIImage&) = delete;
    FDIImage& operator=(const FDIImage&) = delete;

    // --- lifecycle -------------------------------------------------------------
    void Release() noexcept;
    bool IsReleased() const noexcept { return m_bReleased; }
    // Raises std::logic_error once the image has been released.
    void RequireLive() const;
    // Replaces the bytes with those of `other`, which must have the same length.
    void CopyFrom(const FDIImage& other);

    // --- properties ------------------------------------------------------------
    std::uint64_t MaxBlocks() const noexcept { return m_maxBlocksNum; }
    std::uint64_t Blocks() const noexcept { return m_numOfBlocks; }
    std::uint64_t BlockSize() const noexcept { return m_blockSize; }
    std::uint64_t UnitGranularity() const noexcept { return m_unitGranularity; }
    ByteOrder Order() const noexcept { return m_byteOrder; }
    // The bytes FDIRawStream hands out: the first MaxBlocks() blocks.
    ByteVector RawStream() const;

    // --- validation and geometry of an opened image ------------------------------
    bool Validate(std::span<const std::uint8_t> byBuffer);
    static bool IsDataBlock(const std::uint8_t* pBlockHeaderBuffer, std::size_t size, ByteOrder byteOrder);
    bool CalculateSectorSize(std::span<const std::uint8_t> byBuffer);
    std::int32_t CalculateVersion(std::span<const std::uint8_t> byBuffer);
    std::int32_t CheckFdiCorrectness(std::span<const std::uint8_t> byBuffer);
    std::int32_t CalculateGranularity(std::span<const std::uint8_t> byBuffer);
    void InitializeBlocksInfo();
    // Why 64 KiB blocks were refused when the image was taken at 128 KiB
    // without a check of its logical block numbers; empty otherwise.
    const std::string& BlockSizeFallback() const noexcept { return m_blockSizeFallback; }

    // --- bounded access ----------------------------------------------------------
    // Reading: the bytes and views of a const image, which cannot write.
    std::span<const std::uint8_t> Bytes() const noexcept { return {m_buffer.Data(), static_cast<std::size_t>(m_dataLength)}; }
    std::int64_t DataLength() const noexcept { return static_cast<std::int64_t>(m_dataLength); }
    // Nothing for a block the image does not have, so no product below can wrap.
    std::optional<BlockInfo> BlockInfoOf(std::int64_t block) const noexcept {
        if (block < 0 || block >= NumBlocks()) return std::nullopt;
        return ViewAt<BlockInfo>(Bytes(), BlockInfoPosition(block), m_byteOrder);
    }
    std::optional<UnitHeader> UnitHeaderAt(std::int64_t pos) const noexcept {
        return ViewAt<UnitHeader>(Bytes(), pos, m_byteOrder);
    }
    std::optional<TableEntry> TableEntryAt(std::int64_t pos) const noexcept {
        return ViewAt<TableEntry>(Bytes(), pos, m_byteOrder);
    }
    // A 16-bit field of a multi-instance head at `pos`.
    std::optional<std::uint16_t> Read16At(std::int64_t pos) const noexcept {
        return Kestrom::Read16At(Bytes(), pos, m_byteOrder);
    }
    // Whether block `block` takes part in walks: its BLOCK_INFO valid and in BLOCK_STATUS_WRITE.
    bool IsBlockInUse(std::int64_t block) const noexcept {
        const auto info = BlockInfoOf(block);
        return info && info->IsInUse();
    }
    // LogicalBlockNum of the block that holds position `pos`; -1 when none.
    std::int32_t LogicalBlockOf(std::int64_t pos) const noexcept {
        const auto info = BlockInfoOf(BlockIndexOf(pos));
        return info ? info->GetLogicalBlockNum() : -1;
    }

    // --- geometry for position arithmetic -------------------------------------------
    // As signed 64-bit numbers. A created image may carry any block size or
    // granularity; values beyond the largest image are cut to it, which changes
    // no answer, since nothing that large fits.
    std::int64_t BlockBytes() const noexcept { return Capped(m_blockSize); }
    std::int64_t GranuleBytes() const noexcept { return Capped(m_unitGranularity); }
    std::int64_t NumBlocks() const noexcept { return Capped(m_numOfBlocks); }
    // pos / B and bytes / G, without a division where B or G is a power of two.
    std::int64_t BlockIndexOf(std::int64_t pos) const noexcept { return DivideBy(pos, BlockBytes()); }
    std::int64_t GranulesIn(std::int64_t bytes) const noexcept { return DivideBy(bytes, GranuleBytes()); }
    // `units` granularity units in bytes.
    std::int64_t UnitBytes(std::uint64_t units) const noexcept { return static_cast<std::int64_t>(units) * GranuleBytes(); }
    // Where block `block`'s BLOCK_INFO, its last bytes, begins.
    std::int64_t BlockInfoPosition(std::int64_t block) const noexcept { return (block + 1) * BlockBytes() - kBlockInfoSize; }

    // --- the traits' limits and multi-instance tests, bound to this image -----------
    std::uint64_t GetMaxEntriesInGroupTable() const noexcept { return T::GetMaxEntriesInGroupTable(m_blockSize); }
    int GetMaxEntriesInSequenceTable() const noexcept { return static_cast<int>(GranuleBytes() / kTableEntrySize); }
    int GetMaxSizeOfMultiInstance() const noexcept { return T::GetMaxSizeOfMultiInstance(GranuleBytes()); }
    std::int64_t GetMultiInstLoc(std::int64_t loc, std::int64_t instance) const noexcept {
        return T::GetMultiInstLoc(Bytes(), loc, instance, m_byteOrder);
    }
    int MultiInstanceIsInvalid(std::int64_t data_loc, std::int64_t instance) const noexcept {
        return T::MultiInstanceIsInvalid(Bytes(), data_loc, instance);
    }
    int MultiInstanceIsValid(std::int64_t data_loc, std::int64_t instance) const noexcept {
        return T::MultiInstanceIsValid(Bytes(), data_loc, instance);
    }
    bool MultiInstanceIsAllocating(std::int64_t data_loc, std::int64_t instance) const noexcept {
        return T::MultiInstanceIsAllocating(Bytes(), data_loc, instance);
    }
    bool MultiInstanceIsEmpty(std::int64_t data_loc, std::int64_t instance) const noexcept {
        return T::MultiInstanceIsEmpty(Bytes(), data_loc, instance);
    }

    // --- writing ----------------------------------------------------------------------
    // The one way to the bytes for writing: each renews the stamp as it hands
    // them out, so that nothing learnt about the bytes before (an element index,
    // an insertion cursor, list ends) is taken for the bytes after. Write with
    // what they give at once: kept past a later read, they would write under
    // the stamp that read learnt.
    std::span<std::uint8_t> WritableBytes() noexcept {
        MarkWritten();
        return {m_buffer.Data(), static_cast<std::size_t>(m_dataLength)};
    }
    std::optional<WritableBlockInfo> WritableBlockInfoOf(std::int64_t block) noexcept {
        if (block < 0 || block >= NumBlocks()) return std::nullopt;
        return ViewAt<WritableBlockInfo>(WritableBytes(), BlockInfoPosition(block), m_byteOrder);
    }
    std::optional<WritableUnitHeader> WritableUnitHeaderAt(std::int64_t pos) noexcept {
        return ViewAt<WritableUnitHeader>(WritableBytes(), pos, m_byteOrder);
    }

    // --- stamps (image_stamp.h) -------------------------------------------------------
    std::uint64_t ImageStamp() const noexcept { return m_imageStamp; }
    // Renews the stamp; the write path does so itself.
    void MarkWritten() noexcept { m_imageStamp = NextImageStamp(); }

private:
    // The length checks of every opening from bytes.
    static void RequireOpenableLength(std::size_t length);

    static std::int64_t Capped(std::uint64_t n) noexcept {
        return static_cast<std::int64_t>(std::min<std::uint64_t>(n, kMaxImageBytes));
    }
    // Block sizes and granularities are powers of two, but for created images,
    // which may carry any; then, as for negative numbers, the division stands.
    // (Not std::has_single_bit, which is a library call where the target has no
    // population count instruction.)
    static std::int64_t DivideBy(std::int64_t n, std::int64_t d) noexcept {
        if (n >= 0 && d > 0 && (d & (d - 1)) == 0) return n >> std::countr_zero(static_cast<std::uint64_t>(d));
        return n / d;
    }

    std::uint16_t m_maxBlocksNum = 0;
    std::uint64_t m_blockSize = 65536;
    std::uint64_t m_numOfBlocks = 0;
    ImageBuffer m_buffer;
    std::uint64_t m_dataLength = 0;
    bool m_bIsValidated = false;
    std::uint64_t m_unitGranularity = 32;
    ByteOrder m_byteOrder = ByteOrder::LittleEndian;
    bool m_bReleased = false;
    std::string m_refusal;
    std::string m_blockSizeFallback;
    std::uint64_t m_imageStamp = NextImageStamp();
};

extern template class FDIImage<FDI_TYPE_V2>;
extern template class FDIImage<FDI_TYPE_V5>;

}  // namespace Kestrom
