// ElementFormWriter<T>: the refusals made before anything is written, the
// layout of each form, placement, and the read-back that ends every write.
#include "core/element_form_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include <fdipack/fdi_errors.h>

#include "core/file_data.h"

namespace Kestrom {

namespace {

std::string Hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string Str(std::int64_t value) { return std::to_string(value); }

std::string Granules(std::int64_t n) { return Str(n) + (n == 1 ? " granule" : " granules"); }

}  // namespace

template <class T>
void ElementFormWriter<T>::Write(const ElementToWrite& element) {
    m_core.Flash().RequireLive();
    RequireArguments(element);
    RequireFreeId(element);
    RequireRoom(element, PlanUnits(element));

    WriteJournal journal;
    try {
        ByteVector expected;
        switch (element.form) {
            case ElementForm::SingleInstance: expected = WriteSingle(element, journal); break;
            case ElementForm::MultiInstance: expected = WriteMulti(element, journal); break;
            case ElementForm::Fragmented: expected = WriteFragmented(element, journal); break;
        }
        CheckReadBack(element, expected);
    } catch (...) {
        m_core.Writer().RollBack(journal);
        throw;
    }
}

template <class T>
void ElementFormWriter<T>::RequireArguments(const ElementToWrite& element) const {
    if (element.type > 15) throw std::invalid_argument("type: " + Str(element.type) + " is not one of 0 to 15");
    if (element.id > UnitHeader::MaxId())
        throw std::invalid_argument("id: " + Hex(element.id, 4) + " does not fit the " +
                                    Str(8 * sizeof(typename UnitHeader::Id)) + "-bit Id field");
    const auto form = static_cast<std::int32_t>(element.form);
    if (form < 0 || form > 2) throw std::invalid_argument("form: " + Str(form) + " is not one of 0 to 2");
}

template <class T>
void ElementFormWriter<T>::RequireFreeId(const ElementToWrite& element) const {
    std::array<std::uint8_t, 8192> used{};
    m_core.Walk().FindAllUsedIds(used, static_cast<int>(element.type));
    if ((used[element.id / 8] >> (element.id % 8)) & 1u)
        throw FDIException(FDIErrorCodes::AlreadyExists,
                           Name(element) + " cannot be written: a valid unit header of type " + Str(element.type) +
                               " carries id " + Hex(element.id, 4) + " already");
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
            CheckRecord(element);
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
void ElementFormWriter<T>::RequireRoom(const ElementToWrite& element, const std::vector<std::int64_t>& units) {
    const auto& image = m_core.Flash();
    std::int64_t freeBytes = 0;
    std::int64_t largestRoom = 0;
    for (std::int64_t b = 0; b < image.NumBlocks(); ++b) {
        const std::int64_t room = m_core.Writer().RoomForUnitData(static_cast<int>(b));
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
    if (needed > freeBytes)
        throw FDIException(FDIErrorCodes::FlashFull,
                           Name(element) + " finds no room: its " + Str(static_cast<std::int64_t>(units.size())) +
                               (units.size() == 1 ? " unit needs " : " units need ") + Str(needed) +
                               " bytes, the blocks in use have " + Str(freeBytes) + " free");
    if (largestUnit > largestRoom)
        throw FDIException(FDIErrorCodes::FlashFull,
                           Name(element) + " finds no room: a unit of it needs " + Str(largestUnit) +
                               " bytes in one block, the most a block in use has free is " + Str(largestRoom));
}

// The look-up's test of a record (ElementLookup::ValidateMultiInstance), made
// on the bytes given so that a refusal can say what is wrong.
template <class T>
std::int64_t ElementFormWriter<T>::CheckRecord(const ElementToWrite& element) const {
    const auto refuse = [&](const std::string& why) {
        return FDIException(FDIErrorCodes::ElementError, Name(element) + ": " + why);
    };
    const std::span<const std::uint8_t> bytes(element.bytes);
    const auto order = m_core.Flash().Order();
    const auto s16 = Read16At(bytes, 0, order);
    const auto n16 = Read16At(bytes, 2, order);
    if (!s16 || !n16)
        throw refuse("a multi-instance record starts with its instance size and count, 4 bytes; the data has " +
                     Str(static_cast<std::int64_t>(bytes.size())));
    const std::int64_t s = *s16;
    const std::int64_t n = *n16;
    const std::int64_t granule = m_core.Flash().GranuleBytes();
    const std::int64_t maxSize = T::GetMaxSizeOfMultiInstance(granule);
    if (n < 3) throw refuse("its record holds " + Str(n) + " instances; a record holds at least 3");
    if (s > maxSize)
        throw refuse("its record's instances are " + Str(s) + " bytes; with granules of " + Str(granule) +
                     " bytes an instance holds at most " + Str(maxSize));
    std::int64_t maxPossible = 0;
    std::int64_t sum = 0;
    T::GetMultiInstInfo(granule, s, n, maxPossible, sum);
    if (n > maxPossible || sum > granule)
        throw refuse("its record's " + Str(n) + " instances of " + Str(s) + " bytes take " + Str(sum) +
                     " bytes with their head and statuses; the record lies within the unit's first granule of " +
                     Str(granule) + " bytes, which holds at most " + Str(maxPossible) + " instances of that size");
    if (sum > static_cast<std::int64_t>(bytes.size()))
        throw refuse("its record takes " + Str(sum) + " bytes, the data has " + Str(static_cast<std::int64_t>(bytes.size())));

    std::int64_t valid = -1;
    for (std::int64_t i = 0; i < n; ++i) {
        bool fits = false;
        std::string state = "allocating";
        if (T::MultiInstanceIsInvalid(bytes, 0, i)) {
            fits = valid < 0;
            state = "invalid";
        } else if (T::MultiInstanceIsValid(bytes, 0, i)) {
            fits = valid < 0;
            state = "valid";
            if (fits) valid = i;
        } else if (T::MultiInstanceIsEmpty(bytes, 0, i)) {
            fits = valid >= 0;
            state = "empty";
        } else if (!T::MultiInstanceIsAllocating(bytes, 0, i)) {
            state = "of no state";
        }
        if (!fits)
            throw refuse("instance " + Str(i) + " of its record is " + state + " (status " +
                         Hex(static_cast<std::uint64_t>(T::InstanceStatus(bytes, 0, i)), 2) + ")" +
                         (valid >= 0 ? " after the valid instance " + Str(valid) : std::string()) +
                         "; a record holds its earlier instances invalid, one valid and the rest empty");
    }
    if (valid < 0)
        throw refuse("none of its record's " + Str(n) + " instances is valid; a record holds its earlier "
                     "instances invalid, one valid and the rest empty");
    return T::GetMultiInstLoc(bytes, 0, valid, order);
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

template <class T>
ByteVector ElementFormWriter<T>::WriteMulti(const ElementToWrite& element, WriteJournal& journal) {
    const std::int64_t current = CheckRecord(element);
    const std::int64_t size = Read16At(std::span<const std::uint8_t>(element.bytes), 0, m_core.Flash().Order()).value_or(0);
    Place(element, static_cast<int>(UnitHeader::AttrMultiInstance()), 0, GranulesOf(element.bytes.size()),
          element.bytes, "its unit", journal);
    const auto first = element.bytes.begin() + static_cast<std::ptrdiff_t>(current);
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
        const std::int64_t room = writer.RoomForUnitData(static_cast<int>(b));
        largestRoom = std::max(largestRoom, room);
        if (room < bytes) continue;
        if (const auto placed = writer.PlaceUnit(static_cast<int>(b), unit, &journal))
            return {placed->header, placed->data, bytes};
    }
    throw FDIException(FDIErrorCodes::FlashFull, Name(element) + " finds no room: " + what + " needs " + Str(bytes) +
                                                     " bytes in one block, and with the units placed before it the "
                                                     "most a block in use has free is " + Str(largestRoom) +
                                                     " (the element needs " + Str(m_neededBytes) +
                                                     " bytes, the blocks in use had " + Str(m_freeBytes) + " free)");
}

template <class T>
typename ElementFormWriter<T>::Written ElementFormWriter<T>::Place(const ElementToWrite& element, int attribute,
                                                                   std::int64_t table, std::int64_t granules,
                                                                   std::span<const std::uint8_t> data,
                                                                   const std::string& what, WriteJournal& journal) {
    const auto unit = Allocate(element, attribute, table, granules, what, journal);
    // GCOVR_EXCL_START: the room test placed the unit's data inside its block
    if (!m_core.Writer().WriteBytes(unit.data, data, &journal))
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
    m_core.Writer().WriteBytes(unit.data, table, &journal);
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

template <class T>
void ElementFormWriter<T>::CheckReadBack(const ElementToWrite& element, const ByteVector& expected) const {
    int size = -1;
    int reclaiming = 0;
    if (m_core.ValidateElement(static_cast<int>(element.id), static_cast<int>(element.type), &size, &reclaiming) < 0)
        throw FDIException(FDIErrorCodes::ElementError,
                           Name(element) + " was written, but the look-up refuses it, so nothing of it is kept");
    const auto back = m_core.FetchElementData(static_cast<int>(element.id), static_cast<int>(element.type));
    // GCOVR_EXCL_START: what looks up reads back; the bytes are those written
    if (!back) throw FDIException(FDIErrorCodes::ElementError, Name(element) + " was written, but does not read back");
    if (*back != expected) {
        const auto differ = std::mismatch(back->begin(), back->end(), expected.begin(), expected.end());
        throw FDIException(FDIErrorCodes::ElementError,
                           Name(element) + " does not read back as written: " +
                               Str(static_cast<std::int64_t>(back->size())) + " bytes read, " +
                               Str(static_cast<std::int64_t>(expected.size())) + " written, the first difference at byte " +
                               Str(differ.first - back->begin()) + "; nothing of it is kept");
    }
    // GCOVR_EXCL_STOP
}

template <class T>
std::string ElementFormWriter<T>::Name(const ElementToWrite& element) const {
    return "element " + Hex(element.id, 4) + " of type " + Str(element.type);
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
