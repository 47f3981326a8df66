// ElementWriter<T>: insertions, the room test, the journal's rollback and the
// free-space test.
#include "core/element_writer.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/block_space.h"
#include "core/erased_bytes.h"
#include "errors/not_provided_error.h"

namespace Kestrom {

namespace {

// Fills a block from two ends: headers go upwards from its start, data downwards from below its
// BLOCK_INFO. The insertions check their input and meet in InsertPiecesOnCertainBlock, which
// rounds the size to granules, has CreateUnitHeaderOnCertainBlock find room and write the header,
// then copies the bytes. Room is worked out from the last header's Offset, so that header must
// describe the lowest data. A cursor keeps, per block, the place where the search for an empty
// slot may resume. A journal takes the old bytes before they are overwritten, and RollBack returns
// them.
void RequireTypeZero(int type) {
    if (type != 0) throw NotProvidedError("type: only elements of type 0 are written");
}

// A unit's Size and Offset are 16-bit fields.
constexpr std::int64_t kMaxUnitField = 0xFFFF;

}  // namespace

// Null image bytes, null data or a zero size give Failure before the type is checked, so a nonzero
// type throws only when those are in order. A negative size passes here, yields no units further
// down and comes back as FlashFull.
template <class T>
FDIErrorCodes ElementWriter<T>::InsertElementOnCertainBlock(int blockIndex, const std::uint8_t* data, int elemSize,
                                                            int type, int id, InsertionCursor* cursor) {
    if (m_image.Bytes().data() == nullptr || elemSize == 0 || data == nullptr) return FDIErrorCodes::Failure;
    if (id == -1) id = m_walk.FindFirstAvailableId(type);
    RequireTypeZero(type);
    return InsertSingleInstanceOnCertainBlock(blockIndex, id, data, elemSize, 0, cursor);
}

template <class T>
FDIErrorCodes ElementWriter<T>::InsertElementOnCertainBlock(int blockIndex, std::span<const std::span<const std::uint8_t>> pieces,
                                                            int type, int id, InsertionCursor* cursor, WriteJournal* journal,
                                                            PlacedUnit* placed) {
    std::uint64_t elemSize = 0;
    for (const auto piece : pieces) elemSize += piece.size();
    if (m_image.Bytes().data() == nullptr || elemSize == 0) return FDIErrorCodes::Failure;
    if (elemSize > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return FDIErrorCodes::FlashFull;
    if (id == -1) id = m_walk.FindFirstAvailableId(type);
    RequireTypeZero(type);
    return InsertPiecesOnCertainBlock(blockIndex, id, pieces, static_cast<int>(elemSize), cursor, journal, placed);
}

template <class T>
FDIErrorCodes ElementWriter<T>::InsertSingleInstanceOnCertainBlock(int blockIndex, int id, const std::uint8_t* instance_data,
                                                                   int instance_size, int type, InsertionCursor* cursor) {
    RequireTypeZero(type);
    // A negative size would become a huge length when cast to size_t, so it gives an empty piece.
    // The size itself is passed on unchanged and is refused as having no units.
    const std::span<const std::uint8_t> piece(instance_data, instance_size > 0 ? static_cast<std::size_t>(instance_size) : 0);
    return InsertPiecesOnCertainBlock(blockIndex, id, std::span(&piece, 1), instance_size, cursor, nullptr);
}

template <class T>
FDIErrorCodes ElementWriter<T>::InsertPiecesOnCertainBlock(int blockIndex, int id,
                                                           std::span<const std::span<const std::uint8_t>> pieces,
                                                           int instance_size, InsertionCursor* cursor,
                                                           WriteJournal* journal, PlacedUnit* placed) {
    // Whole granularity units; a negative size takes none and so finds no room.
    const std::int64_t units =
        instance_size > 0 ? (std::int64_t{instance_size} + m_image.GranuleBytes() - 1) / m_image.GranuleBytes() : 0;
    const auto unit = PlaceUnit(blockIndex, {id, 0, static_cast<int>(units), 0, static_cast<int>(UnitHeader::AttrSingleInstance())},
                                journal, cursor);
    if (!unit) return FDIErrorCodes::FlashFull;
    const std::int64_t data = unit->data;
    // The room test placed the whole unit inside the block, so this always fits.
    if (!BytesAt(m_image.Bytes(), data, instance_size)) return FDIErrorCodes::FlashFull;
    Record(journal, data, instance_size);
    const bool current = cursor != nullptr && cursor->Stamp() == m_image.ImageStamp();
    auto out = MutableBytesAt(m_image.WritableBytes(), data, instance_size)->begin();
    for (const auto piece : pieces) out = std::copy(piece.begin(), piece.end(), out);
    // The header went into the first empty slot and the data below the slot
    // after it: every slot before the cursor's places is still in use.
    if (current) cursor->Follow(m_image.ImageStamp());
    if (placed != nullptr) *placed = *unit;
    return FDIErrorCodes::None;
}

// The header goes from erased straight to valid; the caller writes the data.
template <class T>
int ElementWriter<T>::CreateUnitHeaderOnCertainBlock(int blockIndex, int id, int table_number, int num_units, int type,
                                                     int attribute, int* logical_block, InsertionCursor* cursor,
                                                     WriteJournal* journal) {
    RequireTypeZero(type);
    const auto placed = PlaceUnit(blockIndex, {id, table_number, num_units, 0, attribute}, journal, cursor, logical_block);
    return placed ? static_cast<int>(placed->data) : 0;
}

template <class T>
std::optional<typename ElementWriter<T>::PlacedUnit> ElementWriter<T>::PlaceUnit(int blockIndex, const NewUnit& unit,
                                                                                  WriteJournal* journal,
                                                                                  InsertionCursor* cursor,
                                                                                  int* logical_block) {
    if (unit.granules <= 0) return std::nullopt;
    int slot = 0;
    int offset = 0;
    int data = 0;
    int logicalScratch = 0;
    if (logical_block == nullptr) logical_block = &logicalScratch;
    AllocateSpace(blockIndex, &slot, &offset, &data, unit.granules, logical_block, cursor);
    if (data == 0) return std::nullopt;
    if (!m_image.UnitHeaderAt(slot)) return std::nullopt;
    Record(journal, slot, kUnitHeaderSize);
    const bool current = cursor != nullptr && cursor->Stamp() == m_image.ImageStamp();
    const auto header = m_image.WritableUnitHeaderAt(slot);
    header->SetId(static_cast<std::uint64_t>(unit.id));
    header->SetTable(static_cast<std::uint64_t>(unit.table));
    header->SetSize(static_cast<std::uint64_t>(unit.granules));
    header->SetOffset(static_cast<std::uint64_t>(offset));
    header->SetStatusValid();
    header->SetAttribute(static_cast<std::uint64_t>(unit.attribute));
    header->SetType(static_cast<std::uint64_t>(unit.type));
    header->SetPad();
    // The header went into the first empty slot: the cursor's places still hold.
    if (current) cursor->Follow(m_image.ImageStamp());
    return PlacedUnit{slot, data};
}

template <class T>
bool ElementWriter<T>::WriteUnitData(std::int64_t pos, std::span<const std::uint8_t> bytes, WriteJournal* journal,
                                     InsertionCursor* cursor) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (!BytesAt(m_image.Bytes(), pos, size)) return false;
    const bool current = cursor != nullptr && cursor->Stamp() == m_image.ImageStamp();
    Record(journal, pos, size);
    std::copy(bytes.begin(), bytes.end(), MutableBytesAt(m_image.WritableBytes(), pos, size)->begin());
    if (current) cursor->Follow(m_image.ImageStamp());
    return true;
}

template <class T>
void ElementWriter<T>::Record(WriteJournal* journal, std::int64_t pos, std::int64_t size) const {
    if (journal == nullptr) return;
    const auto old = BytesAt(m_image.Bytes(), pos, size);
    if (!old) return;  // nothing is written there either
    journal->Keep(pos, *old, m_image.Bytes());
}

template <class T>
void ElementWriter<T>::RollBack(WriteJournal& journal) noexcept {
    const auto image = m_image.WritableBytes();
    for (auto entry = journal.m_entries.rbegin(); entry != journal.m_entries.rend(); ++entry) {
        const auto target = MutableBytesAt(image, entry->pos, static_cast<std::int64_t>(entry->size));
        if (!target) continue;  // it was recorded inside this image
        if (entry->erased)
            std::fill(target->begin(), target->end(), std::uint8_t{0xFF});
        else
            std::copy_n(journal.m_bytes.begin() + static_cast<std::ptrdiff_t>(entry->first), entry->size, target->begin());
    }
    journal.m_entries.clear();
    journal.m_bytes.clear();
    journal.m_erasedFrom = 0;
}

// Room means the new data starts no lower than the new header and the empty
// slot after it, which ends the list, and the unit's Size and Offset fit
// their 16-bit fields. Only *data_space != 0 tells success.
template <class T>
void ElementWriter<T>::AllocateSpaceOnCertainBlock(int blockIndex, int* unit_header, int* unit_offset, int* data_space,
                                                   int units, int* logicalBlock, int type, InsertionCursor* cursor) {
    RequireTypeZero(type);
    AllocateSpace(blockIndex, unit_header, unit_offset, data_space, units, logicalBlock, cursor);
}

template <class T>
void ElementWriter<T>::AllocateSpace(int blockIndex, int* unit_header, int* unit_offset, int* data_space, int units,
                                     int* logicalBlock, InsertionCursor* cursor) {
    if (blockIndex < 0 || blockIndex >= m_image.NumBlocks()) throw std::out_of_range("blockIndex");
    *data_space = 0;
    if (!m_image.IsBlockInUse(blockIndex)) return;
    const auto space = SpaceOfBlock(m_image, blockIndex, cursor);
    if (!space.HasEmptySlot()) return;
    const std::int64_t slot = space.listEnd.pos;
    *unit_header = static_cast<int>(slot);

    const std::int64_t offset = space.lastOffset + units;
    *unit_offset = static_cast<int>(std::clamp<std::int64_t>(offset, std::numeric_limits<int>::min(),
                                                             std::numeric_limits<int>::max()));
    const std::int64_t data = space.dataLow - std::int64_t{units} * m_image.GranuleBytes();
    if (data - slot - 2 * kUnitHeaderSize < 0 || data == 0) return;
    if (units > kMaxUnitField || offset > kMaxUnitField) return;
    *data_space = static_cast<int>(data);
    if (const auto info = m_image.BlockInfoOf(blockIndex)) *logicalBlock = info->GetLogicalBlockNum();
}

template <class T>
bool ElementWriter<T>::IsBlockHasEnoughFreeSpace(int blockNumber) const {
    if (blockNumber < 0 || blockNumber >= m_image.NumBlocks()) throw std::out_of_range("no such block");
    return !m_image.IsBlockInUse(blockNumber) || SpaceOfBlock(m_image, blockNumber).HasEnoughFreeSpace();
}

// The room test of AllocateSpaceOnCertainBlock solved for the unit's size:
// its header and an empty one after it must stay below its data.
template <class T>
std::int64_t ElementWriter<T>::RoomForUnitData(int blockNumber, InsertionCursor* cursor) const {
    if (blockNumber < 0 || blockNumber >= m_image.NumBlocks() || !m_image.IsBlockInUse(blockNumber)) return 0;
    const auto space = SpaceOfBlock(m_image, blockNumber, cursor);
    if (!space.HasEmptySlot()) return 0;
    const std::int64_t room = space.dataLow - space.listEnd.pos - 2 * kUnitHeaderSize;
    const std::int64_t units = std::min(room / m_image.GranuleBytes(), kMaxUnitField - space.lastOffset);
    return units > 0 ? units * m_image.GranuleBytes() : 0;
}

template <class T>
std::int32_t ElementWriter<T>::ValidateFreeSpace() const {
    m_image.RequireLive();
    for (std::int64_t block = 0; block < m_image.NumBlocks(); ++block)
        if (!IsBlockHasEnoughFreeSpace(static_cast<int>(block))) return static_cast<std::int32_t>(block);
    // 0 is a finding, namely the first block, so callers must compare with -1.
    return -1;
}


// The member bodies are in this source, and the header declares these two instantiations extern.
// Another traits type needs a line in both places, or its users will not link.
template class ElementWriter<FDI_TYPE_V2>;
template class ElementWriter<FDI_TYPE_V5>;

}  // namespace Kestrom
