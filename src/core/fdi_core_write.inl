// FDICore<T>: element writing and free space. The library writes one form
// only, a single-instance unit of type 0, placed directly below the data of
// the block's last unit, with its header in the block's first empty slot.
// A write that finds no room changes nothing.
#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/fdi_core.h"
#include "errors/not_provided_error.h"

namespace Kestrom {

namespace {

void RequireTypeZero(int type) {
    if (type != 0) throw NotProvidedError("type: only elements of type 0 are written");
}

// A unit's Size and Offset are 16-bit fields.
constexpr std::int64_t kMaxUnitField = 0xFFFF;

}  // namespace

template <class T>
FDIErrorCodes FDICore<T>::InsertElementOnCertainBlock(int blockIndex, const std::uint8_t* data, int elemSize,
                                                      int type, int id) {
    if (!m_pData || elemSize == 0 || data == nullptr) return FDIErrorCodes::Failure;
    if (id == -1) id = FindFirstAvailableId(type);
    RequireTypeZero(type);
    return InsertSingleInstanceOnCertainBlock(blockIndex, id, data, elemSize, 0);
}

template <class T>
FDIErrorCodes FDICore<T>::InsertSingleInstanceOnCertainBlock(int blockIndex, int id, const std::uint8_t* instance_data,
                                                             int instance_size, int type) {
    // Whole granularity units; a negative size takes none and so finds no room.
    const std::int64_t units =
        instance_size > 0 ? (std::int64_t{instance_size} + GranuleBytes() - 1) / GranuleBytes() : 0;
    int logicalBlock = 0;
    const int data = CreateUnitHeaderOnCertainBlock(blockIndex, id, 0, static_cast<int>(units), type,
                                                    static_cast<int>(UnitHeader::AttrSingleInstance()), &logicalBlock);
    if (data == 0) return FDIErrorCodes::FlashFull;
    // The room test placed the whole unit inside the block, so this always fits.
    const auto target = MutableBytesAt(Image(), data, instance_size);
    if (!target) return FDIErrorCodes::FlashFull;
    std::copy_n(instance_data, instance_size, target->begin());
    return FDIErrorCodes::None;
}

// The header goes from erased straight to valid; the caller writes the data.
template <class T>
int FDICore<T>::CreateUnitHeaderOnCertainBlock(int blockIndex, int id, int table_number, int num_units, int type,
                                               int attribute, int* logical_block) {
    RequireTypeZero(type);
    if (num_units <= 0) return 0;
    int slot = 0;
    int offset = 0;
    int data = 0;
    int logicalScratch = 0;
    if (logical_block == nullptr) logical_block = &logicalScratch;
    AllocateSpaceOnCertainBlock(blockIndex, &slot, &offset, &data, num_units, logical_block, 0);
    if (data == 0) return 0;
    const auto header = UnitHeaderAt(slot);
    if (!header) return 0;
    header->SetId(static_cast<std::uint64_t>(id), m_byteOrder);
    SetUnitHeaderTable(*header, static_cast<std::uint64_t>(table_number), m_byteOrder);
    header->SetSize(static_cast<std::uint64_t>(num_units), m_byteOrder);
    header->SetOffset(static_cast<std::uint64_t>(offset), m_byteOrder);
    header->SetStatusValid(m_byteOrder);
    header->SetAttribute(static_cast<std::uint64_t>(attribute), m_byteOrder);
    header->SetType(0, m_byteOrder);
    SetUnitHeaderPad(*header, m_byteOrder);
    return data;
}

// Room means the new data starts no lower than the new header and the empty
// slot after it, which ends the list, and the unit's Size and Offset fit
// their 16-bit fields. Only *data_space != 0 tells success.
template <class T>
void FDICore<T>::AllocateSpaceOnCertainBlock(int blockIndex, int* unit_header, int* unit_offset, int* data_space,
                                             int units, int* logicalBlock, int type) {
    RequireTypeZero(type);
    if (blockIndex < 0 || blockIndex >= NumBlocks()) throw std::out_of_range("blockIndex");
    *data_space = 0;
    if (!IsBlockInUse(blockIndex)) return;
    const auto slot = FirstEmptySlot(blockIndex);
    if (!slot) return;
    *unit_header = static_cast<int>(*slot);

    const std::int64_t blockStart = std::int64_t{blockIndex} * BlockBytes();
    std::int64_t offset = units;
    if (*slot != blockStart) {
        const auto last = UnitHeaderAt(*slot - kUnitHeaderSize);
        if (!last) return;
        offset += static_cast<std::int64_t>(last->GetOffset(m_byteOrder));
    }
    *unit_offset = static_cast<int>(std::clamp<std::int64_t>(offset, std::numeric_limits<int>::min(),
                                                             std::numeric_limits<int>::max()));
    const std::int64_t data = blockStart + BlockBytes() - kBlockInfoSize - offset * GranuleBytes();
    if (data - *slot - 2 * kUnitHeaderSize < 0 || data == 0) return;
    if (units > kMaxUnitField || offset > kMaxUnitField) return;
    *data_space = static_cast<int>(data);
    if (const auto info = BlockInfoOf(blockIndex)) *logicalBlock = static_cast<int>(info->GetLogicalBlockNum(m_byteOrder));
}

template <class T>
std::optional<std::int64_t> FDICore<T>::FirstEmptySlot(std::int64_t block) const {
    const std::int64_t start = block * BlockBytes();
    const std::int64_t infoStart = start + BlockBytes() - kBlockInfoSize;
    for (std::int64_t p = start; p + kUnitHeaderSize <= infoStart; p += kUnitHeaderSize) {
        const auto header = UnitHeaderAt(p);
        if (!header) break;
        if (header->IsEmpty(m_byteOrder)) return p;
    }
    return std::nullopt;
}

// Passes while at least 40 % of the block lies between the end of its last
// header and the start of that header's data. Blocks not in use, and blocks
// without headers, always pass.
template <class T>
bool FDICore<T>::IsBlockHasEnoughFreeSpace(int blockNumber) const {
    if (blockNumber < 0 || blockNumber >= NumBlocks()) throw std::out_of_range("no such block");
    if (!IsBlockInUse(blockNumber)) return true;
    const auto slot = FirstEmptySlot(blockNumber);
    if (!slot) return false;
    const std::int64_t blockStart = std::int64_t{blockNumber} * BlockBytes();
    if (*slot == blockStart) return true;
    const auto last = UnitHeaderAt(*slot - kUnitHeaderSize);
    if (!last) return false;
    const std::int64_t lastData =
        blockStart + BlockBytes() - kBlockInfoSize - UnitBytes(last->GetOffset(m_byteOrder));
    const std::int64_t freeBytes = lastData - *slot;
    return freeBytes >= 0 && freeBytes * 100 / BlockBytes() >= 40;
}

template <class T>
std::int32_t FDICore<T>::ValidateFreeSpace() {
    RequireLive();
    for (std::int64_t block = 0; block < NumBlocks(); ++block)
        if (!IsBlockHasEnoughFreeSpace(static_cast<int>(block))) return static_cast<std::int32_t>(block);
    return -1;
}

}  // namespace Kestrom
