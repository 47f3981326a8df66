// FDICore<T>: one flash image in memory, over the format traits T
// (FDI_TYPE_V2 or FDI_TYPE_V5). The only implementation of IFDI.
//
// Positions are byte offsets from the start of the image as 32-bit signed
// integers, -1 meaning none; images of 2 GiB or more are refused, so every
// position inside an image fits. Arithmetic on header fields is done in 64 bits
// and bounded before use. All image bytes are reached through the bounded views
// below.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fdipack/fdi.h>
#include <fdipack/fdi_errors.h>

#include "core/element_bytes.h"
#include "core/element_index.h"
#include "core/file_data.h"
#include "core/image_geometry.h"
#include "core/image_stamp.h"
#include "core/insertion_cursor.h"
#include "core/location_fault.h"
#include "core/write_journal.h"
#include "format/block_info.h"
#include "format/group_sequence_table.h"
#include "format/unit_header.h"

namespace Kestrom {

template <class T>
class FDICore final : public IFDI {
public:
    using Traits = T;
    using BlockInfo = FDIBlockInfo<T>;
    using UnitHeader = FDIUnitHeader<T>;
    using TableEntry = FDIGroupSequenceTable<T>;

    static constexpr int ANY_OBJECT_TYPE = 22;
    static constexpr int kUnitHeaderSize = static_cast<int>(UnitHeader::GetSize());
    static constexpr int kBlockInfoSize = static_cast<int>(BlockInfo::GetBlockInfoSize());
    static constexpr int kTableEntrySize = TableEntry::GetTableEntrySize();
    // Images are addressed with signed 32-bit positions.
    static constexpr std::uint64_t kMaxImageBytes = Kestrom::kMaxImageBytes;

    // Opens a copy of an image; raises FDIException(FDIFailure) if it fails validation.
    FDICore(std::span<const std::uint8_t> fdiStream, ByteOrder byteOrder);
    // Creates a blank, erased image.
    FDICore(std::uint64_t nBlock, std::uint64_t blockSize, std::uint64_t granularity,
            ByteOrder byteOrder);
    ~FDICore() override = default;

    FDICore(const FDICore&) = delete;
    FDICore& operator=(const FDICore&) = delete;

    // --- IFDI ------------------------------------------------------------------
    void Release() override;
    ByteVector FDIRawStream() const override;
    std::int32_t UnitGranularity() const override;
    FDIVersion Version() const override;
    std::uint64_t MaxBlocks() const override;
    std::uint64_t Blocks() const override;
    std::uint64_t BlockSize() const override;
    ByteOrder FDIByteOrder() const override;
    std::int32_t ValidateFreeSpace() override;

    // --- lifecycle and geometry -------------------------------------------------
    bool Validate(std::span<std::uint8_t> byBuffer);
    static bool IsDataBlock(const std::uint8_t* pBlockHeaderBuffer, std::size_t size,
                            ByteOrder byteOrder);
    bool CalculateSectorSize(std::span<std::uint8_t> byBuffer);
    std::int32_t CalculateVersion(std::span<std::uint8_t> byBuffer);
    std::int32_t CheckFdiCorrectness(std::span<std::uint8_t> byBuffer);
    std::int32_t CalculateGranularity(std::span<std::uint8_t> byBuffer);
    void InitializeBlocksInfo();
    bool IsReleased() const noexcept { return m_bReleased; }
    // Why 64 KiB blocks were refused when the image was taken at 128 KiB
    // without a check of its logical block numbers; empty otherwise.
    const std::string& BlockSizeFallback() const noexcept { return m_blockSizeFallback; }

    // --- bounded access to the image ---------------------------------------------
    std::span<std::uint8_t> Image() const;
    std::int64_t DataLength() const noexcept { return static_cast<std::int64_t>(m_dataLength); }
    std::optional<BlockInfo> BlockInfoOf(std::int64_t block) const;
    std::optional<UnitHeader> UnitHeaderAt(std::int64_t pos) const;
    std::optional<TableEntry> TableEntryAt(std::int64_t pos) const;
    // Whether block `block` takes part in walks: its BLOCK_INFO valid and in BLOCK_STATUS_WRITE.
    bool IsBlockInUse(std::int64_t block) const;

    // --- unit directory walk ------------------------------------------------------
    int CalculateLocation(int unit_header) const;
    bool PassesLocationChecks(int unit_header) const;
    // The first location check the header at unit_header fails, or None.
    LocationFault LocationCheck(int unit_header) const;
    int FindFirst(int object_type) const;
    int FindNext(int object_type, int unit_header) const;
    int FindLogicalBlock(int logical_block) const;
    std::vector<std::uint64_t> FindAllUsedIds(int type) const;
    bool FindAllUsedIds(std::span<std::uint8_t, 8192> unit_ids, int type) const;
    int FindFirstAvailableId(int type) const;

    // --- the element index ----------------------------------------------------------
    // The chain FindFirst(type), FindNext(type, p), ... of this image, grouped by
    // unit id, for the look-ups of one operation. Each header slot is read at most
    // once, whatever the image holds.
    ElementIndex IndexElements(int type) const;

    // --- element look-up and validation ---------------------------------------------
    // With an index that describes this image and type, visits the id's chain
    // positions only; otherwise walks the chain.
    int ValidateElement(int iId, int iType, int* pMaxSize, int* reclaiming,
                        const ElementIndex* index = nullptr);
    int ValidateMultiInstance(int nOffset, bool* bReclaiming) const;

    // --- element read-back -----------------------------------------------------------
    std::optional<ByteVector> FetchElementData(int id, int type, const ElementIndex* index = nullptr);
    // The same bytes, as a view of the image where the element lies in one piece
    // (single and multi instance); valid until the image is next written.
    std::optional<ElementBytes> ReadElement(int id, int type, const ElementIndex* index = nullptr);
    FDIErrorCodes FetchSingleInstance(int hdr_loc, int iSize, std::span<std::uint8_t> file_data) const;
    FDIErrorCodes FetchMultiInstance(int hdr_loc, int iSize, std::span<std::uint8_t> file_data) const;
    FDIErrorCodes FetchFragmented(int hdr_loc, int iSize, std::span<std::uint8_t> file_data) const;
    FDIErrorCodes FindTableInstance(int sector_start, int uid, int iType, int obj_instance,
                                    int entry_attr, int* object_loc) const;
    FDIErrorCodes FindFragmentInstance(int sector_start, int uid, int iType, int obj_instance,
                                       int table_number, int* object_loc) const;

    // --- element writing and free space ------------------------------------------------
    // A write of many insertions hands each the same cursor, so that none reads
    // its block's header list from the first slot again, and the same journal,
    // which records what each insertion replaces.
    FDIErrorCodes InsertElementOnCertainBlock(int blockIndex, const std::uint8_t* data, int elemSize,
                                              int type, int id, InsertionCursor* cursor = nullptr);
    // The element's bytes gathered from pieces, one after the other.
    FDIErrorCodes InsertElementOnCertainBlock(int blockIndex, std::span<const std::span<const std::uint8_t>> pieces,
                                              int type, int id, InsertionCursor* cursor = nullptr,
                                              WriteJournal* journal = nullptr);
    FDIErrorCodes InsertSingleInstanceOnCertainBlock(int blockIndex, int id,
                                                     const std::uint8_t* instance_data,
                                                     int instance_size, int type,
                                                     InsertionCursor* cursor = nullptr);
    int CreateUnitHeaderOnCertainBlock(int blockIndex, int id, int table_number, int num_units,
                                       int type, int attribute, int* logical_block,
                                       InsertionCursor* cursor = nullptr, WriteJournal* journal = nullptr);
    // Puts back, newest first, every byte the journal's insertions replaced, and
    // empties it.
    void RollBack(WriteJournal& journal) noexcept;
    void AllocateSpaceOnCertainBlock(int blockIndex, int* unit_header, int* unit_offset,
                                     int* data_space, int units, int* logicalBlock, int type,
                                     InsertionCursor* cursor = nullptr);
    bool IsBlockHasEnoughFreeSpace(int blockNumber) const;
    // The data bytes, in whole granules, a new unit could take in the block:
    // 0 when the block is not a data block in use or its header list is full.
    std::int64_t RoomForUnitData(int blockNumber) const;

    // --- working copies ------------------------------------------------------------------
    // A new image with the same geometry, byte order and bytes (not re-opened).
    std::unique_ptr<FDICore> Clone() const;
    // Replaces this image's bytes with those of `other`, which must have the same length.
    void CopyImageFrom(const FDICore& other);

    // --- forwarding helpers bound to this image's geometry ------------------------------
    std::uint64_t GetMaxEntriesInGroupTable() const { return T::GetMaxEntriesInGroupTable(m_blockSize); }
    int GetMaxEntriesInSequenceTable() const {
        return static_cast<int>(GranuleBytes() / kTableEntrySize);
    }
    int GetMaxSizeOfMultiInstance() const { return T::GetMaxSizeOfMultiInstance(GranuleBytes()); }
    std::int64_t GetMultiInstLoc(std::int64_t loc, std::int64_t instance) const {
        return T::GetMultiInstLoc(Image(), loc, instance, m_byteOrder);
    }
    int MultiInstanceIsInvalid(std::int64_t data_loc, std::int64_t instance) const {
        return T::MultiInstanceIsInvalid(Image(), data_loc, instance);
    }
    int MultiInstanceIsValid(std::int64_t data_loc, std::int64_t instance) const {
        return T::MultiInstanceIsValid(Image(), data_loc, instance);
    }
    bool MultiInstanceIsAllocating(std::int64_t data_loc, std::int64_t instance) const {
        return T::MultiInstanceIsAllocating(Image(), data_loc, instance);
    }
    bool MultiInstanceIsEmpty(std::int64_t data_loc, std::int64_t instance) const {
        return T::MultiInstanceIsEmpty(Image(), data_loc, instance);
    }

private:
    struct CloneTag {};
    // An image of `other`'s geometry and byte order, its buffer allocated and
    // left for the caller to fill.
    FDICore(const FDICore& other, CloneTag);

    void RequireLive() const;
    void MarkWritten() noexcept { m_imageStamp = NextImageStamp(); }

    // Geometry as signed 64-bit numbers for position arithmetic. A created image
    // may carry any block size or granularity; values beyond the largest image
    // are cut to it, which changes no answer, since nothing that large fits.
    std::int64_t BlockBytes() const noexcept;
    std::int64_t GranuleBytes() const noexcept;
    std::int64_t NumBlocks() const noexcept;
    // pos / B and bytes / G, without a division where B or G is a power of two.
    std::int64_t BlockIndexOf(std::int64_t pos) const noexcept;
    std::int64_t GranulesIn(std::int64_t bytes) const noexcept;
    // `units` granularity units in bytes.
    std::int64_t UnitBytes(std::uint64_t units) const noexcept { return static_cast<std::int64_t>(units) * GranuleBytes(); }
    // Where the walk of a block stops at the latest: a header at p is read only
    // while p < this bound.
    std::int64_t HeaderWalkBound() const noexcept;
    // LogicalBlockNum of the block that holds image position `pos`.
    std::int64_t LogicalBlockOf(std::int64_t pos) const;
    // CalculateLocation and PassesLocationChecks of the header at unit_header,
    // a position inside the image, given as read.
    int DataLocationOf(std::int64_t unit_header, const UnitHeader& header) const;
    bool PassesLocationChecks(std::int64_t unit_header, const UnitHeader& header) const;
    LocationFault LocationCheck(std::int64_t unit_header, const UnitHeader& header) const;
    // Whether a valid header matches `object_type` (ANY_OBJECT_TYPE matches all).
    bool MatchesType(const UnitHeader& header, int object_type) const;

    // Visits headers in walk order from position `from`: the rest of its block,
    // then every later block from its first byte, only blocks in use. Stops at
    // the first header for which visit(position, header) is true and returns
    // that position; -1 when the walk ends.
    template <class Visit>
    int WalkHeadersFrom(std::int64_t from, Visit&& visit) const;
    // Calls onId(id) for every valid header of type `type`, in walk order.
    template <class OnId>
    void ForEachUsedId(int type, OnId&& onId) const;
    // Calls onUnit(p) for each position of the chain FindFirst(type),
    // FindNext(type, p), ... in order, reading each header slot at most once.
    template <class OnUnit>
    void ForEachInChain(int type, OnUnit&& onUnit) const;

    // One element look-up: what the gathering walk has counted so far. The
    // units themselves are recorded in m_fileData.
    struct ElementScan {
        std::int64_t iId;
        int faults;
        int* reclaiming;
    };
    void BeginElementScan();
    // Handles one header of the gathering walk (a position that FindFirst or
    // FindNext gave); headers of other ids are passed over.
    void GatherElementUnit(int unit_header, ElementScan& scan);
    void GatherFragmentedUnit(int unit_header, const UnitHeader& header, int data_loc, ElementScan& scan);
    // Cross-checks and result once the walk is over.
    int ConcludeElementScan(ElementScan& scan, int* pMaxSize);
    bool CrossCheckFragmented(int* pMaxSize);
    // Entries of the table at `data_loc` before its first empty one, at most `room`.
    int CountTableEntries(std::int64_t data_loc, std::int64_t room) const;

    // The common search of FindTableInstance and FindFragmentInstance: the
    // obj_instance-th header from `from` that `matches`, within the block of `sector_start`.
    template <class Matches>
    FDIErrorCodes FindHeaderInstance(std::int64_t from, int sector_start, int obj_instance,
                                     Matches&& matches, int* object_loc) const;

    // First empty header slot of a block that lies wholly below its BLOCK_INFO;
    // nothing when its header list reaches the BLOCK_INFO.
    // With a current cursor, the search starts where the cursor says and the
    // cursor learns the answer.
    std::optional<std::int64_t> FirstEmptySlot(std::int64_t block, InsertionCursor* cursor = nullptr) const;
    void BringUpToDate(InsertionCursor& cursor) const;
    // Writes a single-instance unit of type 0 whose bytes are the pieces, of
    // instance_size bytes in all.
    FDIErrorCodes InsertPiecesOnCertainBlock(int blockIndex, int id, std::span<const std::span<const std::uint8_t>> pieces,
                                             int instance_size, InsertionCursor* cursor, WriteJournal* journal);
    // Keeps the `size` bytes at `pos` in the journal, before they are written.
    void Record(WriteJournal* journal, std::int64_t pos, std::int64_t size) const;

    std::uint16_t m_maxBlocksNum = 0;
    std::uint64_t m_blockSize = 65536;
    std::uint64_t m_numOfBlocks = 0;
    std::unique_ptr<std::uint8_t[]> m_pData;
    std::uint64_t m_dataLength = 0;
    bool m_bIsValidated = false;
    std::uint64_t m_unitGranularity = 32;
    ByteOrder m_byteOrder = ByteOrder::LittleEndian;
    bool m_bReleased = false;
    std::string m_refusal;
    std::string m_blockSizeFallback;
    // Scratch record of ValidateElement, made with the image so that a look-up
    // neither allocates nor needs a large stack frame.
    std::unique_ptr<FILE_DATA_T> m_fileData;
    std::uint64_t m_imageStamp = NextImageStamp();
};

extern template class FDICore<FDI_TYPE_V2>;
extern template class FDICore<FDI_TYPE_V5>;

}  // namespace Kestrom
