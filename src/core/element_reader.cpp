// ElementReader<T>: the copy steps of the three forms, and the searches for
// the tables and fragments of a fragmented element.
#include "core/element_reader.h"

#include <algorithm>

namespace Kestrom {

template <class T>
std::optional<ByteVector> ElementReader<T>::FetchElementData(int id, int type, const ElementIndex* index) {
    auto element = ReadElement(id, type, index);
    if (!element) return std::nullopt;
    return std::move(*element).TakeBytes();
}

template <class T>
std::optional<ElementBytes> ElementReader<T>::ReadElement(int id, int type, const ElementIndex* index) {
    int maxSize = -1;
    int reclaiming = 0;
    const int top = m_lookup.ValidateElement(id, type, &maxSize, &reclaiming, index);
    return ReadLookedUp(top, maxSize);
}

template <class T>
std::optional<ElementBytes> ElementReader<T>::ReadElement(int id, int type, const ElementIndex* index,
                                                          ElementLookupResult& lookedUp) {
    lookedUp = m_lookup.LookUp(id, type, index);
    return ReadLookedUp(lookedUp.top, lookedUp.sizeWritten ? lookedUp.size : -1);
}

template <class T>
std::optional<ElementBytes> ElementReader<T>::ReadElementOnChain(int id, std::span<const int> chain) {
    int maxSize = -1;
    int reclaiming = 0;
    const int top = m_lookup.ValidateElementOnChain(id, chain, &maxSize, &reclaiming);
    return ReadLookedUp(top, maxSize);
}

// An element in one piece is handed out as a view of exactly the bytes its copy
// step would copy; anything its copy step would not copy whole is copied by it
// into a buffer of zeros, as it stands.
template <class T>
std::optional<ElementBytes> ElementReader<T>::ReadLookedUp(int top, int maxSize) {
    if (top == -1 || maxSize < 0) return std::nullopt;

    // An element of size 0 (an instance size of 0, an empty group table) reads
    // back as no bytes.
    const auto header = m_image.UnitHeaderAt(top);
    if (!header || maxSize == 0) return ElementBytes::Owning(ByteVector(static_cast<std::size_t>(maxSize), 0));
    const auto attribute = header->GetAttribute();
    std::optional<std::span<const std::uint8_t>> inPlace;
    if (attribute == UnitHeader::AttrSingleInstance()) {
        if (m_image.UnitBytes(header->GetDataSize()) >= maxSize) inPlace = BytesAt(m_image.Bytes(), m_walk.DataLocationOf(top, *header), maxSize);
    } else if (attribute == UnitHeader::AttrMultiInstance()) {
        const int record = m_walk.DataLocationOf(top, *header);
        if (record != -1) inPlace = BytesAt(m_image.Bytes(), m_lookup.ValidateMultiInstance(record, nullptr), maxSize);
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
FDIErrorCodes ElementReader<T>::FetchSingleInstance(int hdr_loc, int iSize, std::span<std::uint8_t> file_data) const {
    const auto header = m_image.UnitHeaderAt(hdr_loc);
    if (!header) return FDIErrorCodes::Failure;
    const std::int64_t unitBytes = m_image.UnitBytes(header->GetDataSize());
    const std::int64_t data = m_walk.CalculateLocation(hdr_loc);
    const bool unitShorter = iSize > unitBytes;
    const std::int64_t count = unitShorter ? unitBytes : iSize;
    const auto source = BytesAt(m_image.Bytes(), data, count);
    if (!source || count > static_cast<std::int64_t>(file_data.size())) return FDIErrorCodes::Failure;
    std::copy(source->begin(), source->end(), file_data.begin());
    return unitShorter ? FDIErrorCodes::Failure : FDIErrorCodes::None;
}

template <class T>
FDIErrorCodes ElementReader<T>::FetchMultiInstance(int hdr_loc, int iSize, std::span<std::uint8_t> file_data) const {
    const int record = m_walk.CalculateLocation(hdr_loc);
    if (record == -1) return FDIErrorCodes::Failure;
    const int instance = m_lookup.ValidateMultiInstance(record, nullptr);
    const auto source = BytesAt(m_image.Bytes(), instance, iSize);
    if (instance < 0 || !source || iSize > static_cast<int>(file_data.size())) return FDIErrorCodes::Failure;
    std::copy(source->begin(), source->end(), file_data.begin());
    return FDIErrorCodes::None;
}

// Follows the group table's entries to their sequence tables and those
// tables' entries to the data fragments: onTable(k) for each sequence table
// found, onFragment(k, position) for each fragment found, in order. A fragment
// that cannot be found, or that onFragment does not take (a status other than
// None), ends its sequence table only; a sequence table that cannot be found
// ends the walk. The result is the status of the last step.
template <class T>
template <class OnTable, class OnFragment>
FDIErrorCodes ElementReader<T>::FollowFragments(int hdr_loc, OnTable&& onTable, OnFragment&& onFragment) const {
    const auto group = m_image.UnitHeaderAt(hdr_loc);
    if (!group) return FDIErrorCodes::Failure;
    const int uid = group->GetId();
    const int type = group->GetType();
    const std::int64_t groupData = m_walk.CalculateLocation(hdr_loc);
    const std::int64_t groupRoom = m_image.UnitBytes(group->GetDataSize()) / kTableEntrySize;

    auto status = FDIErrorCodes::Failure;
    for (std::int64_t k = 0; k < groupRoom; ++k) {
        const auto groupEntry = m_image.TableEntryAt(groupData + k * kTableEntrySize);
        if (!groupEntry || groupEntry->GrpSeqStatusIsEmpty()) return status;

        int sequence = -1;
        status = FindTableInstance(m_walk.FindLogicalBlock(groupEntry->GetGrpSeqLogBlk()), uid, type,
                                   groupEntry->GetGrpSeqInstance(),
                                   static_cast<int>(UnitHeader::AttrSequenceTable()), &sequence);
        if (status != FDIErrorCodes::None) return status;
        onTable(k);
        const auto sequenceHeader = m_image.UnitHeaderAt(sequence);
        const std::int64_t sequenceData = m_walk.CalculateLocation(sequence);
        const std::int64_t sequenceRoom = sequenceHeader ? m_image.UnitBytes(sequenceHeader->GetDataSize()) / kTableEntrySize : 0;

        for (std::int64_t j = 0; j < sequenceRoom; ++j) {
            const auto entry = m_image.TableEntryAt(sequenceData + j * kTableEntrySize);
            if (!entry || entry->GrpSeqStatusIsEmpty()) break;
            int fragment = -1;
            status = FindFragmentInstance(m_walk.FindLogicalBlock(entry->GetGrpSeqLogBlk()), uid, type,
                                          entry->GetGrpSeqInstance(), static_cast<int>(k), &fragment);
            if (status != FDIErrorCodes::None) break;
            status = onFragment(k, fragment);
            if (status != FDIErrorCodes::None) break;
        }
    }
    return status;
}

// Copies the fragments back to back.
template <class T>
FDIErrorCodes ElementReader<T>::FetchFragmented(int hdr_loc, int iSize, std::span<std::uint8_t> file_data) const {
    const std::int64_t wanted = std::min<std::int64_t>(iSize, static_cast<std::int64_t>(file_data.size()));
    std::int64_t copied = 0;
    return FollowFragments(hdr_loc, [](std::int64_t) {}, [&](std::int64_t, int fragment) {
        const auto fragmentHeader = m_image.UnitHeaderAt(fragment);
        const std::int64_t unitBytes = fragmentHeader ? m_image.UnitBytes(fragmentHeader->GetDataSize()) : 0;
        // A fragment that does not fit whole is cut at the end of the result.
        const std::int64_t count = std::min(unitBytes, wanted - copied);
        const auto status = FetchSingleInstance(fragment, static_cast<int>(count),
                                                file_data.subspan(static_cast<std::size_t>(copied)));
        if (status == FDIErrorCodes::None) copied += count;
        return status;
    });
}

template <class T>
std::vector<std::vector<int>> ElementReader<T>::FragmentsOf(int hdr_loc) const {
    std::vector<std::vector<int>> tables;
    FollowFragments(hdr_loc, [&](std::int64_t) { tables.emplace_back(); }, [&](std::int64_t, int fragment) {
        tables.back().push_back(fragment);
        return FDIErrorCodes::None;
    });
    return tables;
}

// Finds the obj_instance-th header (from 1, in header order) that `matches`,
// from `from` up to the end of the header list or the BLOCK_INFO of the block
// of sector_start (ListBound::StartsBelowBlockInfo).
template <class T>
template <class Matches>
FDIErrorCodes ElementReader<T>::FindHeaderInstance(std::int64_t from, int sector_start, int obj_instance,
                                                   Matches&& matches, int* object_loc) const {
    *object_loc = -1;
    if (from < 0 || from >= m_image.DataLength()) return FDIErrorCodes::Failure;
    const std::int64_t infoStart = std::int64_t{sector_start} + m_image.BlockBytes() - kBlockInfoSize;
    HeaderList<T> list(m_image.Bytes(), m_image.Order(), from, ListBound::StartsBelowBlockInfo(infoStart));
    int count = 0;
    for (const auto& [p, header] : list) {
        if (count == obj_instance) break;
        if (header.IsValid() && matches(header)) {
            *object_loc = static_cast<int>(p);
            ++count;
        }
    }
    return count == obj_instance && *object_loc != -1 ? FDIErrorCodes::None : FDIErrorCodes::Failure;
}

// The search starts at the first byte of the block that holds sector_start;
// rounding down is floor division, so a negative start (no logical block)
// finds nothing.
template <class T>
FDIErrorCodes ElementReader<T>::FindTableInstance(int sector_start, int uid, int iType, int obj_instance,
                                                  int entry_attr, int* object_loc) const {
    int scratch = -1;
    if (object_loc == nullptr) object_loc = &scratch;
    const std::int64_t blockSize = m_image.BlockBytes();
    const std::int64_t start = sector_start;
    const std::int64_t blockStart = (start >= 0 ? start / blockSize : (start - blockSize + 1) / blockSize) * blockSize;
    return FindHeaderInstance(blockStart, sector_start, obj_instance, [&](const UnitHeader& header) {
        return header.GetType() == iType &&
               header.GetAttribute() == entry_attr &&
               header.GetId() == uid;
    }, object_loc);
}

// The search starts at sector_start itself.
template <class T>
FDIErrorCodes ElementReader<T>::FindFragmentInstance(int sector_start, int uid, int iType, int obj_instance,
                                                     int table_number, int* object_loc) const {
    int scratch = -1;
    if (object_loc == nullptr) object_loc = &scratch;
    return FindHeaderInstance(sector_start, sector_start, obj_instance, [&](const UnitHeader& header) {
        return header.GetType() == iType &&
               header.GetAttribute() == UnitHeader::AttrDataFragment() &&
               header.GetId() == uid &&
               header.GetTable() == table_number;
    }, object_loc);
}


template class ElementReader<FDI_TYPE_V2>;
template class ElementReader<FDI_TYPE_V5>;

}  // namespace Kestrom
