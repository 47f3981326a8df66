// FDICore<T>: element read-back. The look-up says where the element's top
// unit lies and how many bytes it has; the copy step of its form then copies
// them out. Every copy is bounded by the image and by the result; a copy step
// that fails leaves zeros where it copied nothing, and is not reported.
#include <algorithm>

#include "core/fdi_core.h"

namespace Kestrom {

template <class T>
std::optional<ByteVector> FDICore<T>::FetchElementData(int id, int type, const ElementIndex* index) {
    auto element = ReadElement(id, type, index);
    if (!element) return std::nullopt;
    return std::move(*element).TakeBytes();
}

// An element in one piece is handed out as a view of exactly the bytes its copy
// step would copy; anything its copy step would not copy whole is copied by it
// into a buffer of zeros, as it stands.
template <class T>
std::optional<ElementBytes> FDICore<T>::ReadElement(int id, int type, const ElementIndex* index) {
    int maxSize = -1;
    int reclaiming = 0;
    const int top = ValidateElement(id, type, &maxSize, &reclaiming, index);
    if (top == -1 || maxSize < 0) return std::nullopt;

    // An element of size 0 (an instance size of 0, an empty group table) reads
    // back as no bytes.
    const auto header = UnitHeaderAt(top);
    if (!header || maxSize == 0) return ElementBytes::Owning(ByteVector(static_cast<std::size_t>(maxSize), 0));
    const auto attribute = header->GetAttribute(m_byteOrder);
    std::optional<std::span<const std::uint8_t>> inPlace;
    if (attribute == UnitHeader::AttrSingleInstance()) {
        if (UnitBytes(header->GetSize(m_byteOrder)) >= maxSize) inPlace = BytesAt(Image(), DataLocationOf(top, *header), maxSize);
    } else if (attribute == UnitHeader::AttrMultiInstance()) {
        const int record = DataLocationOf(top, *header);
        if (record != -1) inPlace = BytesAt(Image(), ValidateMultiInstance(record, nullptr), maxSize);
    }
    if (inPlace) return ElementBytes::ViewOf(*inPlace);

    ByteVector bytes(static_cast<std::size_t>(maxSize), 0);
    // GCOVR_EXCL_START: a look-up accepts a unit only where its bytes lie in the image, so both are in place
    if (attribute == UnitHeader::AttrMultiInstance())
        FetchMultiInstance(top, maxSize, bytes);
    else if (attribute == UnitHeader::AttrSingleInstance())
        FetchSingleInstance(top, maxSize, bytes);
    // GCOVR_EXCL_STOP
    else if (attribute == UnitHeader::AttrGroupTable())
        FetchFragmented(top, maxSize, bytes);
    return ElementBytes::Owning(std::move(bytes));
}

// Copies iSize bytes of the unit's data; when the unit is shorter, copies the
// whole unit and fails.
template <class T>
FDIErrorCodes FDICore<T>::FetchSingleInstance(int hdr_loc, int iSize, std::span<std::uint8_t> file_data) const {
    const auto header = UnitHeaderAt(hdr_loc);
    if (!header) return FDIErrorCodes::Failure;
    const std::int64_t unitBytes = UnitBytes(header->GetSize(m_byteOrder));
    const std::int64_t data = CalculateLocation(hdr_loc);
    const bool unitShorter = iSize > unitBytes;
    const std::int64_t count = unitShorter ? unitBytes : iSize;
    const auto source = BytesAt(Image(), data, count);
    if (!source || count > static_cast<std::int64_t>(file_data.size())) return FDIErrorCodes::Failure;
    std::copy(source->begin(), source->end(), file_data.begin());
    return unitShorter ? FDIErrorCodes::Failure : FDIErrorCodes::None;
}

// GCOVR_EXCL_START: called only for a record that ReadElement did not find in place (above)
template <class T>
FDIErrorCodes FDICore<T>::FetchMultiInstance(int hdr_loc, int iSize, std::span<std::uint8_t> file_data) const {
    const int record = CalculateLocation(hdr_loc);
    if (record == -1) return FDIErrorCodes::Failure;
    const int instance = ValidateMultiInstance(record, nullptr);
    const auto source = BytesAt(Image(), instance, iSize);
    if (instance < 0 || !source || iSize > static_cast<int>(file_data.size())) return FDIErrorCodes::Failure;
    std::copy(source->begin(), source->end(), file_data.begin());
    return FDIErrorCodes::None;
}
// GCOVR_EXCL_STOP

// Follows the group table's entries to their sequence tables and those
// tables' entries to the data fragments, copying the fragments back to back.
// A fragment that cannot be found or copied ends its sequence table only; a
// sequence table that cannot be found ends the read.
template <class T>
FDIErrorCodes FDICore<T>::FetchFragmented(int hdr_loc, int iSize, std::span<std::uint8_t> file_data) const {
    const auto group = UnitHeaderAt(hdr_loc);
    if (!group) return FDIErrorCodes::Failure;
    const int uid = static_cast<int>(group->GetId(m_byteOrder));
    const int type = static_cast<int>(group->GetType(m_byteOrder));
    const std::int64_t groupData = CalculateLocation(hdr_loc);
    const std::int64_t groupRoom = UnitBytes(group->GetSize(m_byteOrder)) / kTableEntrySize;
    const std::int64_t wanted = std::min<std::int64_t>(iSize, static_cast<std::int64_t>(file_data.size()));

    std::int64_t copied = 0;
    auto status = FDIErrorCodes::Failure;
    for (std::int64_t k = 0; k < groupRoom; ++k) {
        const auto groupEntry = TableEntryAt(groupData + k * kTableEntrySize);
        if (!groupEntry || groupEntry->GrpSeqStatusIsEmpty(m_byteOrder)) return status;

        int sequence = -1;
        status = FindTableInstance(FindLogicalBlock(groupEntry->GetGrpSeqLogBlk(m_byteOrder)), uid, type,
                                   groupEntry->GetGrpSeqInstance(m_byteOrder),
                                   static_cast<int>(UnitHeader::AttrSequenceTable()), &sequence);
        if (status != FDIErrorCodes::None) return status;
        const auto sequenceHeader = UnitHeaderAt(sequence);
        const std::int64_t sequenceData = CalculateLocation(sequence);
        const std::int64_t sequenceRoom = sequenceHeader ? UnitBytes(sequenceHeader->GetSize(m_byteOrder)) / kTableEntrySize : 0;

        for (std::int64_t j = 0; j < sequenceRoom; ++j) {
            const auto entry = TableEntryAt(sequenceData + j * kTableEntrySize);
            if (!entry || entry->GrpSeqStatusIsEmpty(m_byteOrder)) break;
            int fragment = -1;
            status = FindFragmentInstance(FindLogicalBlock(entry->GetGrpSeqLogBlk(m_byteOrder)), uid, type,
                                          entry->GetGrpSeqInstance(m_byteOrder), static_cast<int>(k), &fragment);
            if (status != FDIErrorCodes::None) break;
            const auto fragmentHeader = UnitHeaderAt(fragment);
            const std::int64_t unitBytes = fragmentHeader ? UnitBytes(fragmentHeader->GetSize(m_byteOrder)) : 0;
            // A fragment that does not fit whole is cut at the end of the result.
            const std::int64_t count = std::min(unitBytes, wanted - copied);
            status = FetchSingleInstance(fragment, static_cast<int>(count),
                                         file_data.subspan(static_cast<std::size_t>(copied)));
            if (status != FDIErrorCodes::None) break;
            copied += count;
        }
    }
    return status;
}

// Finds the obj_instance-th header (from 1, in header order) that `matches`,
// from `from` up to the end of the header list, the BLOCK_INFO of the block of
// sector_start, or a slot that would extend past the end of the image.
template <class T>
template <class Matches>
FDIErrorCodes FDICore<T>::FindHeaderInstance(std::int64_t from, int sector_start, int obj_instance,
                                             Matches&& matches, int* object_loc) const {
    *object_loc = -1;
    if (from < 0 || from >= DataLength()) return FDIErrorCodes::Failure;
    const std::int64_t end = std::int64_t{sector_start} + BlockBytes() - kBlockInfoSize;
    int count = 0;
    for (std::int64_t p = from;; p += kUnitHeaderSize) {
        const auto header = UnitHeaderAt(p);
        if (!header || header->IsEmpty(m_byteOrder)) break;
        if (count == obj_instance) return *object_loc != -1 ? FDIErrorCodes::None : FDIErrorCodes::Failure;
        if (p >= end) break;
        if (header->IsValid(m_byteOrder) && matches(*header)) {
            *object_loc = static_cast<int>(p);
            ++count;
        }
    }
    if (count != obj_instance) return FDIErrorCodes::Failure;
    return *object_loc != -1 ? FDIErrorCodes::None : FDIErrorCodes::Failure;
}

// The search starts at the first byte of the block that holds sector_start;
// rounding down is floor division, so a negative start (no logical block)
// finds nothing.
template <class T>
FDIErrorCodes FDICore<T>::FindTableInstance(int sector_start, int uid, int iType, int obj_instance,
                                            int entry_attr, int* object_loc) const {
    int scratch = -1;
    if (object_loc == nullptr) object_loc = &scratch;
    const std::int64_t blockSize = BlockBytes();
    const std::int64_t start = sector_start;
    const std::int64_t blockStart = (start >= 0 ? start / blockSize : (start - blockSize + 1) / blockSize) * blockSize;
    return FindHeaderInstance(blockStart, sector_start, obj_instance, [&](const UnitHeader& header) {
        return static_cast<std::int64_t>(header.GetType(m_byteOrder)) == iType &&
               static_cast<std::int64_t>(header.GetAttribute(m_byteOrder)) == entry_attr &&
               static_cast<std::int64_t>(header.GetId(m_byteOrder)) == uid;
    }, object_loc);
}

// The search starts at sector_start itself.
template <class T>
FDIErrorCodes FDICore<T>::FindFragmentInstance(int sector_start, int uid, int iType, int obj_instance,
                                               int table_number, int* object_loc) const {
    int scratch = -1;
    if (object_loc == nullptr) object_loc = &scratch;
    return FindHeaderInstance(sector_start, sector_start, obj_instance, [&](const UnitHeader& header) {
        return static_cast<std::int64_t>(header.GetType(m_byteOrder)) == iType &&
               header.GetAttribute(m_byteOrder) == UnitHeader::AttrDataFragment() &&
               static_cast<std::int64_t>(header.GetId(m_byteOrder)) == uid &&
               static_cast<std::int64_t>(GetUnitHeaderTable(header, m_byteOrder)) == table_number;
    }, object_loc);
}

}  // namespace Kestrom
