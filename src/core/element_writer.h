// ElementWriter<T>: element writing and free space. The insertions write one
// form only, a single-instance unit of type 0, placed directly below the data
// of the block's last unit, with its header in the block's first empty slot.
// A write that finds no room changes nothing. PlaceUnit and WriteBytes are the
// same steps for a unit of any type and attribute (ElementFormWriter).
//
// A write of many insertions hands each the same cursor, so that none reads its
// block's header list from the first slot again, and the same journal, which
// records what each insertion replaces.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <fdipack/fdi_errors.h>

#include "core/block_space.h"
#include "core/fdi_image.h"
#include "core/header_walk.h"
#include "core/insertion_cursor.h"
#include "core/write_journal.h"

namespace Kestrom {

template <class T>
class ElementWriter {
public:
    using Image = FDIImage<T>;
    using UnitHeader = typename Image::UnitHeader;
    static constexpr int kUnitHeaderSize = Image::kUnitHeaderSize;
    static constexpr int kBlockInfoSize = Image::kBlockInfoSize;

    ElementWriter(Image& image, const HeaderWalk<T>& walk) noexcept : m_image(image), m_walk(walk) {}

    FDIErrorCodes InsertElementOnCertainBlock(int blockIndex, const std::uint8_t* data, int elemSize, int type, int id,
                                              InsertionCursor* cursor = nullptr);
    struct PlacedUnit {
        std::int64_t header;
        std::int64_t data;
    };
    // The element's bytes gathered from pieces, one after the other; *placed,
    // when given, learns where its header and data went.
    FDIErrorCodes InsertElementOnCertainBlock(int blockIndex, std::span<const std::span<const std::uint8_t>> pieces,
                                              int type, int id, InsertionCursor* cursor = nullptr,
                                              WriteJournal* journal = nullptr, PlacedUnit* placed = nullptr);
    FDIErrorCodes InsertSingleInstanceOnCertainBlock(int blockIndex, int id, const std::uint8_t* instance_data,
                                                     int instance_size, int type, InsertionCursor* cursor = nullptr);
    int CreateUnitHeaderOnCertainBlock(int blockIndex, int id, int table_number, int num_units, int type,
                                       int attribute, int* logical_block, InsertionCursor* cursor = nullptr,
                                       WriteJournal* journal = nullptr);
    // What a new unit carries, apart from where it goes.
    struct NewUnit {
        int id = 0;
        int table = 0;
        int granules = 0;
        int type = 0;
        int attribute = 0;
    };
    // A valid header for `unit` in the block's first empty slot, its data placed
    // below the block's last unit for the caller to write; nothing when the
    // block has no room for it. Any type and attribute. The cursor, when given,
    // stays current.
    std::optional<PlacedUnit> PlaceUnit(int blockIndex, const NewUnit& unit, WriteJournal* journal,
                                        InsertionCursor* cursor = nullptr, int* logical_block = nullptr);
    // Writes the data of a unit PlaceUnit placed at `pos`, keeping what it
    // replaces in the journal; false, writing nothing, when it does not lie
    // inside the image. Data lies below the header list, so the cursor, when
    // given, stays current.
    bool WriteUnitData(std::int64_t pos, std::span<const std::uint8_t> bytes, WriteJournal* journal,
                       InsertionCursor* cursor = nullptr);
    // Puts back, newest first, every byte the journal's insertions replaced, and
    // empties it.
    void RollBack(WriteJournal& journal) noexcept;
    void AllocateSpaceOnCertainBlock(int blockIndex, int* unit_header, int* unit_offset, int* data_space, int units,
                                     int* logicalBlock, int type, InsertionCursor* cursor = nullptr);
    bool IsBlockHasEnoughFreeSpace(int blockNumber) const;
    // The data bytes, in whole granules, a new unit could take in the block:
    // 0 when the block is not a data block in use or its header list is full.
    std::int64_t RoomForUnitData(int blockNumber, InsertionCursor* cursor = nullptr) const;
    std::int32_t ValidateFreeSpace() const;

private:
    // AllocateSpaceOnCertainBlock for a unit of any type.
    void AllocateSpace(int blockIndex, int* unit_header, int* unit_offset, int* data_space, int units,
                       int* logicalBlock, InsertionCursor* cursor);
    // Writes a single-instance unit of type 0 whose bytes are the pieces, of
    // instance_size bytes in all.
    FDIErrorCodes InsertPiecesOnCertainBlock(int blockIndex, int id, std::span<const std::span<const std::uint8_t>> pieces,
                                             int instance_size, InsertionCursor* cursor, WriteJournal* journal,
                                             PlacedUnit* placed = nullptr);
    // Keeps the `size` bytes at `pos` in the journal, before they are written.
    void Record(WriteJournal* journal, std::int64_t pos, std::int64_t size) const;

    Image& m_image;
    const HeaderWalk<T>& m_walk;
};

extern template class ElementWriter<FDI_TYPE_V2>;
extern template class ElementWriter<FDI_TYPE_V5>;

}  // namespace Kestrom
