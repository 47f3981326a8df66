// Every element an image holds, of every type and form: the directory the
// look-up sees, the bytes of any element, and writers for the three forms.
// The codeplug (ICodeplugFDIPack) is made of elements of type 0; these
// functions reach the rest of the image too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fdipack/export.h>
#include <fdipack/fdi.h>

namespace Kestrom {

// How an element is stored.
enum class ElementForm : std::int32_t {
    SingleInstance = 0,  // one unit holding its bytes
    MultiInstance = 1,   // one unit holding a record of equal-sized instances, one of them current
    Fragmented = 2,      // a group table naming sequence tables naming data fragments
};

// Why the look-up refuses an element: the first fault it met, with the values
// that decided it. A look-up goes on past its first fault, so `faults` counts
// them all.
struct ElementFault {
    enum class Kind : std::int32_t {
        None = 0,
        NotFound,               // no valid unit header of the chain carries the type and id
        FirstOfTypeDamaged,     // the type's first valid unit header fails the location checks: the chain is empty
        HeaderDamaged,          // its only valid unit headers fail the location checks
        FormsMixed,             // a unit of one form beside units of another
        StoredTwice,            // a second top-level unit (single, multi or group table)
        Reclaiming,             // an instance of its multi-instance record is being written
        InstanceSize,           // the record's instances are larger than a granule takes
        InstanceCount,          // the record has fewer than 3 instances, or more than fit
        RecordPastGranule,      // the record runs past its unit's first granule
        InstanceStatus,         // an instance status out of order (invalid..., one valid, empty...)
        NoCurrentInstance,      // no instance of the record is valid
        InstancePastImage,      // the current instance runs past the image's end
        SequenceTableSize,      // a sequence table whose Size is not 1 granule
        TooManySequenceTables,  // more sequence tables than a group table names or the look-up keeps
        TooManyFragments,       // more data fragments than the look-up keeps
        NoTopLevel,             // only table or fragment units, no group table
        GroupEntryCount,        // the group table names a different number of tables than exist
        GroupEntryInvalid,      // a group entry whose status is not valid
        GroupEntryUnmatched,    // a group entry naming no sequence table, or more than one
        SequenceEntryInvalid,   // a sequence entry whose status is not valid
        FragmentUnmatched,      // a sequence entry naming no fragment, or more than one
        FragmentSize,           // a fragment whose Size differs from its sequence entry
        ElementPastImage,       // the fragments hold more bytes than the image
        TableUnnamed,           // a sequence table no group entry names, or two name
        StrayFragments,         // fragments that no sequence entry names
    };
    Kind kind = Kind::None;
    std::int32_t faults = 0;           // every fault the look-up counted
    std::uint32_t type = 0;            // the element looked up
    std::uint32_t id = 0;
    std::int64_t headerPosition = -1;  // image offset of the unit header the fault is about; -1 when none
    std::int64_t otherPosition = -1;   // a second header it concerns (the first of two stored), or -1
    std::int64_t entry = -1;           // the table entry or instance number, from 0; -1 when none
    std::int64_t logicalBlock = -1;    // what a table entry names: LogBlk, Instance and table number
    std::int64_t instance = -1;
    std::int64_t table = -1;
    std::int64_t value = 0;            // what was found
    std::int64_t expected = 0;         // what the look-up needed, or its limit
    std::string message;               // the fault with its values, in words ("it is stored more than once ...")

    bool operator==(const ElementFault&) const = default;
};

// One unit of an element, as stored.
struct ElementUnit {
    enum class Role : std::int32_t { Data = 0, GroupTable = 1, SequenceTable = 2, Fragment = 3 };
    Role role = Role::Data;
    std::uint64_t flashBlock = 0;      // the physical flash block that holds it, from 0
    std::uint64_t headerPosition = 0;  // image offset of its unit header
    std::uint64_t dataPosition = 0;    // image offset of its first data byte
    std::uint64_t sizeBytes = 0;       // its data, whole granules
    bool operator==(const ElementUnit&) const = default;
};

struct ElementEntry {
    std::uint32_t type = 0;  // 0 to 15
    std::uint32_t id = 0;
    ElementForm form = ElementForm::SingleInstance;
    // Bytes the read-back gives: a single-instance unit's whole data, the
    // current instance of a multi-instance record, the fragments joined.
    std::uint64_t sizeBytes = 0;
    std::vector<ElementUnit> units;  // in walk order

    // Multi-instance: the record's layout.
    std::uint64_t instanceCount = 0;
    std::uint64_t instanceSizeBytes = 0;
    std::uint64_t currentInstance = 0;  // from 0
    std::uint64_t recordSizeBytes = 0;  // the unit's whole data, granules times granularity

    // Fragmented: the sequence tables in group-table order, each with the
    // sizes of the fragments it names, in order.
    std::vector<std::vector<std::uint64_t>> fragmentSizeBytes;

    // Set when the look-up refuses the element; the form and layout above are
    // then as far as the units show them.
    std::optional<ElementFault> fault;

    bool operator==(const ElementEntry&) const = default;
};

// Every element of every type, in order of type and id. An element that does
// not look up is listed with its fault. Only reads the image; damage gives a
// listing, never an exception (misuse and allocation failure throw, as
// SalvageCodeplug does).
FDIPACK_EXPORT std::vector<ElementEntry> ListElements(IFDI& fdi);

// The bytes of element (id, type) as the read-back gives them, in all three
// forms. A CCustomException with the identifier of ElementError when it does
// not look up (the message gives the look-up's fault), of Reclaiming while an
// instance of it is being written.
FDIPACK_EXPORT ByteVector ReadElement(IFDI& fdi, int id, int type);

// What a writer stores. For MultiInstance, `bytes` is the unit's whole data,
// the record first (so an existing record is rewritten byte for byte); for
// Fragmented, `fragments` are the fragments in order and `bytes` is unused.
struct ElementToWrite {
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    ElementForm form = ElementForm::SingleInstance;
    ByteVector bytes;
    std::vector<ByteVector> fragments;
};

// Writes one element of any type 0-15 and any free id, placing its units in
// the blocks in use where room is free. All or nothing: FlashFull (with the
// bytes needed and free), AlreadyExists (an id in use) and a layout the form
// cannot hold change no byte. What is written is looked up and read back
// before the call returns.
FDIPACK_EXPORT void WriteElement(IFDI& fdi, const ElementToWrite& element);

}  // namespace Kestrom
