// ElementLookup<T>: the gathering walk, the cross-checks of the units it
// gathered, and the multi-instance record's check.
#include "core/element_lookup.h"

#include <algorithm>
#include <limits>

namespace Kestrom {

namespace {
// The form a look-up has settled on, kept in file_type. kNothingSeen survives the scan when no
// unit of the id with a known attribute turned up, and ConcludeElementScan answers -1 for it.
constexpr int kNothingSeen = 0, kMultiInstance = 1, kSingleInstance = 2, kFragmented = 3;
}  // namespace

// Keeps references to the image and the walk, so both must outlive the look-up.
template <class T>
ElementLookup<T>::ElementLookup(const Image& image, const HeaderWalk<T>& walk)
    : m_image(image),
      m_walk(walk),
      m_fileData(std::make_unique_for_overwrite<FILE_DATA_T>()) {}  // every look-up clears what it reads

// The frame shared by both public look-ups: clear the record, gather the positions that
// forEachPosition hands over, then judge what was gathered. The callers differ only in where the
// positions come from.
template <class T>
template <class ForEachPosition>
int ElementLookup<T>::ScanElement(int iId, int* pMaxSize, int* reclaiming, ForEachPosition&& forEachPosition) {
    int sizeScratch = 0;
    int reclaimScratch = 0;
    if (pMaxSize == nullptr) pMaxSize = &sizeScratch;
    if (reclaiming == nullptr) reclaiming = &reclaimScratch;
    *reclaiming = 0;
    // After Release there is no record to gather into. The look-up answers -1, with *reclaiming
    // already 0 and *pMaxSize left as the caller had it.
    if (!m_fileData) return -1;

    BeginElementScan();
    ElementScan scan{iId, 0, reclaiming};
    forEachPosition([&](int p) { GatherElementUnit(p, scan); });
    return ConcludeElementScan(scan, pMaxSize);
}

template <class T>
int ElementLookup<T>::ValidateElement(int iId, int iType, int* pMaxSize, int* reclaiming, const ElementIndex* index) {
    return ScanElement(iId, pMaxSize, reclaiming, [&](auto&& gather) {
        // Headers of other ids mean nothing to the look-up, so visiting the
        // id's positions of the chain is the walk.
        if (index != nullptr && index->Describes(m_image.ImageStamp(), iType)) {
            // An id the chain does not hold gives an empty span, so nothing is gathered and the
            // result is -1, as a full walk would give.
            for (const int p : index->PositionsOf(iId)) gather(p);
        } else {
            for (int p = m_walk.FindFirst(iType); p != -1; p = m_walk.FindNext(iType, p)) gather(p);
        }
    });
}

// The order of `chain` matters: the ordinals of sequence tables and fragments are counted from the
// units gathered before them, so a reordered chain would no longer match what the table entries
// name.
template <class T>
int ElementLookup<T>::ValidateElementOnChain(int iId, std::span<const int> chain, int* pMaxSize, int* reclaiming) {
    return ScanElement(iId, pMaxSize, reclaiming, [&](auto&& gather) {
        for (const int p : chain) gather(p);
    });
}

// Resets the counts but not the table and fragment arrays, which may still hold records of an
// earlier look-up. Code that reads those arrays must stay below the counts. Clearing the group
// also sets its data_loc to 0, which the gathering takes to mean that no group table has been
// recorded.
template <class T>
void ElementLookup<T>::BeginElementScan() {
    auto& fd = *m_fileData;
    fd.file_type = kNothingSeen;
    fd.group = {};
    fd.sequence.count = 0;
    fd.sequence.total_entries = 0;
    fd.data_frags.count = 0;
    fd.single = {};
    fd.multi = {};
}

// An entry that is neither empty nor valid still counts here; the cross-check faults it later.
// With room for 4 and entries valid, invalid, empty, valid, the result is 2, since nothing after
// the first empty entry is looked at.
template <class T>
int ElementLookup<T>::CountTableEntries(std::int64_t data_loc, std::int64_t room) const {
    int entries = 0;
    for (; entries < room; ++entries) {
        const auto entry = m_image.TableEntryAt(data_loc + std::int64_t{entries} * kTableEntrySize);
        if (!entry || entry->GrpSeqStatusIsEmpty()) break;
    }
    return entries;
}

template <class T>
void ElementLookup<T>::GatherElementUnit(int unit_header, ElementScan& scan) {
    auto& fd = *m_fileData;
    const auto header = m_image.UnitHeaderAt(unit_header);
    if (!header || header->GetId() != scan.iId) return;
    const int data_loc = m_walk.DataLocationOf(unit_header, *header);
    const auto attribute = header->GetAttribute();
    const bool groupRecorded = fd.group.data_loc != 0;
    const bool tablesSeen = groupRecorded || fd.sequence.count != 0 || fd.sequence.total_entries != 0;

    if (attribute == UnitHeader::AttrSingleInstance()) {
        if (tablesSeen || fd.multi.count != 0) ++scan.faults;
        else fd.file_type = kSingleInstance;
        // A second single-instance unit of the same id is a fault. The first one stays recorded,
        // and the count still goes up.
        if (fd.single.count != 0) {
            ++scan.faults;
        } else {
            fd.single.hdr_loc = unit_header;
            fd.single.data_loc = data_loc;
            fd.single.size = static_cast<std::int32_t>(std::min<std::int64_t>(
                m_image.UnitBytes(header->GetDataSize()), std::numeric_limits<std::int32_t>::max()));
        }
        ++fd.single.count;
    } else if (attribute == UnitHeader::AttrMultiInstance()) {
        if (tablesSeen || fd.single.count != 0) ++scan.faults;
        else fd.file_type = kMultiInstance;
        if (fd.multi.count != 0) {
            ++scan.faults;
        } else {
            fd.multi.hdr_loc = unit_header;
            fd.multi.data_loc = data_loc;
            bool allocating = false;
            // Gives the position of the one valid instance, or -1. `allocating` separates a record
            // that is still being written from one that is malformed.
            const int instance = ValidateMultiInstance(data_loc, &allocating);
            if (instance != -1) {
                fd.multi.instance_loc = instance;
                fd.multi.instance_size = m_image.Read16At(data_loc).value_or(0);
            } else if (allocating) {
                // Counted apart from the faults so that the caller can tell the two refusals
                // apart: the look-up still ends in -1, but *reclaiming is then not 0.
                ++*scan.reclaiming;
            } else {
                ++scan.faults;
                fd.multi.instance_loc = 0;
            }
        }
        ++fd.multi.count;
    } else if (attribute == UnitHeader::AttrGroupTable() || attribute == UnitHeader::AttrSequenceTable() ||
               attribute == UnitHeader::AttrDataFragment()) {
        if (fd.single.count != 0 || fd.multi.count != 0) ++scan.faults;
        else fd.file_type = kFragmented;
        GatherFragmentedUnit(unit_header, *header, data_loc, scan);
    }
    // Units of any other attribute mean nothing to the element and are passed over.
}

template <class T>
void ElementLookup<T>::GatherFragmentedUnit(int unit_header, const UnitHeader& header, int data_loc,
                                            ElementScan& scan) {
    auto& fd = *m_fileData;
    const auto attribute = header.GetAttribute();
    const auto size = header.GetDataSize();

    if (attribute == UnitHeader::AttrGroupTable()) {
        if (fd.group.data_loc != 0) {
            ++scan.faults;
            return;
        }
        fd.group.hdr_loc = unit_header;
        fd.group.data_loc = data_loc;
        // Room is limited to the unit's own data, and the division drops a partial entry at its
        // end.
        fd.group.num_entries = CountTableEntries(data_loc, m_image.UnitBytes(size) / kTableEntrySize);
    } else if (attribute == UnitHeader::AttrSequenceTable()) {
        // A sequence table is expected to have a data size of exactly 1. A larger one is faulted
        // but still recorded, so later tables of the block keep their ordinals; one of size 0 has
        // no data to read entries from.
        if (size != 1) ++scan.faults;
        if (size == 0) return;
        // As many as a group table can name, and no more than the record holds.
        const auto maxTables = static_cast<std::int32_t>(
            std::min<std::uint64_t>(m_image.GetMaxEntriesInGroupTable(), FILE_DATA_T::kMaxSequenceTables));
        // The count never passes the tables recorded, so the cross-check can
        // only ever read records of this look-up.
        if (fd.sequence.count >= maxTables) {
            ++scan.faults;
            return;
        }
        const std::int32_t logBlk = m_image.LogicalBlockOf(unit_header);
        auto* const begin = fd.sequence.table;
        auto* const end = begin + fd.sequence.count;
        auto& record = *end;
        record.hdr_loc = unit_header;
        record.data_loc = data_loc;
        // The table's ordinal within its logical block, from 1 in chain order, which is what a
        // group entry names besides the block. Tables met in blocks 4, 4, 7, 4 get the ordinals 1,
        // 2, 1, 3.
        record.instance = 1 + static_cast<std::int32_t>(std::count_if(
                                  begin, end, [&](const auto& earlier) { return earlier.log_blk == logBlk; }));
        record.log_blk = logBlk;
        record.num_entries = CountTableEntries(data_loc, m_image.GetMaxEntriesInSequenceTable());
        fd.sequence.total_entries += record.num_entries;
        ++fd.sequence.count;
    } else {
        if (fd.data_frags.count >= FILE_DATA_T::kMaxDataFragments) {
            ++scan.faults;
            return;
        }
        const std::int32_t logBlk = m_image.LogicalBlockOf(unit_header);
        const std::int32_t table = header.GetTable();
        auto* const begin = fd.data_frags.fragment;
        auto* const end = begin + fd.data_frags.count;
        auto& record = *end;
        record.hdr_loc = unit_header;
        record.data_loc = data_loc;
        // Fragments are numbered per logical block and table number together. Three fragments in
        // one block with table numbers 0, 0, 1 get the ordinals 1, 2, 1.
        record.instance = 1 + static_cast<std::int32_t>(std::count_if(begin, end, [&](const auto& earlier) {
                                  return earlier.log_blk == logBlk && earlier.table_number == table;
                              }));
        record.table_number = table;
        record.log_blk = logBlk;
        ++fd.data_frags.count;
    }
}

// The cross-check runs only on a scan without faults, and before the reclaiming test. It writes
// *pMaxSize even when it refuses, so a caller must test the returned position before using the
// size.
template <class T>
int ElementLookup<T>::ConcludeElementScan(ElementScan& scan, int* pMaxSize) {
    const auto& fd = *m_fileData;
    if (scan.faults != 0) return -1;
    if (fd.file_type == kFragmented && !CrossCheckFragmented(pMaxSize)) return -1;
    if (*scan.reclaiming != 0) return -1;
    switch (fd.file_type) {
        case kMultiInstance:
            *pMaxSize = fd.multi.instance_size;
            // The position of the unit header, not of the valid instance; a reader finds the
            // instance by validating the record again.
            return fd.multi.hdr_loc;
        case kSingleInstance: {
            // Read again from the image rather than taken from the record.
            const auto header = m_image.UnitHeaderAt(fd.single.hdr_loc);
            if (!header) return -1;
            *pMaxSize = static_cast<int>(m_image.UnitBytes(header->GetDataSize()));
            return fd.single.hdr_loc;
        }
        case kFragmented:
            // CrossCheckFragmented has already set *pMaxSize. A group table is certain here:
            // without one its entry count is 0, so any sequence table fails the comparison of
            // counts, and fragments alone fail the comparison with total_entries.
            return fd.group.hdr_loc;
        default:
            return -1;
    }
}

// The group table names each sequence table exactly once, each valid sequence
// entry names exactly one data fragment of its size (through the fragment's
// logical block, ordinal and the index of the group entry as table number),
// and no fragment is left over. The element size is the sum of the fragments
// named; an element never holds more bytes than the image.
template <class T>
bool ElementLookup<T>::CrossCheckFragmented(int* pMaxSize) {
    const auto& fd = *m_fileData;
    *pMaxSize = 0;
    // Refuses before any entry is read, leaving *pMaxSize at 0. Three group entries against two
    // sequence tables end here.
    if (fd.group.num_entries != fd.sequence.count) return false;

    const auto* const tables = fd.sequence.table;
    const auto* const tablesEnd = tables + fd.sequence.count;
    const auto* const fragments = fd.data_frags.fragment;
    const auto* const fragmentsEnd = fragments + fd.data_frags.count;
    const auto groupEntry = [&](std::int64_t k) { return m_image.TableEntryAt(fd.group.data_loc + k * kTableEntrySize); };

    int faults = 0;
    std::int64_t total = 0;
    // k is more than a loop counter: it is the table number that the fragments of this group
    // entry's sequence table must carry.
    for (std::int32_t k = 0; k < fd.group.num_entries; ++k) {
        const auto entry = groupEntry(k);
        if (!entry || !entry->GrpSeqStatusIsValid()) {
            ++faults;
            continue;
        }
        const auto names = [&](const auto& table) {
            return table.log_blk == entry->GetGrpSeqLogBlk() &&
                   table.instance == entry->GetGrpSeqInstance();
        };
        const auto named = std::find_if(tables, tablesEnd, names);
        if (named == tablesEnd || std::count_if(tables, tablesEnd, names) != 1) {
            ++faults;
            continue;
        }
        for (std::int32_t j = 0; j < named->num_entries; ++j) {
            const auto seqEntry = m_image.TableEntryAt(std::int64_t{named->data_loc} + std::int64_t{j} * kTableEntrySize);
            if (!seqEntry || !seqEntry->GrpSeqStatusIsValid()) {
                ++faults;
                continue;
            }
            int found = 0;
            for (const auto* fragment = fragments; fragment != fragmentsEnd; ++fragment) {
                if (fragment->log_blk != seqEntry->GetGrpSeqLogBlk() ||
                    fragment->instance != seqEntry->GetGrpSeqInstance() || fragment->table_number != k)
                    continue;
                ++found;
                // The two sizes are compared as stored, in units; only the total is converted to
                // bytes.
                const auto fragmentHeader = m_image.UnitHeaderAt(fragment->hdr_loc);
                const auto size = fragmentHeader ? fragmentHeader->GetDataSize() : 0;
                if (fragmentHeader && size == seqEntry->GetGrpSeqSize())
                    total += m_image.UnitBytes(size);
                else
                    ++faults;
            }
            // Both a missing fragment (0 found) and an ambiguous one (2 or more) refuse the
            // element.
            if (found != 1) ++faults;
        }
    }
    // The sum is kept in 64 bits and compared before it is narrowed, so an oversized total is
    // refused rather than wrapped into a plausible int.
    if (total > m_image.DataLength()) ++faults;
    *pMaxSize = static_cast<int>(std::min<std::int64_t>(total, std::numeric_limits<int>::max()));

    // The same relation from the tables' side, which equal counts do not settle. If two group
    // entries both name table A while tables A and B exist, the loop above finds a table for each
    // entry, but here A is named twice and B not at all, giving two faults.
    for (const auto* table = tables; table != tablesEnd; ++table) {
        int namedBy = 0;
        for (std::int32_t k = 0; k < fd.group.num_entries; ++k) {
            const auto entry = groupEntry(k);
            if (entry && entry->GrpSeqStatusIsValid() &&
                entry->GetGrpSeqLogBlk() == table->log_blk &&
                entry->GetGrpSeqInstance() == table->instance)
                ++namedBy;
        }
        if (namedBy != 1) ++faults;
    }
    // Compares the entries of all recorded sequence tables with the fragments gathered: 3 entries
    // against 4 fragments are refused.
    if (fd.sequence.total_entries != fd.data_frags.count) ++faults;
    return faults == 0;
}

// Accepted when the instances read, in order: any number invalid, exactly one
// valid, then any number empty. An allocating instance means the element is
// being written; it is reported through bReclaiming.
template <class T>
int ElementLookup<T>::ValidateMultiInstance(int nOffset, bool* bReclaiming) const {
    bool reclaimScratch = false;
    if (bReclaiming == nullptr) bReclaiming = &reclaimScratch;
    *bReclaiming = false;
    // The record starts with two 16-bit values, the size of one instance and the number of
    // instances.
    const auto instanceSize = m_image.Read16At(nOffset);
    const auto instances = m_image.Read16At(std::int64_t{nOffset} + 2);
    if (!instanceSize || !instances) return -1;
    const std::int64_t s = *instanceSize;
    const std::int64_t n = *instances;
    std::int64_t maxPossible = 0;
    std::int64_t sum = 0;
    T::GetMultiInstInfo(m_image.GranuleBytes(), s, n, maxPossible, sum);
    // Checked before any instance is looked at, so the loop below runs over a bounded number of
    // them. Fewer than 3 instances are refused outright.
    if (s > m_image.GetMaxSizeOfMultiInstance() || n < 3 || n > maxPossible || sum > m_image.GranuleBytes()) return -1;

    // The states invalid, invalid, valid, empty are accepted with the third instance as the
    // result. Valid followed by invalid is a fault, and so is empty ahead of valid.
    int faults = 0;
    bool validSeen = false;
    std::int64_t validLoc = -1;
    for (std::int64_t i = 0; i < n; ++i) {
        if (m_image.MultiInstanceIsInvalid(nOffset, i)) {
            if (validSeen) ++faults;
        } else if (m_image.MultiInstanceIsValid(nOffset, i)) {
            if (validSeen) {
                ++faults;
            } else {
                validSeen = true;
                validLoc = m_image.GetMultiInstLoc(nOffset, i);
            }
        } else if (m_image.MultiInstanceIsAllocating(nOffset, i)) {
            *bReclaiming = true;
            // Also a fault, so the result is -1 while *bReclaiming tells the caller why.
            ++faults;
        } else if (m_image.MultiInstanceIsEmpty(nOffset, i)) {
            if (!validSeen) ++faults;
        } else {
            ++faults;
        }
    }
    // validLoc is still -1 when every instance was invalid, a sequence that raises no fault of its
    // own. The last test keeps the whole instance inside the image.
    if (faults != 0 || validLoc < 0 || validLoc + s > m_image.DataLength()) return -1;
    return static_cast<int>(validLoc);
}


// The member bodies live in this source file and the header declares these two instantiations
// extern, so a further image type needs its own line here and in the header.
template class ElementLookup<FDI_TYPE_V2>;
template class ElementLookup<FDI_TYPE_V5>;

}  // namespace Kestrom
