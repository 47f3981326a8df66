// MapFault: why the map parse found no records, with the values that decided
// it. The parse fills the fault; DescribeMapFault only words it, so that the
// read-out's errors, verify and salvage say the same.
#pragma once

#include <cstdint>
#include <string>

namespace Kestrom {

struct MapFault {
    enum class Kind : std::int32_t {
        None = 0,
        NoMap,                  // the image holds no map unit
        IdPairCutByEnd,         // an R as the map's last byte, no RT before it: the pair reaches past the end
        NoRtRecord,             // no RT id pair at map byte 1 or later
        RtRecordPastEnd,        // the RT record runs past the map: found the map length, needed the record end
        RecordsBeforeMapStart,  // RT's Unit1Id puts the records' start (found, below 0) before the map
        RecordsNotAfterSizes,   // the records start at found, the unit sizes and FF FF end at needed
    };
    Kind kind = Kind::None;
    std::int64_t mapByte = 0;  // the deciding id pair or RT record
    std::int64_t rtUnit = 0;   // RT record's Unit1Id, for the kinds that read it
    std::int64_t found = 0;
    std::int64_t needed = 0;

    // A fault the read-out reports as a failure; the others leave it empty.
    bool FailsReadOut() const noexcept { return kind == Kind::NoMap || kind == Kind::IdPairCutByEnd; }
    bool operator==(const MapFault&) const = default;
};

// "the codeplug map holds no record of block RT, by which the read-out finds
// the map's records".
inline std::string DescribeMapFault(const MapFault& fault) {
    using K = MapFault::Kind;
    const std::string rt = "the codeplug map's RT record (map byte " + std::to_string(fault.mapByte) + ") starts at unit " +
                           std::to_string(fault.rtUnit);
    switch (fault.kind) {
        case K::None: break;
        case K::NoMap: return "codeplugMapBuffer: the image holds no codeplug map";
        case K::IdPairCutByEnd: return "codeplugMapBuffer: an id pair at its last byte reaches past its end";
        case K::NoRtRecord:
            return "the codeplug map holds no record of block RT, by which the read-out finds the map's records";
        case K::RtRecordPastEnd:
            return "the codeplug map's RT record at map byte " + std::to_string(fault.mapByte) + " runs past the map's end";
        case K::RecordsBeforeMapStart:
            return rt + ", which puts the records of the blocks before it ahead of the map's start";
        case K::RecordsNotAfterSizes:
            return rt + ", but the records, the ones before it taken as one unit each, do not start right after the "
                        "map's list of unit sizes";
    }
    return "the codeplug map parses";
}

}  // namespace Kestrom
