// Reading out what is left of a damaged codeplug. Where the read-out of
// ICodeplugFDIPack gives all or nothing, SalvageCodeplug gives every block it
// can vouch for, byte for byte, and says of every other byte why it is lost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <fdipack/export.h>
#include <fdipack/fdi.h>

namespace Kestrom {

enum class SalvageStatus : std::int32_t {
    Intact = 0,   // every unit present, its fixed header as expected, its checksum matching
    Partial = 1,  // some of its bytes recovered, the rest lost
    Lost = 2,     // none of its bytes recovered; its length is known from the map
};

// Bytes [start, end) of a block.
struct SalvageRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const SalvageRange&) const = default;
};

struct SalvageLoss {
    SalvageRange range;  // empty when the length of what is lost is not known
    std::string reason;  // "codeplug unit 4: its checksum differs: stored 0x1234, its data gives 0x1235"
};

struct SalvagedBlock {
    std::uint16_t id = 0;  // from its map record; from its units' fixed headers when found without the map
    SalvageStatus status = SalvageStatus::Intact;
    // Rebuilt from the units' fixed headers alone: the map is unreadable, or
    // its record of this block cannot be used.
    bool foundWithoutMap = false;
    std::uint64_t firstUnit = 0;  // the element id of its first codeplug unit
    std::uint64_t unitCount = 0;
    ByteVector bytes;  // the whole block, lost ranges filled with 0xFF
    std::vector<SalvageRange> recovered;
    std::vector<SalvageLoss> lost;
    // Damage that cost no byte: a unit read past a failing look-up, a data
    // size on which the map and the unit's checksum disagree.
    std::vector<std::string> notes;
};

struct UnusableMapRecord {
    std::uint64_t record = 0;  // its position in the map, from 1
    std::uint16_t id = 0;      // the block id it names
    std::string reason;
};

// A codeplug unit that could not be placed in any block reported.
struct UnplacedCodeplugUnit {
    std::uint64_t unit = 0;  // its element id
    std::string reason;
};

struct SalvageResult {
    std::vector<SalvagedBlock> blocks;  // in codeplug order: by their first unit
    std::vector<UnusableMapRecord> unusableRecords;
    std::string mapProblem;  // why the map cannot be used at all; empty when it can
    std::vector<std::string> mapNotes;  // damage to the map that cost nothing
    std::vector<UnplacedCodeplugUnit> unplacedUnits;
};

// The codeplug of an image as far as it can be recovered. Only reads the
// image. Damage of any kind gives a result, never an exception: a
// CCustomException leaves only for misuse (an image released, or an IFDI that
// is not this library's own image of the version it reports) and allocation
// failure. An image of a version other than V2x and V5x gives an empty result.
FDIPACK_EXPORT SalvageResult SalvageCodeplug(IFDI& fdi);

}  // namespace Kestrom
