// ElementFormWriter<T>: the refusals made before anything is written (the
// multi-instance record is checked where it is written), the layout of each
// form, placement, and the read-back that ends every write.
#include "core/element_form_writer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

#include <fdipack/fdi_errors.h>

#include "core/element_fault.h"
#include "core/file_data.h"
#include "core/hex_text.h"

namespace Kestrom {

namespace {

std::string Str(std::int64_t value) { return std::to_string(value); }

std::string Granules(std::int64_t n) { return Str(n) + (n == 1 ? " granule" : " granules"); }

}  // namespace

template <class T>
void ElementFormWriter<T>::Write(std::span<const ElementToWrite> elements) {
    m_core.Flash().RequireLive();
    for (const auto& element : elements) RequireArguments(element);
    RequireFreeIds(elements);
    std::vector<std::int64_t> units;
    for (const auto& element : elements) {
        const auto own = PlanUnits(element);
        units.insert(units.end(), own.begin(), own.end());
    }
    RequireRoom(elements, units);

    WriteJournal journal;
    try {
        std::vector<ByteVector> expected;
        expected.reserve(elements.size());
        for (const auto& element : elements) {
            switch (element.form) {
                case ElementForm::SingleInstance: expected.push_back(WriteSingle(element, journal)); break;
                case ElementForm::MultiInstance: expected.push_back(WriteMulti(element, journal)); break;
                case ElementForm::Fragmented: expected.push_back(WriteFragmented(element, journal)); break;
            }
        }
        CheckReadBack(elements, expected);
    } catch (...) {
        m_core.Writer().RollBack(journal);
        throw;
    }
}

template <class T>
void ElementFormWriter<T>::RequireArguments(const ElementToWrite& element) const {
    if (element.type > 15) throw std::invalid_argument("type: " + Str(element.type) + " is not one of 0 to 15");
    if (element.id > UnitHeader::MaxId())
        throw std::invalid_argument("id: " + HexText(element.id, 4) + " does not fit the " +
                                    Str(8 * sizeof(typename UnitHeader::Id)) + "-bit Id field");
    const auto form = static_cast<std::int32_t>(element.form);
    if (form < 0 || form > 2) throw std::invalid_argument("form: " + Str(form) + " is not one of 0 to 2");
}

// The ids in use are learnt in one pass over the header slots per type.
template <class T>
void ElementFormWriter<T>::RequireFreeIds(std::span<const ElementToWrite> elements) const {
    std::array<std::unique_ptr<std::array<std::uint8_t, 8192>>, 16> used;
    for (const auto& element : elements) {
        auto& bits = used[element.type];
        if (!bits) {
            bits = std::make_unique<std::array<std::uint8_t, 8192>>();
            bits->fill(0);
            m_core.Walk().FindAllUsedIds(*bits, static_cast<int>(element.type));
        }
        if (((*bits)[element.id / 8] >> (element.id % 8)) & 1u)
            throw FDIException(FDIErrorCodes::AlreadyExists,
                               Name(element) + " cannot be written: a valid unit header of type " + Str(element.type) +
                                   " carries id " + HexText(element.id, 4) + " already");
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
    for (const auto& element : elements) keys.emplace_back(element.type, element.id);
    std::sort(keys.begin(), keys.end());
    if (const auto twice = std::adjacent_find(keys.begin(), keys.end()); twice != keys.end())
        throw FDIException(FDIErrorCodes::AlreadyExists,
                           ElementName(twice->second, twice->first) + " cannot be written: it is given twice");
}

template <class T>
std::vector<std::int64_t> ElementFormWriter<T>::PlanUnits(const ElementToWrite& element) const {
    switch (element.form) {
        case ElementForm::SingleInstance:
            if (element.bytes.empty())
                throw FDIException(FDIErrorCodes::ElementError,
                                   Name(element) + ": a single-instance element holds at least 1 byte, it has 0");
            return {GranulesOf(element.bytes.size())};
        case ElementForm::MultiInstance:
            CheckRecordHead(element);
            return {GranulesOf(element.bytes.size())};
        case ElementForm::Fragmented: {
            CheckFragments(element);
            std::vector<std::int64_t> units;
            for (const auto& fragment : element.fragments) units.push_back(GranulesOf(fragment.size()));
            const std::int64_t tables = (static_cast<std::int64_t>(element.fragments.size()) +
                                         EntriesPerSequenceTable() - 1) / EntriesPerSequenceTable();
            units.insert(units.end(), static_cast<std::size_t>(tables), 1);
            units.push_back(GranulesOf(static_cast<std::uint64_t>(tables * kTableEntrySize)));
            return units;
        }
    }
    return {};  // not reached: RequireArguments knows the forms
}

// The cheap test before anything is written: the units' data against the sum
// of what the blocks in use have room for, and the largest unit against the
// largest room. Placement can still find no room, since every unit takes a
// header slot of its own; it then fails the same way.
template <class T>
void ElementFormWriter<T>::RequireRoom(std::span<const ElementToWrite> elements,
                                       const std::vector<std::int64_t>& units) {
    const auto& image = m_core.Flash();
    std::int64_t freeBytes = 0;
    std::int64_t largestRoom = 0;
    for (std::int64_t b = 0; b < image.NumBlocks(); ++b) {
        const std::int64_t room = m_core.Writer().RoomForUnitData(static_cast<int>(b), &m_cursor);
        freeBytes += room;
        largestRoom = std::max(largestRoom, room);
    }
    std::int64_t needed = 0;
    std::int64_t largestUnit = 0;
    for (const auto granules : units) {
        needed += image.UnitBytes(static_cast<std::uint64_t>(granules));
        largestUnit = std::max(largestUnit, image.UnitBytes(static_cast<std::uint64_t>(granules)));
    }
    m_neededBytes = needed;
    m_freeBytes = freeBytes;
    const bool one = elements.size() == 1;
    const std::string who = one ? Name(elements[0]) + " finds" : Str(static_cast<std::int64_t>(elements.size())) +
                                                                     " elements find";
    if (needed > freeBytes)
        throw FDIException(FDIErrorCodes::FlashFull,
                           who + " no room: " + (one ? "its " : "their ") + Str(static_cast<std::int64_t>(units.size())) +
                               (units.size() == 1 ? " unit needs " : " units need ") + Str(needed) +
                               " bytes, the blocks in use have " + Str(freeBytes) + " free",
                           {NoRoomFault::Kind::FreeBytes});
    if (largestUnit > largestRoom)
        throw FDIException(FDIErrorCodes::FlashFull,
                           who + " no room: a unit of " + (one ? "it" : "them") + " needs " + Str(largestUnit) +
                               " bytes in one block, the most a block in use has free is " + Str(largestRoom),
                           {NoRoomFault::Kind::OneBlock});
}

// A record needs its head to be read at all; the rest of the look-up's test
// is made on the unit as written (WriteMulti).
template <class T>
void ElementFormWriter<T>::CheckRecordHead(const ElementToWrite& element) const {
    if (element.bytes.size() < 4)
        throw FDIException(FDIErrorCodes::ElementError,
                           Name(element) + ": a multi-instance record starts with its instance size and count, 4 "
                                           "bytes; the data has " + Str(static_cast<std::int64_t>(element.bytes.size())));
}

template <class T>
void ElementFormWriter<T>::CheckFragments(const ElementToWrite& element) const {
    const auto refuse = [&](const std::string& why) {
        return FDIException(FDIErrorCodes::ElementError, Name(element) + ": " + why);
    };
    const auto count = static_cast<std::int64_t>(element.fragments.size());
    const std::int64_t granule = m_core.Flash().GranuleBytes();
    if (count == 0) throw refuse("a fragmented element holds at least one fragment, it has none");
    if (count > FILE_DATA_T::kMaxDataFragments)
        throw refuse("it has " + Str(count) + " fragments; the look-up takes at most " +
                     Str(FILE_DATA_T::kMaxDataFragments));
    for (std::int64_t k = 0; k < count; ++k) {
        const auto size = element.fragments[static_cast<std::size_t>(k)].size();
        if (size == 0) throw refuse("fragment " + Str(k) + " is empty; a fragment holds at least 1 byte");
        const std::int64_t granules = GranulesOf(size);
        if (static_cast<std::uint64_t>(granules) > TableEntry::MaxGrpSeqSize())
            throw refuse("fragment " + Str(k) + " is " + Str(static_cast<std::int64_t>(size)) + " bytes, " +
                         Granules(granules) + " of " + Str(granule) + " bytes; a sequence entry's Size holds at most " +
                         Granules(static_cast<std::int64_t>(TableEntry::MaxGrpSeqSize())));
    }
    const std::int64_t perTable = EntriesPerSequenceTable();
    if (perTable == 0)
        throw refuse("a sequence table of one granule, " + Str(granule) + " bytes, has no room for an entry of " +
                     Str(kTableEntrySize));
    const std::int64_t tables = (count + perTable - 1) / perTable;
    // A fragment's table number is the index of its group entry.
    const auto byTableNumber = static_cast<std::int64_t>(UnitHeader::MaxTable()) + 1;
    const auto byLookUp = static_cast<std::int64_t>(
        std::min<std::uint64_t>(m_core.Flash().GetMaxEntriesInGroupTable(), FILE_DATA_T::kMaxSequenceTables));
    if (tables <= std::min(byTableNumber, byLookUp)) return;
    std::string why = "its " + Str(count) + " fragments need " + Str(tables) + " sequence tables of at most " +
                      Str(perTable) + " entries; ";
    if (byTableNumber < byLookUp)
        why += byTableNumber == 1 ? "the unit headers of this format carry no table number, so one sequence table "
                                    "names every fragment"
                                  : "a fragment's table number is at most " + Str(byTableNumber - 1);
    else
        why += "the look-up takes at most " + Str(byLookUp);
    throw refuse(why);
}

template <class T>
ByteVector ElementFormWriter<T>::WriteSingle(const ElementToWrite& element, WriteJournal& journal) {
    const auto unit = Place(element, static_cast<int>(UnitHeader::AttrSingleInstance()), 0,
                            GranulesOf(element.bytes.size()), element.bytes, "its unit", journal);
    return AsStored(unit, element.bytes);
}

// The record is checked by the look-up's own test where it lies, and must lie
// within the bytes given: the rest of the granule is not the caller's.
template <class T>
ByteVector ElementFormWriter<T>::WriteMulti(const ElementToWrite& element, WriteJournal& journal) {
    const auto unit = Place(element, static_cast<int>(UnitHeader::AttrMultiInstance()), 0,
                            GranulesOf(element.bytes.size()), element.bytes, "its unit", journal);
    bool reclaiming = false;
    ElementFault fault;
    const std::int64_t current = m_core.Lookup().ValidateMultiInstance(static_cast<int>(unit.data), &reclaiming, &fault);
    if (current < 0) {
        fault.headerPosition = unit.header;
        throw FDIException(FDIErrorCodes::ElementError, Name(element) + ": the record given would not look up: " +
                                                            DescribeElementFault(fault));
    }
    const auto& image = m_core.Flash();
    const std::int64_t size = image.Read16At(unit.data).value_or(0);
    const std::int64_t count = image.Read16At(unit.data + 2).value_or(0);
    std::int64_t maxPossible = 0;
    std::int64_t length = 0;
    T::GetMultiInstInfo(image.GranuleBytes(), size, count, maxPossible, length);
    if (length > static_cast<std::int64_t>(element.bytes.size()))
        throw FDIException(FDIErrorCodes::ElementError,
                           Name(element) + ": its record takes " + Str(length) + " bytes, the data has " +
                               Str(static_cast<std::int64_t>(element.bytes.size())));
    const auto first = element.bytes.begin() + static_cast<std::ptrdiff_t>(current - unit.data);
    return ByteVector(first, first + static_cast<std::ptrdiff_t>(size));
}

// Fragment k goes into sequence table k / P (P entries to a table) and so
// carries table number k / P; the fragments are placed first, so that the
// tables can name them, and the group table last.
template <class T>
ByteVector ElementFormWriter<T>::WriteFragmented(const ElementToWrite& element, WriteJournal& journal) {
    const std::int64_t perTable = EntriesPerSequenceTable();
    const auto count = static_cast<std::int64_t>(element.fragments.size());
    const std::int64_t tables = (count + perTable - 1) / perTable;

    ByteVector expected;
    std::vector<Named> fragments;
    for (std::int64_t k = 0; k < count; ++k) {
        const auto& data = element.fragments[static_cast<std::size_t>(k)];
        const std::int64_t granules = GranulesOf(data.size());
        const auto unit = Place(element, static_cast<int>(UnitHeader::AttrDataFragment()), k / perTable, granules, data,
                                "fragment " + Str(k), journal);
        const auto stored = AsStored(unit, data);
        expected.insert(expected.end(), stored.begin(), stored.end());
        fragments.push_back({unit.header, granules});
    }

    std::vector<Named> sequenceTables;
    for (std::int64_t t = 0; t < tables; ++t) {
        const auto first = fragments.begin() + static_cast<std::ptrdiff_t>(t * perTable);
        const std::vector<Named> named(first, first + static_cast<std::ptrdiff_t>(std::min(perTable, count - t * perTable)));
        const auto unit = PlaceTable(element, static_cast<int>(UnitHeader::AttrSequenceTable()), 1, named,
                                     "sequence table " + Str(t), journal);
        sequenceTables.push_back({unit.header, 1});
    }
    PlaceTable(element, static_cast<int>(UnitHeader::AttrGroupTable()),
               GranulesOf(static_cast<std::uint64_t>(tables * kTableEntrySize)), sequenceTables, "its group table",
               journal);
    return expected;
}

template <class T>
typename ElementFormWriter<T>::Written ElementFormWriter<T>::Allocate(const ElementToWrite& element, int attribute,
                                                                      std::int64_t table, std::int64_t granules,
                                                                      const std::string& what, WriteJournal& journal) {
    auto& writer = m_core.Writer();
    const auto& image = m_core.Flash();
    const std::int64_t bytes = image.UnitBytes(static_cast<std::uint64_t>(granules));
    const typename ElementWriter<T>::NewUnit unit{static_cast<int>(element.id), static_cast<int>(table),
                                                  static_cast<int>(granules), static_cast<int>(element.type), attribute};
    std::int64_t largestRoom = 0;
    for (std::int64_t b = 0; b < image.NumBlocks(); ++b) {
        const std::int64_t room = writer.RoomForUnitData(static_cast<int>(b), &m_cursor);
        largestRoom = std::max(largestRoom, room);
        if (room < bytes) continue;
        if (const auto placed = writer.PlaceUnit(static_cast<int>(b), unit, &journal, &m_cursor))
            return {placed->header, placed->data, bytes};
    }
    throw FDIException(FDIErrorCodes::FlashFull, Name(element) + " finds no room: " + what + " needs " + Str(bytes) +
                                                     " bytes in one block, and with the units placed before it the "
                                                     "most a block in use has free is " + Str(largestRoom) +
                                                     " (what is written needs " + Str(m_neededBytes) +
                                                     " bytes, the blocks in use had " + Str(m_freeBytes) + " free)",
                       {NoRoomFault::Kind::OneBlock});
}

template <class T>
typename ElementFormWriter<T>::Written ElementFormWriter<T>::Place(const ElementToWrite& element, int attribute,
                                                                   std::int64_t table, std::int64_t granules,
                                                                   std::span<const std::uint8_t> data,
                                                                   const std::string& what, WriteJournal& journal) {
    const auto unit = Allocate(element, attribute, table, granules, what, journal);
    // GCOVR_EXCL_START: the room test placed the unit's data inside its block
    if (!m_core.Writer().WriteUnitData(unit.data, data, &journal, &m_cursor))
        throw FDIException(FDIErrorCodes::FlashFull, Name(element) + ": " + what + " lies past the end of the image");
    // GCOVR_EXCL_STOP
    return unit;
}

// The table's granules keep what they hold but for the entries written: one
// per unit named, and an empty entry after the last where there is room, since
// the first empty entry ends a table.
template <class T>
typename ElementFormWriter<T>::Written ElementFormWriter<T>::PlaceTable(const ElementToWrite& element, int attribute,
                                                                        std::int64_t granules,
                                                                        const std::vector<Named>& named,
                                                                        const std::string& what, WriteJournal& journal) {
    std::vector<std::int64_t> headers;
    for (const auto& unit : named) headers.push_back(unit.header);
    const auto names = NamesOf(headers);
    const auto unit = Allocate(element, attribute, 0, granules, what, journal);

    const auto& image = m_core.Flash();
    const auto held = BytesAt(image.Bytes(), unit.data, unit.bytes);
    // GCOVR_EXCL_START: the room test placed the unit's data inside its block
    if (!held) throw FDIException(FDIErrorCodes::FlashFull, Name(element) + ": " + what + " lies past the end of the image");
    // GCOVR_EXCL_STOP
    ByteVector table(held->begin(), held->end());
    const auto entryAt = [&](std::size_t i) {
        return ViewAt<TableEntry>(table, static_cast<std::int64_t>(i) * kTableEntrySize, image.Order());
    };
    for (std::size_t i = 0; i < named.size(); ++i) {
        const auto entry = entryAt(i);
        if (!entry) break;  // not reached: the table's granules hold its entries
        entry->SetGrpSeqLogBlk(static_cast<std::uint64_t>(names[i].first));
        entry->SetGrpSeqInstance(static_cast<std::uint64_t>(names[i].second));
        entry->SetGrpSeqSize(static_cast<std::uint64_t>(named[i].size));
        entry->SetGrpSeqStatusValid();
    }
    if (const auto end = entryAt(named.size())) end->SetGrpSeqStatusEmpty();
    m_core.Writer().WriteUnitData(unit.data, table, &journal, &m_cursor);
    return unit;
}

template <class T>
std::vector<std::pair<std::int64_t, std::int64_t>> ElementFormWriter<T>::NamesOf(
    const std::vector<std::int64_t>& units) const {
    const auto& image = m_core.Flash();
    std::vector<std::pair<std::int64_t, std::int64_t>> names;
    for (const auto header : units) {
        const std::int64_t logical = image.LogicalBlockOf(header);
        const auto before = std::count_if(units.begin(), units.end(), [&](std::int64_t other) {
            return other < header && image.LogicalBlockOf(other) == logical;
        });
        names.emplace_back(logical, 1 + before);
    }
    return names;
}

template <class T>
ByteVector ElementFormWriter<T>::AsStored(const Written& unit, std::span<const std::uint8_t> data) const {
    ByteVector stored(data.begin(), data.end());
    const auto size = static_cast<std::int64_t>(data.size());
    if (const auto rest = BytesAt(m_core.Flash().Bytes(), unit.data + size, unit.bytes - size))
        stored.insert(stored.end(), rest->begin(), rest->end());
    return stored;
}

// One look-up index per type, made once all is written, so that each element
// is looked up over its own units only.
template <class T>
void ElementFormWriter<T>::CheckReadBack(std::span<const ElementToWrite> elements,
                                         const std::vector<ByteVector>& expected) const {
    std::array<std::optional<ElementIndex>, 16> indexes;
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const auto& element = elements[k];
        const int id = static_cast<int>(element.id);
        const int type = static_cast<int>(element.type);
        auto& index = indexes[element.type];
        if (!index) index = m_core.Walk().IndexElements(type);
        const auto found = m_core.Lookup().LookUp(id, type, &*index);
        if (!found.Found())
            throw FDIException(FDIErrorCodes::ElementError, Name(element) + " was written, but the look-up refuses it (" +
                                                                DescribeElementFault(found.fault) +
                                                                "), so nothing is kept");
        const auto back = m_core.FetchElementData(id, type, &*index);
        // GCOVR_EXCL_START: what looks up reads back; the bytes are those written
        if (!back) throw FDIException(FDIErrorCodes::ElementError, Name(element) + " was written, but does not read back");
        if (*back != expected[k]) {
            const auto differ = std::mismatch(back->begin(), back->end(), expected[k].begin(), expected[k].end());
            throw FDIException(FDIErrorCodes::ElementError,
                               Name(element) + " does not read back as written: " +
                                   Str(static_cast<std::int64_t>(back->size())) + " bytes read, " +
                                   Str(static_cast<std::int64_t>(expected[k].size())) +
                                   " written, the first difference at byte " + Str(differ.first - back->begin()) +
                                   "; nothing is kept");
        }
        // GCOVR_EXCL_STOP
    }
}

template <class T>
std::string ElementFormWriter<T>::Name(const ElementToWrite& element) const {
    return ElementName(element.id, element.type);
}

template <class T>
std::int64_t ElementFormWriter<T>::GranulesOf(std::uint64_t bytes) const {
    const auto granule = static_cast<std::uint64_t>(m_core.Flash().GranuleBytes());
    return static_cast<std::int64_t>(std::min<std::uint64_t>(bytes / granule + (bytes % granule != 0),
                                                             std::numeric_limits<std::int32_t>::max()));
}

template <class T>
std::int64_t ElementFormWriter<T>::EntriesPerSequenceTable() const {
    return m_core.Flash().GetMaxEntriesInSequenceTable();
}

template class ElementFormWriter<FDI_TYPE_V2>;
template class ElementFormWriter<FDI_TYPE_V5>;

}  // namespace Kestrom
