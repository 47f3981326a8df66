#include "analysis/record_dump.h"

#include <algorithm>

#include "analysis/codeplug_fields.h"
#include "analysis/codeplug_unit_examiner.h"
#include "analysis/codeplug_format.h"
#include "analysis/hex_text.h"
#include "analysis/record_fields.h"
#include "analysis/visit_core.h"

namespace Kestrom::Analysis {

namespace {

template <class T>
std::vector<std::uint8_t> BytesOf(const FDICore<T>& core, std::int64_t pos, std::int64_t size) {
    const auto bytes = BytesAt(core.Flash().Bytes(), pos, size);
    if (!bytes) return {};
    return {bytes->begin(), bytes->end()};
}

template <class T>
DumpItem HeaderItem(const FDICore<T>& core, const HeaderSlot& slot) {
    return {"unit header " + std::to_string(slot.slot) + " of block " + std::to_string(slot.block), slot.pos,
            BytesOf(core, slot.pos, FDICore<T>::kUnitHeaderSize),
            UnitHeaderFields<T>(slot, core.UnitGranularity())};
}

std::string DataTitle(const HeaderSlot& slot) {
    return "data of unit header " + std::to_string(slot.slot) + ": id " + HexText(slot.id, 4) +
           ", type " + std::to_string(slot.type) + ", " + slot.attributeName + ", " + SlotStatusName(slot.status) +
           ", " + std::to_string(slot.dataBytes) + " bytes";
}

// Unit data as dump items: a codeplug unit (a valid single-instance unit of
// type 0 other than the map) starts with its fixed unit header, shown field by field.
template <class T>
void AddUnitData(std::vector<DumpItem>& items, const FDICore<T>& core, const HeaderSlot& slot,
                 std::int64_t begin, std::vector<std::uint8_t> bytes) {
    using CP = CodeplugFormat<T>;
    using Fixed = CPFixedUnitHeader<CP>;
    constexpr auto H = static_cast<std::int64_t>(Fixed::kRecordSize);
    const bool codeplugUnit = HoldsCodeplugUnit<T>(slot) && begin == slot.dataPos;
    const auto fixed = codeplugUnit ? ViewAt<Fixed>(std::span(bytes), 0) : std::nullopt;
    if (!fixed) {
        items.push_back({DataTitle(slot), begin, std::move(bytes), {}});
        return;
    }
    const auto data = std::span<const std::uint8_t>(bytes).subspan(static_cast<std::size_t>(H));
    items.push_back({"fixed unit header of codeplug unit " + std::to_string(slot.id), begin,
                     std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + H),
                     FixedUnitHeaderFields<CP>(*fixed, data, core.FDIByteOrder())});
    items.push_back({"data of codeplug unit " + std::to_string(slot.id) + " after its fixed unit header", begin + H,
                     {data.begin(), data.end()}, {}});
}

template <class T>
std::vector<DumpItem> DumpBlockOf(const FDICore<T>& core, const BlockSurvey& survey) {
    using Core = FDICore<T>;
    const std::int64_t block = survey.index;
    const std::int64_t infoStart = survey.infoStart;
    std::vector<DumpItem> items;
    std::int64_t cursor = survey.start;
    if (survey.inUse) {
        for (const auto& slot : survey.headers.slots) items.push_back(HeaderItem(core, slot));
        cursor = survey.headers.listEnd;
        if (survey.headers.terminated) {
            items.push_back({"empty header slot: ends the header list", cursor,
                             BytesOf(core, cursor, Core::kUnitHeaderSize), {}});
            cursor += Core::kUnitHeaderSize;
        }
        std::vector<const HeaderSlot*> data;
        for (const auto& slot : survey.headers.slots)
            if (slot.dataPos >= 0) data.push_back(&slot);
        std::sort(data.begin(), data.end(), [](const auto* a, const auto* b) { return a->dataPos < b->dataPos; });
        bool first = true;
        for (const auto* slot : data) {
            const std::int64_t begin = std::max(slot->dataPos, cursor);
            const std::int64_t end = std::min(slot->dataPos + slot->dataBytes, infoStart);
            if (end <= begin) continue;
            if (begin > cursor)
                items.push_back({first ? "free space" : "not part of any unit", cursor, BytesOf(core, cursor, begin - cursor), {}});
            AddUnitData(items, core, *slot, begin, BytesOf(core, begin, end - begin));
            cursor = end;
            first = false;
        }
    } else {
        items.push_back({"block " + std::to_string(block) + " is not in use (" + survey.state + ")", cursor,
                         BytesOf(core, cursor, infoStart - cursor), {}});
        cursor = infoStart;
    }
    if (cursor < infoStart)
        items.push_back({survey.inUse && survey.headers.slots.empty() ? "free space" : "not part of any unit", cursor,
                         BytesOf(core, cursor, infoStart - cursor), {}});
    if (const auto info = core.Flash().BlockInfoOf(block))
        items.push_back({"block header of block " + std::to_string(block), infoStart,
                         BytesOf(core, infoStart, Core::kBlockInfoSize), BlockInfoFields<T>(*info, core.FDIByteOrder())});
    return items;
}

template <class T>
std::vector<DumpItem> DumpElementOf(const FDICore<T>& core, const std::vector<BlockSurvey>& blocks, std::uint64_t id,
                                    std::uint64_t type) {
    std::vector<DumpItem> items;
    for (const auto& block : blocks) {
        for (const auto& slot : block.headers.slots) {
            if (slot.id != id || slot.type != type) continue;
            items.push_back(HeaderItem(core, slot));
            auto bytes = BytesOf(core, slot.dataPos, slot.dataBytes);
            if (bytes.empty() && slot.dataBytes > 0) {
                items.push_back({"data lies outside the image", slot.dataPos, {}, {}});
                continue;
            }
            AddUnitData(items, core, slot, slot.dataPos, std::move(bytes));
        }
    }
    return items;
}

}  // namespace

std::vector<DumpItem> DumpBlock(ImageAnalysis& analysis, std::int64_t block) {
    const auto& survey = analysis.Blocks().at(static_cast<std::size_t>(block));
    return VisitCore(analysis.Image(), [&](const auto& core) { return DumpBlockOf(core, survey); });
}

std::vector<DumpItem> DumpElement(ImageAnalysis& analysis, std::uint64_t id, std::uint64_t type) {
    return VisitCore(analysis.Image(), [&](const auto& core) { return DumpElementOf(core, analysis.Blocks(), id, type); });
}

}  // namespace Kestrom::Analysis
