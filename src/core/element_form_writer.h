// ElementFormWriter<T>: writes one element of any type 0-15 and any free id in
// any of the three forms, laid out as the look-up accepts it:
//   single instance  one unit holding the bytes;
//   multi instance   one unit holding the given record, which must lie within
//                    its first granule and have one current instance;
//   fragmented       one unit per fragment, sequence tables of one granule
//                    naming them in order, and a group table naming the tables.
// Units go into the blocks in use, each into the lowest block with room.
//
// All or nothing: every byte replaced is kept in a journal, and the elements
// are looked up and read back before Write returns; on any failure the image
// is put back as it was. A write of many elements reads each header slot a
// bounded number of times, however many elements there are.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fdipack/elements.h>

#include "core/fdi_core.h"
#include "core/insertion_cursor.h"
#include "core/write_journal.h"

namespace Kestrom {

template <class T>
class ElementFormWriter {
public:
    using UnitHeader = typename FDIImage<T>::UnitHeader;
    // Entries are made in a table of its own before the table is written.
    using TableEntry = FDIGroupSequenceTable<T>;
    static constexpr int kTableEntrySize = FDIImage<T>::kTableEntrySize;

    explicit ElementFormWriter(FDICore<T>& core) noexcept : m_core(core) {}

    // Raises FDIException with AlreadyExists (a valid unit of the type carries
    // the id), ElementError (a layout the form cannot hold, or a write that does
    // not read back) or FlashFull (no room); std::invalid_argument for a type,
    // id or form out of range.
    void Write(const ElementToWrite& element) { Write(std::span<const ElementToWrite>(&element, 1)); }
    // Many elements, in order, all or nothing: as many writes of one would,
    // and the same refusals; an element given twice is AlreadyExists.
    void Write(std::span<const ElementToWrite> elements);

private:
    struct Written {
        std::int64_t header;
        std::int64_t data;
        std::int64_t bytes;  // whole granules
    };

    void RequireArguments(const ElementToWrite& element) const;
    void RequireFreeIds(std::span<const ElementToWrite> elements) const;
    // The data bytes, in whole granules, of each unit the element will take.
    std::vector<std::int64_t> PlanUnits(const ElementToWrite& element) const;
    // Learns what the units need and the blocks in use have free, for the
    // messages of FlashFull.
    void RequireRoom(std::span<const ElementToWrite> elements, const std::vector<std::int64_t>& units);
    void CheckRecordHead(const ElementToWrite& element) const;
    void CheckFragments(const ElementToWrite& element) const;

    // Each returns what the read-back must give.
    ByteVector WriteSingle(const ElementToWrite& element, WriteJournal& journal);
    ByteVector WriteMulti(const ElementToWrite& element, WriteJournal& journal);
    ByteVector WriteFragmented(const ElementToWrite& element, WriteJournal& journal);

    // One unit's header, in the lowest block in use with room for its data;
    // FlashFull when none has. Place writes the data too.
    Written Allocate(const ElementToWrite& element, int attribute, std::int64_t table, std::int64_t granules,
                     const std::string& what, WriteJournal& journal);
    Written Place(const ElementToWrite& element, int attribute, std::int64_t table, std::int64_t granules,
                  std::span<const std::uint8_t> data, const std::string& what, WriteJournal& journal);
    // A table unit of `granules` granules whose entries name `named`, in order,
    // each with its Size.
    struct Named {
        std::int64_t header;
        std::int64_t size;  // granules
    };
    Written PlaceTable(const ElementToWrite& element, int attribute, std::int64_t granules,
                       const std::vector<Named>& named, const std::string& what, WriteJournal& journal);
    // The LogBlk and Instance that name the unit whose header is at units[k]:
    // its block's logical number, and its place from 1 in header order among
    // those of `units` in blocks of that number.
    std::vector<std::pair<std::int64_t, std::int64_t>> NamesOf(const std::vector<std::int64_t>& units) const;
    // The unit's data followed by what the rest of its last granule holds.
    ByteVector AsStored(const Written& unit, std::span<const std::uint8_t> data) const;
    void CheckReadBack(std::span<const ElementToWrite> elements, const std::vector<ByteVector>& expected) const;

    std::string Name(const ElementToWrite& element) const;
    std::int64_t GranulesOf(std::uint64_t bytes) const;
    // Entries of one sequence table: as many as one granule has room for.
    std::int64_t EntriesPerSequenceTable() const;

    FDICore<T>& m_core;
    // Where each block's header list ends, across the units of one Write.
    InsertionCursor m_cursor;
    std::int64_t m_neededBytes = 0;
    std::int64_t m_freeBytes = 0;
};

extern template class ElementFormWriter<FDI_TYPE_V2>;
extern template class ElementFormWriter<FDI_TYPE_V5>;

}  // namespace Kestrom
