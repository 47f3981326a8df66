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

template <class T>
template <class ForEachPosition>
ElementLookupResult ElementLookup<T>::ScanElement(int iId, int iType, ForEachPosition&& forEachPosition) {
    ElementLookupResult result;
    result.fault.type = static_cast<std::uint32_t>(iType);
    result.fault.id = static_cast<std::uint32_t>(iId);
    if (!m_fileData) {
        result.fault.kind = ElementFault::Kind::NotFound;
        result.fault.faults = 1;
        return result;
    }
    BeginElementScan();
    ElementScan scan{iId, result, {}};
    forEachPosition([&](int p) { GatherElementUnit(p, scan); });
    ConcludeElementScan(scan);
    return result;
}

template <class T>
ElementLookupResult ElementLookup<T>::LookUp(int iId, int iType, const ElementIndex* index) {
    const bool indexed = index != nullptr && index->Describes(m_image.ImageStamp(), iType);
    auto result = ScanElement(iId, iType, [&](auto&& gather) {
        // Headers of other ids mean nothing to the look-up, so visiting the
        // id's positions of the chain is the walk.
        if (indexed) {
            for (const int p : index->PositionsOf(iId)) gather(p);
        } else {
            for (int p = m_walk.FindFirst(iType); p != -1; p = m_walk.FindNext(iType, p)) gather(p);
        }
    });
    if (result.fault.kind == ElementFault::Kind::NotFound) ExplainNotFound(result.fault, iType, indexed ? index : nullptr);
    return result;
}

template <class T>
ElementLookupResult ElementLookup<T>::LookUpOnChain(int iId, int iType, std::span<const int> chain) {
    return ScanElement(iId, iType, [&](auto&& gather) {
        for (const int p : chain) gather(p);
    });
}

template <class T>
int ElementLookup<T>::ValidateElement(int iId, int iType, int* pMaxSize, int* reclaiming, const ElementIndex* index) {
    const auto result = ScanElement(iId, iType, [&](auto&& gather) {
        if (index != nullptr && index->Describes(m_image.ImageStamp(), iType)) {
            for (const int p : index->PositionsOf(iId)) gather(p);
        } else {
            for (int p = m_walk.FindFirst(iType); p != -1; p = m_walk.FindNext(iType, p)) gather(p);
        }
    });
    if (pMaxSize != nullptr && result.sizeWritten) *pMaxSize = result.size;
    if (reclaiming != nullptr) *reclaiming = result.reclaiming;
    return result.top;
}

template <class T>
int ElementLookup<T>::ValidateElementOnChain(int iId, std::span<const int> chain, int* pMaxSize, int* reclaiming) {
    const auto result = LookUpOnChain(iId, 0, chain);
    if (pMaxSize != nullptr && result.sizeWritten) *pMaxSize = result.size;
    if (reclaiming != nullptr) *reclaiming = result.reclaiming;
    return result.top;
}

template <class T>
void ElementLookup<T>::ExplainNotFound(ElementFault& fault, int iType, const ElementIndex* index) const {
    if (index != nullptr) {
        if (index->FirstOfTypeDamaged() != -1) {
            fault.kind = ElementFault::Kind::FirstOfTypeDamaged;
            fault.headerPosition = index->FirstOfTypeDamaged();
        } else if (const auto passedOver = index->PassedOverOf(fault.id); !passedOver.empty()) {
            fault.kind = ElementFault::Kind::HeaderDamaged;
            fault.headerPosition = passedOver.front();
        }
        return;
    }
    // One walk of the chain says it, as the index records it.
    const auto walked = m_walk.IndexElements(iType);
    ExplainNotFound(fault, iType, &walked);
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
    using Kind = ElementFault::Kind;
    auto& fd = *m_fileData;
    const auto header = m_image.UnitHeaderAt(unit_header);
    if (!header || header->GetId() != scan.iId) return;
    const int data_loc = m_walk.DataLocationOf(unit_header, *header);
    const auto attribute = header->GetAttribute();
    const bool groupRecorded = fd.group.data_loc != 0;
    const bool tablesSeen = groupRecorded || fd.sequence.count != 0 || fd.sequence.total_entries != 0;
    const auto mixed = [&](ElementForm met) { scan.Fault(Kind::FormsMixed, unit_header).value = static_cast<std::int64_t>(met); };
    const auto twice = [&](ElementForm form, std::int64_t first) {
        auto& fault = scan.Fault(Kind::StoredTwice, unit_header);
        fault.otherPosition = first;
        fault.value = static_cast<std::int64_t>(form);
    };

    if (attribute == UnitHeader::AttrSingleInstance()) {
        if (tablesSeen || fd.multi.count != 0) mixed(ElementForm::SingleInstance);
        else fd.file_type = kSingleInstance;
        if (fd.single.count != 0) {
            twice(ElementForm::SingleInstance, fd.single.hdr_loc);
        } else {
            fd.single.hdr_loc = unit_header;
            fd.single.data_loc = data_loc;
            fd.single.size = static_cast<std::int32_t>(std::min<std::int64_t>(
                m_image.UnitBytes(header->GetDataSize()), std::numeric_limits<std::int32_t>::max()));
        }
        ++fd.single.count;
    } else if (attribute == UnitHeader::AttrMultiInstance()) {
        if (tablesSeen || fd.single.count != 0) mixed(ElementForm::MultiInstance);
        else fd.file_type = kMultiInstance;
        if (fd.multi.count != 0) {
            twice(ElementForm::MultiInstance, fd.multi.hdr_loc);
        } else {
            fd.multi.hdr_loc = unit_header;
            fd.multi.data_loc = data_loc;
            bool allocating = false;
            ElementFault record;
            const int instance = ValidateMultiInstance(data_loc, &allocating, &record);
            if (instance != -1) {
                fd.multi.instance_loc = instance;
                fd.multi.instance_size = m_image.Read16At(data_loc).value_or(0);
            } else if (allocating) {
                ++scan.result.reclaiming;
                if (!scan.Faulted()) {
                    // Not a fault: told apart through the reclaim count, but kept as the reason.
                    scan.result.fault.kind = Kind::Reclaiming;
                    scan.result.fault.headerPosition = unit_header;
                    scan.result.fault.entry = record.entry;
                }
            } else {
                auto& fault = scan.Fault(record.kind, unit_header);
                fault.entry = record.entry;
                fault.value = record.value;
                fault.expected = record.expected;
                scan.result.fault.faults += record.faults - 1;  // the record's every fault counts
                fd.multi.instance_loc = 0;
            }
        }
        ++fd.multi.count;
    } else if (attribute == UnitHeader::AttrGroupTable() || attribute == UnitHeader::AttrSequenceTable() ||
               attribute == UnitHeader::AttrDataFragment()) {
        if (fd.single.count != 0 || fd.multi.count != 0) mixed(ElementForm::Fragmented);
        else fd.file_type = kFragmented;
        GatherFragmentedUnit(unit_header, *header, data_loc, scan);
    }
    // Units of any other attribute mean nothing to the element and are passed over.
}

template <class T>
void ElementLookup<T>::GatherFragmentedUnit(int unit_header, const UnitHeader& header, int data_loc,
                                            ElementScan& scan) {
    using Kind = ElementFault::Kind;
    auto& fd = *m_fileData;
    const auto attribute = header.GetAttribute();
    const auto size = header.GetDataSize();

    if (attribute == UnitHeader::AttrGroupTable()) {
        if (fd.group.data_loc != 0) {
            auto& fault = scan.Fault(Kind::StoredTwice, unit_header);
            fault.otherPosition = fd.group.hdr_loc;
            fault.value = static_cast<std::int64_t>(ElementForm::Fragmented);
            return;
        }
        fd.group.hdr_loc = unit_header;
        fd.group.data_loc = data_loc;
        fd.group.num_entries = CountTableEntries(data_loc, m_image.UnitBytes(size) / kTableEntrySize);
    } else if (attribute == UnitHeader::AttrSequenceTable()) {
        if (size != 1) {
            auto& fault = scan.Fault(Kind::SequenceTableSize, unit_header);
            fault.value = size;
            fault.expected = 1;
        }
        if (size == 0) return;
        // As many as a group table can name, and no more than the record holds.
        const auto maxTables = static_cast<std::int32_t>(
            std::min<std::uint64_t>(m_image.GetMaxEntriesInGroupTable(), FILE_DATA_T::kMaxSequenceTables));
        // The count never passes the tables recorded, so the cross-check can
        // only ever read records of this look-up.
        if (fd.sequence.count >= maxTables) {
            scan.Fault(Kind::TooManySequenceTables, unit_header).expected = maxTables;
            return;
        }
        const std::int32_t logBlk = m_image.LogicalBlockOf(unit_header);
        auto* const begin = fd.sequence.table;
        auto* const end = begin + fd.sequence.count;
        auto& record = *end;
        record.hdr_loc = unit_header;
        record.data_loc = data_loc;
        record.instance = 1 + static_cast<std::int32_t>(std::count_if(
                                  begin, end, [&](const auto& earlier) { return earlier.log_blk == logBlk; }));
        record.log_blk = logBlk;
        record.num_entries = CountTableEntries(data_loc, m_image.GetMaxEntriesInSequenceTable());
        fd.sequence.total_entries += record.num_entries;
        ++fd.sequence.count;
    } else {
        if (fd.data_frags.count >= FILE_DATA_T::kMaxDataFragments) {
            scan.Fault(Kind::TooManyFragments, unit_header).expected = FILE_DATA_T::kMaxDataFragments;
            return;
        }
        const std::int32_t logBlk = m_image.LogicalBlockOf(unit_header);
        const std::int32_t table = header.GetTable();
        auto* const begin = fd.data_frags.fragment;
        auto* const end = begin + fd.data_frags.count;
        auto& record = *end;
        record.hdr_loc = unit_header;
        record.data_loc = data_loc;
        record.instance = 1 + static_cast<std::int32_t>(std::count_if(begin, end, [&](const auto& earlier) {
                                  return earlier.log_blk == logBlk && earlier.table_number == table;
                              }));
        record.table_number = table;
        record.log_blk = logBlk;
        ++fd.data_frags.count;
    }
}

template <class T>
void ElementLookup<T>::ConcludeElementScan(ElementScan& scan) {
    const auto& fd = *m_fileData;
    auto& result = scan.result;
    if (fd.file_type == kNothingSeen && !scan.Faulted()) {
        result.fault.kind = ElementFault::Kind::NotFound;
        result.fault.faults = 1;
        return;
    }
    if (!scan.Faulted() && fd.file_type == kFragmented) CrossCheckFragmented(scan);
    if (scan.Faulted() || result.reclaiming != 0) return;
    switch (fd.file_type) {
        case kMultiInstance:
            result.size = fd.multi.instance_size;
            result.sizeWritten = true;
            result.top = fd.multi.hdr_loc;
            break;
        case kSingleInstance: {
            // Read again from the image rather than taken from the record.
            const auto header = m_image.UnitHeaderAt(fd.single.hdr_loc);
            // GCOVR_EXCL_START: the walk gave this position for a header it read
            if (!header) {
                result.fault.kind = ElementFault::Kind::NotFound;
                result.fault.faults = 1;
                return;
            }
            // GCOVR_EXCL_STOP
            result.size = static_cast<int>(m_image.UnitBytes(header->GetDataSize()));
            result.sizeWritten = true;
            result.top = fd.single.hdr_loc;
            break;
        }
        default:  // fragmented, its cross-check passed
            result.top = fd.group.hdr_loc;
            break;
    }
    result.fault = {};
}

// The group table names each sequence table exactly once, each valid sequence
// entry names exactly one data fragment of its size (through the fragment's
// logical block, ordinal and the index of the group entry as table number),
// and no fragment is left over. The element size is the sum of the fragments
// named; an element never holds more bytes than the image.
template <class T>
void ElementLookup<T>::CrossCheckFragmented(ElementScan& scan) {
    using Kind = ElementFault::Kind;
    const auto& fd = *m_fileData;
    scan.result.size = 0;
    scan.result.sizeWritten = true;
    if (fd.group.data_loc == 0) {
        scan.Fault(Kind::NoTopLevel, -1);
        return;
    }
    if (fd.group.num_entries != fd.sequence.count) {
        auto& fault = scan.Fault(Kind::GroupEntryCount, fd.group.hdr_loc);
        fault.value = fd.group.num_entries;
        fault.expected = fd.sequence.count;
        return;
    }

    const auto* const tables = fd.sequence.table;
    const auto* const tablesEnd = tables + fd.sequence.count;
    const auto* const fragments = fd.data_frags.fragment;
    const auto* const fragmentsEnd = fragments + fd.data_frags.count;
    const auto groupEntry = [&](std::int64_t k) { return m_image.TableEntryAt(fd.group.data_loc + k * kTableEntrySize); };

    std::int64_t total = 0;
    for (std::int32_t k = 0; k < fd.group.num_entries; ++k) {
        const auto entry = groupEntry(k);
        if (!entry || !entry->GrpSeqStatusIsValid()) {
            scan.Fault(Kind::GroupEntryInvalid, fd.group.hdr_loc).entry = k;
            continue;
        }
        const auto names = [&](const auto& table) {
            return table.log_blk == entry->GetGrpSeqLogBlk() &&
                   table.instance == entry->GetGrpSeqInstance();
        };
        const auto named = std::find_if(tables, tablesEnd, names);
        const auto matching = std::count_if(tables, tablesEnd, names);
        if (matching != 1) {
            auto& fault = scan.Fault(Kind::GroupEntryUnmatched, fd.group.hdr_loc);
            fault.entry = k;
            fault.logicalBlock = entry->GetGrpSeqLogBlk();
            fault.instance = entry->GetGrpSeqInstance();
            fault.value = matching;
            fault.expected = 1;
            continue;
        }
        for (std::int32_t j = 0; j < named->num_entries; ++j) {
            const auto seqEntry = m_image.TableEntryAt(std::int64_t{named->data_loc} + std::int64_t{j} * kTableEntrySize);
            if (!seqEntry || !seqEntry->GrpSeqStatusIsValid()) {
                scan.Fault(Kind::SequenceEntryInvalid, named->hdr_loc).entry = j;
                continue;
            }
            int found = 0;
            for (const auto* fragment = fragments; fragment != fragmentsEnd; ++fragment) {
                if (fragment->log_blk != seqEntry->GetGrpSeqLogBlk() ||
                    fragment->instance != seqEntry->GetGrpSeqInstance() || fragment->table_number != k)
                    continue;
                ++found;
                const auto fragmentHeader = m_image.UnitHeaderAt(fragment->hdr_loc);
                const auto size = fragmentHeader ? fragmentHeader->GetDataSize() : 0;
                if (fragmentHeader && size == seqEntry->GetGrpSeqSize()) {
                    total += m_image.UnitBytes(size);
                } else {
                    auto& fault = scan.Fault(Kind::FragmentSize, fragment->hdr_loc);
                    fault.otherPosition = named->hdr_loc;
                    fault.entry = j;
                    fault.value = size;
                    fault.expected = seqEntry->GetGrpSeqSize();
                }
            }
            if (found != 1) {
                auto& fault = scan.Fault(Kind::FragmentUnmatched, named->hdr_loc);
                fault.entry = j;
                fault.logicalBlock = seqEntry->GetGrpSeqLogBlk();
                fault.instance = seqEntry->GetGrpSeqInstance();
                fault.table = k;
                fault.value = found;
                fault.expected = 1;
            }
        }
    }
    if (total > m_image.DataLength()) {
        auto& fault = scan.Fault(Kind::ElementPastImage, fd.group.hdr_loc);
        fault.value = total;
        fault.expected = m_image.DataLength();
    }
    scan.result.size = static_cast<int>(std::min<std::int64_t>(total, std::numeric_limits<int>::max()));

    for (const auto* table = tables; table != tablesEnd; ++table) {
        int namedBy = 0;
        for (std::int32_t k = 0; k < fd.group.num_entries; ++k) {
            const auto entry = groupEntry(k);
            if (entry && entry->GrpSeqStatusIsValid() &&
                entry->GetGrpSeqLogBlk() == table->log_blk &&
                entry->GetGrpSeqInstance() == table->instance)
                ++namedBy;
        }
        if (namedBy != 1) {
            auto& fault = scan.Fault(Kind::TableUnnamed, table->hdr_loc);
            fault.value = namedBy;
            fault.expected = 1;
        }
    }
    if (fd.sequence.total_entries != fd.data_frags.count) {
        auto& fault = scan.Fault(Kind::StrayFragments, fd.group.hdr_loc);
        fault.value = fd.data_frags.count;
        fault.expected = fd.sequence.total_entries;
    }
}

template <class T>
int ElementLookup<T>::ValidateMultiInstance(int nOffset, bool* bReclaiming) const {
    return ValidateMultiInstance(nOffset, bReclaiming, nullptr);
}

// Accepted when the instances read, in order: any number invalid, exactly one
// valid, then any number empty. An allocating instance means the element is
// being written; it is reported through bReclaiming.
template <class T>
int ElementLookup<T>::ValidateMultiInstance(int nOffset, bool* bReclaiming, ElementFault* fault) const {
    using Kind = ElementFault::Kind;
    bool reclaimScratch = false;
    ElementFault faultScratch;
    if (bReclaiming == nullptr) bReclaiming = &reclaimScratch;
    if (fault == nullptr) fault = &faultScratch;
    *bReclaiming = false;
    const auto refuse = [&](Kind kind, std::int64_t value, std::int64_t expected, std::int64_t entry = -1) {
        if (fault->faults++ == 0) {
            fault->kind = kind;
            fault->entry = entry;
            fault->value = value;
            fault->expected = expected;
        }
        return -1;
    };
    const auto instanceSize = m_image.Read16At(nOffset);
    const auto instances = m_image.Read16At(std::int64_t{nOffset} + 2);
    if (!instanceSize || !instances) return refuse(Kind::RecordPastGranule, 4, 0);
    const std::int64_t s = *instanceSize;
    const std::int64_t n = *instances;
    std::int64_t maxPossible = 0;
    std::int64_t sum = 0;
    T::GetMultiInstInfo(m_image.GranuleBytes(), s, n, maxPossible, sum);
    if (s > m_image.GetMaxSizeOfMultiInstance()) return refuse(Kind::InstanceSize, s, m_image.GetMaxSizeOfMultiInstance());
    if (n < 3) return refuse(Kind::InstanceCount, n, 3);
    if (n > maxPossible) return refuse(Kind::InstanceCount, n, maxPossible);
    if (sum > m_image.GranuleBytes()) return refuse(Kind::RecordPastGranule, sum, m_image.GranuleBytes());

    int faults = 0;
    bool validSeen = false;
    std::int64_t validLoc = -1;
    // The state met out of order: 0 invalid, 1 valid, 2 empty, 3 none of the four.
    const auto outOfOrder = [&](std::int64_t i, std::int64_t state) {
        ++faults;
        refuse(Kind::InstanceStatus, state, 0, i);
    };
    for (std::int64_t i = 0; i < n; ++i) {
        if (m_image.MultiInstanceIsInvalid(nOffset, i)) {
            if (validSeen) outOfOrder(i, 0);
        } else if (m_image.MultiInstanceIsValid(nOffset, i)) {
            if (validSeen) {
                outOfOrder(i, 1);
            } else {
                validSeen = true;
                validLoc = m_image.GetMultiInstLoc(nOffset, i);
            }
        } else if (m_image.MultiInstanceIsAllocating(nOffset, i)) {
            *bReclaiming = true;
            ++faults;
            refuse(Kind::Reclaiming, i, 0, i);
        } else if (m_image.MultiInstanceIsEmpty(nOffset, i)) {
            if (!validSeen) outOfOrder(i, 2);
        } else {
            outOfOrder(i, 3);
        }
    }
    if (faults != 0) return -1;
    if (validLoc < 0) return refuse(Kind::NoCurrentInstance, 0, 1);
    if (validLoc + s > m_image.DataLength()) return refuse(Kind::InstancePastImage, validLoc + s, m_image.DataLength());
    return static_cast<int>(validLoc);
}


// The member bodies live in this source file and the header declares these two instantiations
// extern, so a further image type needs its own line here and in the header.
template class ElementLookup<FDI_TYPE_V2>;
template class ElementLookup<FDI_TYPE_V5>;

}  // namespace Kestrom
