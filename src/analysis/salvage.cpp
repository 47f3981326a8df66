// SalvageCodeplug: the codeplug of a damaged image, block by block, as far as
// the units vouch for it. The units are the evidence and the map the index:
// a block is taken from its map record where its units' fixed headers agree
// with the record, and rebuilt from the fixed headers alone where the map, or
// the record, cannot be used. A unit counts only if its checksum matches.
#include <fdipack/salvage.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "analysis/codeplug_format.h"
#include "analysis/joined_record.h"
#include "analysis/salvage_units.h"
#include "analysis/visit_core.h"
#include "core/element_fault.h"
#include "codeplug/codeplug_fdi_pack.h"
#include "codeplug/codeplug_map.h"
#include "errors/boundary_guard.h"

namespace Kestrom {

namespace {

using namespace Analysis;

// "codeplug unit 3 is", "codeplug units 3 to 9 are".
std::string UnitsAre(std::uint64_t from, std::uint64_t to) {
    if (from == to) return "codeplug unit " + std::to_string(from) + " is";
    return "codeplug units " + std::to_string(from) + " to " + std::to_string(to) + " are";
}

// A block's pieces, in order: each unit's data, or a lost range with its length
// where that is known. The lost ranges of one salvage are filled in up to the
// size of the image, so that a damaged map cannot make it allocate more.
class BlockBuilder {
public:
    BlockBuilder(SalvagedBlock& block, std::uint64_t& fillBudget) : m_block(block), m_fillBudget(fillBudget) {}

    void Recovered(std::span<const std::uint8_t> data) {
        const std::uint64_t start = m_block.bytes.size();
        m_block.bytes.insert(m_block.bytes.end(), data.begin(), data.end());
        if (!m_block.recovered.empty() && m_block.recovered.back().end == start)
            m_block.recovered.back().end = m_block.bytes.size();
        else if (!data.empty())
            m_block.recovered.push_back({start, m_block.bytes.size()});
        ++m_units;
    }

    void Lost(std::optional<std::uint64_t> size, std::string reason) {
        if (size && *size > m_fillBudget) {
            reason += "; its " + std::to_string(*size) +
                      " bytes are left out, the lost ranges before it filling as many as the image holds";
            size.reset();
        }
        const std::uint64_t start = m_block.bytes.size();
        m_block.bytes.resize(start + size.value_or(0), 0xFF);
        m_fillBudget -= size.value_or(0);
        m_block.lost.push_back({{start, m_block.bytes.size()}, std::move(reason)});
    }

    void Finish() {
        m_block.status = m_block.lost.empty() ? SalvageStatus::Intact
                         : m_units == 0       ? SalvageStatus::Lost
                                              : SalvageStatus::Partial;
    }

private:
    SalvagedBlock& m_block;
    std::uint64_t& m_fillBudget;
    std::uint64_t m_units = 0;
};

template <class CP>
class Salvager {
public:
    using Core = FDICore<typename CP::FDI>;

    explicit Salvager(Core& core)
        : m_core(core),
          m_order(core.FDIByteOrder()),
          m_index(core.Walk().IndexElements(0)),
          m_slots(AllHeaderSlots(core)),
          m_headers(TypeZeroHeaders(m_slots)),
          m_fillBudget(static_cast<std::uint64_t>(core.Flash().DataLength())) {}

    SalvageResult Run() {
        ReadMap();
        const std::uint64_t n = m_mapUsable ? m_sizes.size() - 1 : 0;
        const auto expected = ExpectedUnits();
        if (m_mapUsable) {
            for (std::uint64_t k = 1; k <= n; ++k) {
                const auto e = expected.find(k);
                ReadUnit(k, e == expected.end() ? std::nullopt : std::optional(e->second));
            }
        } else {
            for (const auto& [id, positions] : m_headers)
                if (id != 0) ReadUnit(id, std::nullopt);
        }
        MarkOverlaps();
        if (m_mapUsable) BlocksFromRecords();
        BlocksFromFixedHeaders();
        std::stable_sort(m_result.blocks.begin(), m_result.blocks.end(),
                         [](const SalvagedBlock& a, const SalvagedBlock& b) { return a.firstUnit < b.firstUnit; });
        return std::move(m_result);
    }

private:
    struct Unit {
        std::optional<ElementBytes> read;  // keeps the bytes the look-up gave
        ExaminedUnit examined;
        bool overlaps = false;  // its bytes overlap those of another unit or the map
        bool placed = false;    // in a block reported
    };

    std::optional<std::uint64_t> ListedSize(std::uint64_t k) const {
        if (k == 0 || k >= m_sizes.size()) return std::nullopt;
        return static_cast<std::uint64_t>(static_cast<std::uint16_t>(m_sizes[k]));
    }

    // The map's records and sizes from `bytes`, or why they cannot be had.
    bool Parse(std::span<const std::uint8_t> bytes, std::string& why) {
        auto parsed = ParseCodeplugMap<CP>(bytes, m_order);
        if (parsed.Parsed()) {
            m_records = std::move(parsed.records);
            m_sizes = std::move(parsed.sizes);
            return true;
        }
        why = parsed.fault.FailsReadOut()
                  ? DescribeMapFault(parsed.fault)
                  : "it holds no records where the map format puts them: " + DescribeMapFault(parsed.fault);
        m_records.clear();
        m_sizes.clear();
        return false;
    }

    // The map through the look-up, or else the one unit header of id 0 whose
    // data parses as a map.
    void ReadMap() {
        std::string why;
        ElementLookupResult lookedUp;
        if (auto read = m_core.Reader().ReadElement(0, 0, &m_index, lookedUp)) {
            m_mapUsable = Parse(read->Bytes(), why);
            if (!m_mapUsable) m_result.mapProblem = "the codeplug map cannot be parsed: " + why;
            return;
        }
        const std::string lookUp = DescribeElementFault(lookedUp.fault);
        std::vector<int> parsing;
        const auto candidates = m_headers.find(0);
        for (const int p : candidates == m_headers.end() ? std::vector<int>{} : candidates->second) {
            const auto data = SingleInstanceDataAt(m_core, p);
            if (data && Parse(*data, why)) parsing.push_back(p);
        }
        if (parsing.size() == 1) {
            m_mapUsable = Parse(*SingleInstanceDataAt(m_core, parsing.front()), why);
            m_result.mapNotes.push_back("the codeplug map is read from its unit header at " +
                                        HexText(static_cast<std::uint64_t>(parsing.front()), 8) +
                                        " past its look-up, which fails: " + lookUp);
            return;
        }
        const bool absent = std::none_of(m_slots.begin(), m_slots.end(), [](const HeaderSlot& slot) {
            return slot.status == SlotStatus::Valid && slot.type == 0 && slot.id == 0;
        });
        m_result.mapProblem = absent ? "the image holds no codeplug map (element 0 of type 0)"
                                     : "the codeplug map (element 0) fails look-up: " + lookUp;
    }

    // What the records of the map say each unit is, for the records that sit
    // where the counts of the records before them put them.
    std::map<std::uint64_t, ExpectedUnit> ExpectedUnits() const {
        std::map<std::uint64_t, ExpectedUnit> expected;
        const std::uint64_t n = m_sizes.empty() ? 0 : m_sizes.size() - 1;
        std::uint64_t next = 1;
        for (auto record : m_records) {
            const CPBlockMap<CP> view{std::span(record)};
            const std::uint64_t first = view.GetCodeplugMapStrUnit1Id(m_order);
            const std::uint64_t count = view.GetCodeplugMapStrNumOfUnits(m_order);
            if (first == next && count > 0 && first + count - 1 <= n)
                for (std::uint64_t k = first; k < first + count; ++k)
                    expected[k] = {view.GetCodeplugMapId(m_order), k - first + 1, count, ListedSize(k)};
            next += count;
        }
        return expected;
    }

    // Unit k through the look-up; where that fails, the one unit header of id k
    // whose data is a sound unit (and the one the map expects, where it says).
    void ReadUnit(std::uint64_t k, const std::optional<ExpectedUnit>& expected) {
        Unit& unit = m_units[k];
        const auto listed = ListedSize(k);
        ElementLookupResult lookedUp;
        if (auto read = m_core.Reader().ReadElement(static_cast<int>(k), 0, &m_index, lookedUp)) {
            unit.read = std::move(read);
            unit.examined = ExamineCodeplugUnit<CP>(unit.read->Bytes(), listed, m_order);
            return;
        }
        const std::string lookUp = "it fails look-up: " + DescribeElementFault(lookedUp.fault);
        std::optional<ExaminedUnit> fit;
        std::optional<int> fitAt;
        std::size_t fits = 0;
        const auto candidates = m_headers.find(k);
        for (const int p : candidates == m_headers.end() ? std::vector<int>{} : candidates->second) {
            const auto data = SingleInstanceDataAt(m_core, p);
            if (!data) continue;
            auto examined = ExamineCodeplugUnit<CP>(*data, listed, m_order);
            if (!examined.sound || (expected && !examined.Mismatch(*expected).empty())) continue;
            ++fits;
            fit = std::move(examined);
            fitAt = p;
        }
        if (fits == 1) {
            unit.examined = std::move(*fit);
            unit.examined.notes.push_back("codeplug unit " + std::to_string(k) + " is read from its unit header at " +
                                          HexText(static_cast<std::uint64_t>(*fitAt), 8) + " past its look-up: " + lookUp);
        } else {
            unit.examined.problem = fits > 1 ? lookUp + ", and " + std::to_string(fits) + " of its unit headers hold a sound unit"
                                             : lookUp;
        }
    }

    // Two sound units whose fixed header and data overlap were read, one or
    // both, through a damaged unit header: each is believed only where it is
    // exactly what the map expects.
    void MarkOverlaps() {
        const auto image = m_core.Flash().Bytes();
        std::vector<std::tuple<std::size_t, std::size_t, std::uint64_t>> spans;  // start, end, unit
        for (const auto& [k, unit] : m_units) {
            const auto& e = unit.examined;
            if (!e.sound) continue;
            const auto extent = e.element.first(e.data.data() - e.element.data() + e.data.size());
            if (!std::less_equal<>{}(image.data(), extent.data())
                || !std::less_equal<>{}(extent.data() + extent.size(), image.data() + image.size()))
                continue;  // gathered from fragments, not a view of the image
            const auto start = static_cast<std::size_t>(extent.data() - image.data());
            spans.emplace_back(start, start + extent.size(), k);
        }
        std::sort(spans.begin(), spans.end());
        std::size_t reach = 0;
        std::optional<std::uint64_t> reaching;
        for (const auto& [start, end, k] : spans) {
            if (reaching && start < reach) {
                m_units[*reaching].overlaps = true;
                m_units[k].overlaps = true;
            }
            if (end > reach) {
                reach = end;
                reaching = k;
            }
        }
    }

    // Why unit k cannot stand as `expected`; empty when it can.
    std::string Refusal(std::uint64_t k, const ExpectedUnit& expected) {
        const Unit& unit = m_units[k];
        const std::string name = "codeplug unit " + std::to_string(k) + ": ";
        if (!unit.examined.sound) return name + unit.examined.problem;
        if (const auto mismatch = unit.examined.Mismatch(expected); !mismatch.empty()) return name + mismatch;
        if (unit.overlaps && !unit.examined.notes.empty())
            return name + "its bytes overlap those of another codeplug unit, and " + unit.examined.notes.front();
        return {};
    }

    // Why unit k, which a usable record names, cannot stand where the record
    // puts it; empty when it can. A sound unit stands even where its fixed
    // header disagrees with the record (the record, checked against the other
    // records, places it), unless its bytes overlap another unit's.
    std::string RecordRefusal(std::uint64_t k, const ExpectedUnit& expected) {
        const Unit& unit = m_units[k];
        const std::string name = "codeplug unit " + std::to_string(k) + ": ";
        if (!unit.examined.sound) return name + unit.examined.problem;
        if (!unit.overlaps) return {};
        const std::string overlap = name + "its bytes overlap those of another codeplug unit, and ";
        if (const auto disagreement = unit.examined.Disagreement(expected); !disagreement.empty())
            return overlap + disagreement;
        if (!unit.examined.notes.empty()) return overlap + unit.examined.notes.front();
        return {};
    }

    void BlocksFromRecords() {
        const std::uint64_t n = m_sizes.size() - 1;
        std::uint64_t next = 1;
        for (std::size_t r = 0; r < m_records.size(); ++r) {
            auto record = m_records[r];
            const CPBlockMap<CP> view{std::span(record)};
            const std::uint16_t id = view.GetCodeplugMapId(m_order);
            const std::uint64_t first = view.GetCodeplugMapStrUnit1Id(m_order);
            const std::uint64_t count = view.GetCodeplugMapStrNumOfUnits(m_order);
            const std::uint64_t expectedFirst = next;
            next += count;
            const auto unusable = [&](std::string reason) {
                m_result.unusableRecords.push_back({r + 1, id, std::move(reason)});
            };
            if (count == 0) {
                unusable("it names no codeplug units");
                continue;
            }
            if (first != expectedFirst) {
                unusable("it starts at codeplug unit " + std::to_string(first) + ", where the records before it put unit " +
                         std::to_string(expectedFirst));
                continue;
            }
            // GCOVR_EXCL_START: the map parses only when the runs add up to its units, so a run
            // that starts where the runs before it end cannot pass them
            if (first + count - 1 > n) {
                unusable("it names codeplug units " + std::to_string(first) + " to " + std::to_string(first + count - 1) +
                         " of the map's " + std::to_string(n));
                continue;
            }
            // GCOVR_EXCL_STOP

            // Where the record joins whole blocks of its id, each unit is expected
            // as the unit of its own block, otherwise as the record's.
            const auto joined = JoinedBlockUnitCounts(id, count, [&](std::uint64_t i) -> std::optional<UnitPlace> {
                const auto& e = m_units[first + i].examined;
                if (!e.sound) return std::nullopt;
                return UnitPlace{e.blockId, e.index, e.count};
            });
            std::vector<ExpectedUnit> expected;
            expected.reserve(count);
            for (const std::uint64_t units : joined.empty() ? std::vector<std::uint64_t>{count} : joined)
                for (std::uint64_t i = 1; i <= units; ++i)
                    expected.push_back({id, i, units, ListedSize(first + expected.size())});

            SalvagedBlock block;
            block.id = id;
            block.firstUnit = first;
            block.unitCount = count;
            if (!joined.empty())
                block.notes.push_back("map record " + std::to_string(r + 1) + " joins " + std::to_string(joined.size()) +
                                      " blocks of one id stored next to each other, the blocks of " +
                                      JoinedBlockUnits(first, joined) + "; they are given as one block, as the read-out "
                                      "gives them");
            BlockBuilder builder(block, m_fillBudget);
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint64_t k = first + i;
                Unit& unit = m_units[k];
                unit.placed = true;
                const std::string refusal = RecordRefusal(k, expected[i]);
                if (!refusal.empty()) {
                    builder.Lost(ListedSize(k), refusal);
                    continue;
                }
                builder.Recovered(unit.examined.data);
                block.notes.insert(block.notes.end(), unit.examined.notes.begin(), unit.examined.notes.end());
                if (const auto disagreement = unit.examined.Disagreement(expected[i]); !disagreement.empty())
                    block.notes.push_back("codeplug unit " + std::to_string(k) + ": " + disagreement +
                                          "; its checksum confirms its data, taken where the map puts it");
            }
            builder.Finish();
            m_result.blocks.push_back(std::move(block));
        }
    }

    // The units no usable record placed, grouped by what their fixed headers
    // say: unit i of n of block X at element k begins its block at k - i + 1.
    void BlocksFromFixedHeaders() {
        m_missingUnitsLeft = 4 * (m_units.size() + m_sizes.size()) + 64;
        std::map<std::tuple<std::uint64_t, std::uint16_t, std::uint64_t>, std::vector<std::uint64_t>> groups;
        for (auto& [k, unit] : m_units) {
            const auto& e = unit.examined;
            if (unit.placed || !e.sound || unit.overlaps || e.index < 1 || e.index > e.count || k < e.index) continue;
            groups[{k - e.index + 1, e.blockId, e.count}].push_back(k);
        }
        // The units some block holds: a record's, or a group's. Whatever its
        // fixed headers claim, a group's block holds no unit another block holds.
        std::set<std::uint64_t> held;
        for (const auto& [k, unit] : m_units)
            if (unit.placed) held.insert(k);
        for (const auto& [key, members] : groups) held.insert(members.begin(), members.end());
        for (const auto& [key, members] : groups) {
            // Named copies, not bindings: the lambda below captures them.
            const std::uint64_t first = std::get<0>(key);
            const std::uint16_t id = std::get<1>(key);
            const std::uint64_t count = std::get<2>(key);
            const std::uint64_t claimed = first + count - 1;
            const std::vector<std::uint64_t>& own = members;
            const auto heldElsewhere = [&](std::uint64_t k) {
                return held.count(k) != 0 && !std::binary_search(own.begin(), own.end(), k);
            };
            // The block is the run of its claimed units around its first member
            // that no other block holds.
            std::uint64_t start = first;
            for (auto k = held.lower_bound(members.front()); k != held.begin();) {
                --k;
                if (*k < first) break;
                if (heldElsewhere(*k)) {
                    start = *k + 1;
                    break;
                }
            }
            std::uint64_t last = claimed;
            for (auto k = held.lower_bound(start); k != held.end() && *k <= claimed; ++k)
                if (heldElsewhere(*k)) {
                    last = *k - 1;
                    break;
                }
            const auto leftOut = [&](std::uint64_t from, std::uint64_t to, std::uint64_t heldUnit) {
                return UnitsAre(from, to) + " left out: its fixed unit headers make it units " + std::to_string(first) +
                       " to " + std::to_string(claimed) + ", but codeplug unit " + std::to_string(heldUnit) +
                       " belongs to another block";
            };
            SalvagedBlock block;
            block.id = id;
            block.foundWithoutMap = true;
            block.firstUnit = start;
            block.unitCount = last - start + 1;
            BlockBuilder builder(block, m_fillBudget);
            if (start > first) builder.Lost(std::nullopt, leftOut(first, start - 1, start - 1));
            std::uint64_t next = start;  // the first unit not yet in the block
            // Once the budget is spent, the units up to the next one found are
            // left out as one range, so that the units found after them still
            // take their place in the block.
            const auto lose = [&](std::uint64_t to) {
                for (; next <= to; ++next) {
                    if (m_missingUnitsLeft == 0) {
                        builder.Lost(std::nullopt,
                                     UnitsAre(next, to) + " not examined: too many units of this image are missing");
                        next = to + 1;
                        return;
                    }
                    --m_missingUnitsLeft;
                    builder.Lost(LostLength(next, next == last),
                                 MissingUnitReason(next, {id, next - first + 1, count, ListedSize(next)}));
                    if (const auto found = m_units.find(next); found != m_units.end() && !found->second.examined.sound)
                        found->second.placed = true;
                }
            };
            for (const std::uint64_t k : members) {
                if (k < start) continue;
                if (k > last) break;
                lose(k - 1);
                Unit& unit = m_units[k];
                unit.placed = true;
                builder.Recovered(unit.examined.data);
                block.notes.insert(block.notes.end(), unit.examined.notes.begin(), unit.examined.notes.end());
                next = k + 1;
            }
            lose(last);
            if (last < claimed) builder.Lost(std::nullopt, leftOut(last + 1, claimed, last + 1));
            builder.Finish();
            m_result.blocks.push_back(std::move(block));
        }
        for (const auto& [k, unit] : m_units) {
            if (unit.placed) continue;
            std::string reason = unit.examined.problem;
            if (unit.examined.sound)
                reason = unit.overlaps ? "its bytes overlap those of another codeplug unit"
                                       : "its fixed unit header names unit " + std::to_string(unit.examined.index) + " of " +
                                             std::to_string(unit.examined.count) + ", which no block can hold";
            m_result.unplacedUnits.push_back({k, std::move(reason)});
        }
    }

    // The length of a lost unit found without its record: the map's, where the
    // map's size list can be read, or, for all but a block's last unit, the
    // length the write-in gives every piece of a block cut into several.
    std::optional<std::uint64_t> LostLength(std::uint64_t k, bool last) const {
        if (const auto listed = ListedSize(k)) return listed;
        if (!last) return kCodeplugPieceBytes;
        return std::nullopt;
    }

    std::string MissingUnitReason(std::uint64_t k, const ExpectedUnit& expected) {
        const auto found = m_units.find(k);
        std::string reason = found == m_units.end() ? "codeplug unit " + std::to_string(k) + ": no unit header names it"
                                                    : Refusal(k, expected);
        if (!LostLength(k, expected.index == expected.count)) reason += "; without the map its length is unknown";
        return reason;
    }

    Core& m_core;
    ByteOrder m_order;
    ElementIndex m_index;
    std::vector<HeaderSlot> m_slots;
    std::map<std::uint64_t, std::vector<int>> m_headers;
    bool m_mapUsable = false;
    CodeplugMapRecords<CP> m_records;
    CodeplugUnitSizes m_sizes;
    std::map<std::uint64_t, Unit> m_units;
    std::uint64_t m_fillBudget;
    // Units a found-without-map block may report lost one by one, in all: its
    // fixed headers may claim up to 65535 units, most of them not in the image.
    std::uint64_t m_missingUnitsLeft = 0;
    SalvageResult m_result;
};

}  // namespace

SalvageResult SalvageCodeplug(IFDI& fdi) {
    return RunGuarded([&]() -> SalvageResult {
        if (fdi.Version() != FDIVersion::V2x && fdi.Version() != FDIVersion::V5x) return {};
        return VisitCore(fdi, [](auto& core) {
            using T = typename std::remove_reference_t<decltype(core)>::Traits;
            using CP = CodeplugFormat<T>;
            if (core.Flash().IsReleased()) throw std::logic_error("fdi: the image has been released");
            return Salvager<CP>(core).Run();
        });
    });
}

}  // namespace Kestrom
