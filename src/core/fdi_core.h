// FDICore<T>: one flash image in memory, over the format traits T
// (FDI_TYPE_V2 or FDI_TYPE_V5). The only implementation of IFDI, and the
// facade over the parts that do the work, each of which can be reached alone:
//   Flash()   the image: its bytes, geometry and bounded views (fdi_image.h)
//   Walk()    the header walk and the element index (header_walk.h)
//   Lookup()  element look-up and validation (element_lookup.h)
//   Reader()  element read-back (element_reader.h)
//   Writer()  element writing, free space and rollback (element_writer.h)
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fdipack/fdi.h>
#include <fdipack/fdi_errors.h>

#include "core/element_lookup.h"
#include "core/element_reader.h"
#include "core/element_writer.h"
#include "core/fdi_image.h"
#include "core/header_walk.h"

namespace Kestrom {

template <class T>
class FDICore final : public IFDI {
public:
    using Traits = T;
    using BlockInfo = typename FDIImage<T>::BlockInfo;
    using UnitHeader = typename FDIImage<T>::UnitHeader;
    using TableEntry = typename FDIImage<T>::TableEntry;

    // The constants are taken from the parts, not written again, so they follow the traits T.
    static constexpr int ANY_OBJECT_TYPE = HeaderWalk<T>::ANY_OBJECT_TYPE;
    static constexpr int kUnitHeaderSize = FDIImage<T>::kUnitHeaderSize;
    static constexpr int kBlockInfoSize = FDIImage<T>::kBlockInfoSize;
    static constexpr int kTableEntrySize = FDIImage<T>::kTableEntrySize;
    // Images are addressed with signed 32-bit positions.
    static constexpr std::uint64_t kMaxImageBytes = Kestrom::kMaxImageBytes;

    // Opens a copy of an image; raises FDIException(FDIFailure) if it fails validation.
    FDICore(std::span<const std::uint8_t> fdiStream, ByteOrder byteOrder);
    // Opens an image by taking over the vector's bytes; a refused vector is left as it was.
    FDICore(std::vector<std::uint8_t>&& fdiStream, ByteOrder byteOrder);
    // Opens an image over the caller's bytes in place, to be read through const access only.
    FDICore(std::span<const std::uint8_t> fdiStream, ByteOrder byteOrder, ReadOnlyView);
    // Creates a blank, erased image.
    FDICore(std::uint64_t nBlock, std::uint64_t blockSize, std::uint64_t granularity, ByteOrder byteOrder);
    ~FDICore() override = default;

    // The parts refer to this object's own members, so a memberwise copy would go on working on
    // the source's image. Deleting the copy also keeps moves from being generated; use Clone for a
    // second core.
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

    // --- the parts ----------------------------------------------------------------
    const FDIImage<T>& Flash() const noexcept { return m_image; }
    // The image for writing, whose write path renews its stamp (FDIImage::WritableBytes).
    FDIImage<T>& Flash() noexcept { return m_image; }
    const HeaderWalk<T>& Walk() const noexcept { return m_walk; }
    ElementLookup<T>& Lookup() noexcept { return m_lookup; }
    ElementReader<T>& Reader() noexcept { return m_reader; }
    ElementWriter<T>& Writer() noexcept { return m_writer; }

    // --- lifecycle and geometry ------------------------------------------------------
    bool Validate(std::span<const std::uint8_t> byBuffer) { return m_image.Validate(byBuffer); }
    static bool IsDataBlock(const std::uint8_t* pBlockHeaderBuffer, std::size_t size, ByteOrder byteOrder) {
        return FDIImage<T>::IsDataBlock(pBlockHeaderBuffer, size, byteOrder);
    }
    bool CalculateSectorSize(std::span<const std::uint8_t> byBuffer) { return m_image.CalculateSectorSize(byBuffer); }
    std::int32_t CalculateVersion(std::span<const std::uint8_t> byBuffer) { return m_image.CalculateVersion(byBuffer); }
    std::int32_t CheckFdiCorrectness(std::span<const std::uint8_t> byBuffer) { return m_image.CheckFdiCorrectness(byBuffer); }
    std::int32_t CalculateGranularity(std::span<const std::uint8_t> byBuffer) { return m_image.CalculateGranularity(byBuffer); }
    void InitializeBlocksInfo() { m_image.InitializeBlocksInfo(); }

    // --- unit directory walk -------------------------------------------------------------
    int CalculateLocation(int unit_header) const { return m_walk.CalculateLocation(unit_header); }
    int FindFirst(int object_type) const { return m_walk.FindFirst(object_type); }
    int FindNext(int object_type, int unit_header) const { return m_walk.FindNext(object_type, unit_header); }
    int FindLogicalBlock(int logical_block) const { return m_walk.FindLogicalBlock(logical_block); }
    std::vector<std::uint64_t> FindAllUsedIds(int type) const { return m_walk.FindAllUsedIds(type); }
    // The length is part of the span's type, so an array of another size does not compile here.
    bool FindAllUsedIds(std::span<std::uint8_t, 8192> unit_ids, int type) const {
        return m_walk.FindAllUsedIds(unit_ids, type);
    }
    int FindFirstAvailableId(int type) const { return m_walk.FindFirstAvailableId(type); }

    // --- element look-up, read-back and writing ----------------------------------------------
    int ValidateElement(int iId, int iType, int* pMaxSize, int* reclaiming, const ElementIndex* index = nullptr) {
        return m_lookup.ValidateElement(iId, iType, pMaxSize, reclaiming, index);
    }
    int ValidateMultiInstance(int nOffset, bool* bReclaiming) const {
        return m_lookup.ValidateMultiInstance(nOffset, bReclaiming);
    }
    // Returns a vector of its own, which stays good after later writes. The form that can view the
    // image without copying is not forwarded; it is reached through Reader().
    std::optional<ByteVector> FetchElementData(int id, int type, const ElementIndex* index = nullptr) {
        return m_reader.FetchElementData(id, type, index);
    }
    // This and the next two calls are the copy steps for the three forms of element. They take the
    // look-up's answer, the top unit's position and the element's size, and the caller must pick
    // the step that matches the form. Called directly, they do return an error code, which the
    // element read-back does not pass on.
    FDIErrorCodes FetchSingleInstance(int hdr_loc, int iSize, std::span<std::uint8_t> file_data) const {
        return m_reader.FetchSingleInstance(hdr_loc, iSize, file_data);
    }
    FDIErrorCodes FetchMultiInstance(int hdr_loc, int iSize, std::span<std::uint8_t> file_data) const {
        return m_reader.FetchMultiInstance(hdr_loc, iSize, file_data);
    }
    FDIErrorCodes FetchFragmented(int hdr_loc, int iSize, std::span<std::uint8_t> file_data) const {
        return m_reader.FetchFragmented(hdr_loc, iSize, file_data);
    }
    // This search and the next share one implementation and stay within the block of sector_start.
    // They differ in what a header must match: the entry attribute here, the table number in the
    // other. The position found comes back through object_loc.
    FDIErrorCodes FindTableInstance(int sector_start, int uid, int iType, int obj_instance, int entry_attr,
                                    int* object_loc) const {
        return m_reader.FindTableInstance(sector_start, uid, iType, obj_instance, entry_attr, object_loc);
    }
    FDIErrorCodes FindFragmentInstance(int sector_start, int uid, int iType, int obj_instance, int table_number,
                                       int* object_loc) const {
        return m_reader.FindFragmentInstance(sector_start, uid, iType, obj_instance, table_number, object_loc);
    }
    // Takes no journal, so this insertion cannot be rolled back. Use the overload with pieces when
    // several insertions must succeed or be undone together.
    FDIErrorCodes InsertElementOnCertainBlock(int blockIndex, const std::uint8_t* data, int elemSize, int type, int id,
                                              InsertionCursor* cursor = nullptr) {
        return m_writer.InsertElementOnCertainBlock(blockIndex, data, elemSize, type, id, cursor);
    }
    // The journal is filled here but there is no forward for undoing it: call Writer().RollBack
    // with the same journal. Passing one cursor to a run of insertions saves reading the block's
    // header list from its start each time.
    FDIErrorCodes InsertElementOnCertainBlock(int blockIndex, std::span<const std::span<const std::uint8_t>> pieces,
                                              int type, int id, InsertionCursor* cursor = nullptr,
                                              WriteJournal* journal = nullptr) {
        return m_writer.InsertElementOnCertainBlock(blockIndex, pieces, type, id, cursor, journal);
    }
    FDIErrorCodes InsertSingleInstanceOnCertainBlock(int blockIndex, int id, const std::uint8_t* instance_data,
                                                     int instance_size, int type, InsertionCursor* cursor = nullptr) {
        return m_writer.InsertSingleInstanceOnCertainBlock(blockIndex, id, instance_data, instance_size, type, cursor);
    }
    // Writes the header alone and returns where the data belongs, or 0 when there is no room. The
    // caller has to put the data there. Unlike a full insertion, it does not renew the cursor's
    // stamp, so a cursor used here may start its search afresh next time.
    int CreateUnitHeaderOnCertainBlock(int blockIndex, int id, int table_number, int num_units, int type,
                                       int attribute, int* logical_block, InsertionCursor* cursor = nullptr,
                                       WriteJournal* journal = nullptr) {
        return m_writer.CreateUnitHeaderOnCertainBlock(blockIndex, id, table_number, num_units, type, attribute,
                                                       logical_block, cursor, journal);
    }
    // Reserves nothing and leaves the image unchanged. Until a header is written into the slot, a
    // second call with the same units gives the same answer, so two units must not be planned from
    // two calls in a row.
    void AllocateSpaceOnCertainBlock(int blockIndex, int* unit_header, int* unit_offset, int* data_space, int units,
                                     int* logicalBlock, int type, InsertionCursor* cursor = nullptr) {
        m_writer.AllocateSpaceOnCertainBlock(blockIndex, unit_header, unit_offset, data_space, units, logicalBlock,
                                             type, cursor);
    }
    // Throws std::out_of_range for a block number the image does not have, whereas a block that
    // exists but is not in use passes.
    bool IsBlockHasEnoughFreeSpace(int blockNumber) const { return m_writer.IsBlockHasEnoughFreeSpace(blockNumber); }

    // --- the traits' limits and multi-instance tests, bound to this image ------------------------
    std::uint64_t GetMaxEntriesInGroupTable() const { return m_image.GetMaxEntriesInGroupTable(); }
    int GetMaxEntriesInSequenceTable() const { return m_image.GetMaxEntriesInSequenceTable(); }
    int GetMaxSizeOfMultiInstance() const { return m_image.GetMaxSizeOfMultiInstance(); }
    std::int64_t GetMultiInstLoc(std::int64_t loc, std::int64_t instance) const {
        return m_image.GetMultiInstLoc(loc, instance);
    }
    int MultiInstanceIsInvalid(std::int64_t data_loc, std::int64_t instance) const {
        return m_image.MultiInstanceIsInvalid(data_loc, instance);
    }
    int MultiInstanceIsValid(std::int64_t data_loc, std::int64_t instance) const {
        return m_image.MultiInstanceIsValid(data_loc, instance);
    }
    bool MultiInstanceIsAllocating(std::int64_t data_loc, std::int64_t instance) const {
        return m_image.MultiInstanceIsAllocating(data_loc, instance);
    }
    bool MultiInstanceIsEmpty(std::int64_t data_loc, std::int64_t instance) const {
        return m_image.MultiInstanceIsEmpty(data_loc, instance);
    }

    // --- working copies ---------------------------------------------------------------------
    // A new image with the same geometry, byte order and bytes (not re-opened).
    std::unique_ptr<FDICore> Clone() const;
    // Replaces this image's bytes with those of `other`, which must have the same length.
    void CopyImageFrom(const FDICore& other) { m_image.CopyFrom(other.m_image); }

private:
    // The tag sets the cloning constructor apart from the deleted copy constructor, and being
    // private it keeps that constructor to members such as Clone.
    struct CloneTag {};
    FDICore(const FDICore& other, CloneTag);

    // The order of these members matters. They are initialised from top to bottom, each part
    // taking references to members above it, and destroyed from bottom to top, so the image
    // outlives the parts. The initialisers serve all three constructors, which is why a clone's
    // parts are bound to the clone's own image.
    FDIImage<T> m_image;
    HeaderWalk<T> m_walk{m_image};
    ElementLookup<T> m_lookup{m_image, m_walk};
    ElementReader<T> m_reader{m_image, m_walk, m_lookup};
    ElementWriter<T> m_writer{m_image, m_walk};
};

// Keeps each including source from instantiating the member functions that are defined in the
// .cpp; the two instantiations there supply them.
extern template class FDICore<FDI_TYPE_V2>;
extern template class FDICore<FDI_TYPE_V5>;

}  // namespace Kestrom
