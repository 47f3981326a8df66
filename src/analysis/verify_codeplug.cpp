// The codeplug checks of verify: the map's records against the units they
// name, every fixed unit header and every unit checksum.
#include <algorithm>
#include <map>

#include <fdipack/fdipack.h>

#include "analysis/block_ids.h"
#include "analysis/codeplug_format.h"
#include "analysis/codeplug_unit_examiner.h"
#include "analysis/header_slots.h"
#include "analysis/hex_text.h"
#include "analysis/joined_record.h"
#include "analysis/parsed_map.h"
#include "analysis/verify_checks.h"
#include "analysis/visit_core.h"
#include "codeplug/codeplug_map.h"

namespace Kestrom::Analysis {

namespace {

using Korvane::Common::Communication::Brakwell::CCustomException;

// `blockId` is the id the map gives the unit, so a unit that no record covers is named with block
// id 0.
std::string UnitName(std::uint64_t k, std::uint16_t blockId) {
    return "codeplug unit " + std::to_string(k) + " (block " + BlockIdText(blockId) + ")";
}

// The first valid unit header of each type-0 element: where its data lies.
std::map<std::uint64_t, HeaderSlot> CodeplugUnitHeaders(const std::vector<BlockSurvey>& blocks) {
    std::map<std::uint64_t, HeaderSlot> units;
    for (const auto& block : blocks)
        for (const auto& slot : block.headers.slots)
            if (slot.status == SlotStatus::Valid && slot.type == 0) units.emplace(slot.id, slot);
    return units;
}

// The first header slot of the map, element 0 of type 0, whatever its status.
const HeaderSlot* MapHeaderSlot(const std::vector<BlockSurvey>& blocks) {
    for (const auto& block : blocks)
        for (const auto& slot : block.headers.slots)
            if (slot.id == 0 && slot.type == 0) return &slot;
    return nullptr;
}

// Each unit a record names must be the unit of its block the record makes
// it: an error where its fixed header says otherwise. A record whose units are
// whole blocks of its id stored next to each other joins them; the read-out
// gives them as one block, which is a warning.
template <class PlacedRecord>
void CheckUnitsAgainstRecords(const std::vector<PlacedRecord>& records,
                              const std::map<std::uint64_t, std::pair<UnitPlace, std::int64_t>>& places,
                              const CodeplugUnitSizes& sizes, Findings& findings) {
    for (const auto& record : records) {
        const auto placeOf = [&](std::uint64_t i) -> std::optional<UnitPlace> {
            const auto place = places.find(record.first + i);
            if (place == places.end()) return std::nullopt;
            return place->second.first;
        };
        const auto joined = JoinedBlockUnitCounts(record.id, record.count, placeOf);
        if (!joined.empty()) {
            std::uint64_t bytes = 0;
            for (std::uint64_t k = record.first; k < record.first + record.count; ++k)
                bytes += static_cast<std::uint16_t>(sizes[k]);
            findings.Warning(record.at, "codeplug-map",
                             record.what + " joins " + std::to_string(joined.size()) +
                                 " blocks of one id stored next to each other, the blocks of " +
                                 JoinedBlockUnits(record.first, joined) + ": the read-out gives them as one block of " +
                                 std::to_string(bytes) + " bytes");
            continue;
        }
        for (std::uint64_t i = 0; i < record.count; ++i) {
            const auto place = places.find(record.first + i);
            // A unit of another block is reported with the unit.
            if (place == places.end() || place->second.first.blockId != record.id) continue;
            const auto& [unit, indexAt] = place->second;
            if (unit.index == i + 1 && unit.count == record.count) continue;
            findings.Error(indexAt, "fixed-header",
                           UnitName(record.first + i, record.id) + ": its fixed unit header makes it unit " +
                               std::to_string(unit.index) + " of " + std::to_string(unit.count) + ", " + record.what +
                               " unit " + std::to_string(i + 1) + " of " + std::to_string(record.count));
        }
    }
}

template <class T>
void CodeplugOf(FDICore<T>& core, const std::vector<BlockSurvey>& blocks, const ImageCodeplugMap<T>& map,
                Findings& findings, std::optional<CodeplugReadOut>* readOut) {
    using CP = CodeplugFormat<T>;
    const auto order = core.FDIByteOrder();
    const auto units = CodeplugUnitHeaders(blocks);
    if (units.empty()) {
        findings.Notice(0, "codeplug", "the image holds no codeplug (no element 0 of type 0)");
        return;
    }
    if (units.count(0) == 0) {
        // Units without their map: the map's unit header is damaged, or the map is gone.
        const auto* header = MapHeaderSlot(blocks);
        findings.Error(header != nullptr ? header->pos : units.begin()->second.pos, "codeplug-map",
                       "the codeplug map (element 0) has no valid unit header, but " + std::to_string(units.size()) +
                           (units.size() == 1 ? " codeplug unit of type 0 remains" : " codeplug units of type 0 remain") +
                           ", the first element " +
                           HexText(units.begin()->first, 4));
        return;
    }
    const std::int64_t mapPos = units.at(0).dataPos;

    const auto& parsed = map.parsed;
    if (parsed.fault.kind == MapFault::Kind::NoMap) {
        findings.Error(units.at(0).pos, "codeplug-map", "the codeplug map (element 0) cannot be read");
        return;
    }
    if (!parsed.Parsed()) {
        findings.Error(mapPos, "codeplug-map",
                       parsed.fault.FailsReadOut() ? "the codeplug map cannot be parsed: " + DescribeMapFault(parsed.fault)
                                                   : DescribeMapFault(parsed.fault) + ": the read-out is empty");
        return;
    }
    auto records = parsed.records;  // the record views write as well as read
    const auto& sizes = parsed.sizes;

    // The records must cover units 1 to N in consecutive runs, each starting in
    // the flash block its LogicBlockNumber names.
    const std::uint64_t n = sizes.size() - 1;
    constexpr auto E = static_cast<std::int64_t>(kMapRecordSize<CP>);
    const std::int64_t recordsAt = mapPos + 4 + 2 * static_cast<std::int64_t>(n);
    std::map<std::uint64_t, std::uint16_t> blockIdOfUnit;
    // The records that start where the ones before them end, within the map's
    // units: their units' fixed headers are checked against them below.
    struct PlacedRecord {
        std::int64_t at;
        std::string what;
        std::uint16_t id;
        std::uint64_t first, count;
    };
    std::vector<PlacedRecord> placedRecords;
    std::uint64_t expected = 1;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const CPBlockMap<CP> record{std::span(records[r])};
        const std::uint64_t first = record.GetCodeplugMapStrUnit1Id(order);
        const std::uint64_t count = record.GetCodeplugMapStrNumOfUnits(order);
        const std::uint16_t id = record.GetCodeplugMapId(order);
        const std::int64_t at = recordsAt + static_cast<std::int64_t>(r) * E;
        const std::string what = "map record " + std::to_string(r + 1) + " (block " + BlockIdText(id) + ")";
        if (count == 0) findings.Error(at, "codeplug-map", what + " names no units");
        if (first != expected)
            findings.Error(at, "codeplug-map", what + " starts at unit " + std::to_string(first) + ", not " +
                                                   std::to_string(expected) + " right after the record before it");
        if (first + count - 1 > n || first == 0) {
            findings.Error(at, "codeplug-map", what + " names units " + std::to_string(first) + " to " +
                                                   std::to_string(first + count - 1) + " of the map's " + std::to_string(n));
        }
        for (std::uint64_t k = first; k < first + count && k <= n; ++k) blockIdOfUnit.emplace(k, id);
        if (count > 0 && first == expected && first + count - 1 <= n) placedRecords.push_back({at, what, id, first, count});
        const auto unit = units.find(first);
        const std::uint64_t logical = record.GetCodeplugMapLogicBlockNumber(order);
        if (unit != units.end() && logical != static_cast<std::uint64_t>(unit->second.block) + 1)
            findings.Warning(at, "codeplug-map", what + ": LogicBlockNumber " + std::to_string(logical) +
                                                     ", but its first unit lies in flash block " +
                                                     std::to_string(unit->second.block) + " (number " +
                                                     std::to_string(unit->second.block + 1) + ")");
        expected = first + count;
    }

    // What each unit's fixed header says it is, where its id bytes are letters,
    // and where its IndexOfUnit lies in the image.
    std::map<std::uint64_t, std::pair<UnitPlace, std::int64_t>> places;
    const ElementIndex& index = map.index;  // one walk for all the units' look-ups
    for (std::uint64_t k = 1; k <= n; ++k) {
        const std::uint16_t blockId = blockIdOfUnit.count(k) ? blockIdOfUnit[k] : 0;
        const auto header = units.find(k);
        auto element = core.FetchElementData(static_cast<int>(k), 0, &index);
        if (header == units.end() || !element) {
            findings.Error(header == units.end() ? mapPos : header->second.pos, "codeplug-unit",
                           UnitName(k, blockId) + ", listed by the map, cannot be read");
            continue;
        }
        const std::int64_t at = header->second.dataPos;
        const std::uint64_t listed = static_cast<std::uint64_t>(sizes[k]);
        const auto unit = ExamineCodeplugUnit<CP>(*element, listed, order);
        if (!unit.wholeHeader) {
            findings.Error(at, "fixed-header", UnitName(k, blockId) + " is shorter than its fixed unit header");
            continue;
        }
        if (!unit.idIsLetters)
            findings.Error(at, "fixed-header", UnitName(k, blockId) + ": the block id bytes of its fixed unit header, " +
                                                   HexText(unit.blockId, 4) + ", are not letters");
        else if (unit.blockId != blockId)
            findings.Error(at, "fixed-header", UnitName(k, blockId) + ": its fixed unit header names block " +
                                                   BlockIdText(unit.blockId));
        if (unit.ownSize != listed)
            findings.Error(at + static_cast<std::int64_t>(CP::FixedUnitHeaderFields::UnitDataSize::offset), "fixed-header",
                           UnitName(k, blockId) + ": UnitDataSize " + std::to_string(unit.ownSize) + ", the map lists " +
                               std::to_string(listed));
        const std::int64_t indexAt = at + static_cast<std::int64_t>(CP::FixedUnitHeaderFields::IndexOfUnit::offset);
        if (unit.index < 1 || unit.index > unit.count)
            findings.Error(indexAt, "fixed-header",
                           UnitName(k, blockId) + ": IndexOfUnit " + std::to_string(unit.index) + " of NumOfUnits " +
                               std::to_string(unit.count));
        else if (unit.idIsLetters)
            places[k] = {UnitPlace{unit.blockId, unit.index, unit.count}, indexAt};
        if (!unit.listedChecksum) {
            findings.Error(at, "codeplug-unit", UnitName(k, blockId) + " holds fewer than the " + std::to_string(listed) +
                                                    " data bytes the map lists");
            continue;
        }
        if (unit.storedChecksum != *unit.listedChecksum)
            findings.Error(at + static_cast<std::int64_t>(CP::FixedUnitHeaderFields::Checksum::offset), "checksum",
                           UnitName(k, blockId) + ": stored checksum " + HexText(unit.storedChecksum, 4) +
                               ", its data gives " + HexText(*unit.listedChecksum, 4));
    }

    CheckUnitsAgainstRecords(placedRecords, places, sizes, findings);

    CodeplugReadOut result;
    try {
        result.blocks = ReadCodeplug(core, map);
    } catch (const CCustomException& e) {
        findings.Error(mapPos, "codeplug", "the library's read-out of the codeplug fails: " + e.ErrorId() + ": " + e.Message());
        result = {{}, true, e.ErrorId(), e.Message()};
    }
    if (readOut) *readOut = std::move(result);
}

}  // namespace

void CheckCodeplug(IFDI& image, Findings& findings, std::optional<CodeplugReadOut>* readOut) {
    VisitCore(image, [&](auto& core) { CodeplugOf(core, SurveyBlocks(core), ParseImageCodeplugMap(core), findings, readOut); });
}

void CheckCodeplug(IFDI& image, const std::vector<BlockSurvey>& blocks, const CodeplugMapParse& map, Findings& findings,
                   std::optional<CodeplugReadOut>* readOut) {
    VisitCore(image, [&](auto& core) { CodeplugOf(core, blocks, MapOf(map, core), findings, readOut); });
}

std::optional<std::string> WhyCodeplugReadsEmpty(const CodeplugMapParse& map) {
    const auto& fault = FaultOf(map);
    // A map that fails the read-out does not make it read nothing.
    if (fault.kind == MapFault::Kind::None || fault.FailsReadOut()) return std::nullopt;
    return DescribeMapFault(fault);
}

std::optional<std::string> WhyCodeplugReadsEmpty(IFDI& image) { return WhyCodeplugReadsEmpty(ParseImageCodeplugMap(image)); }

}  // namespace Kestrom::Analysis
