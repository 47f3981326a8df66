// fdipack dump IMAGE --block N | --element ID[:TYPE]: an annotated hexdump, the
// fields of every block header and unit header labelled.
#include <algorithm>
#include <memory>

#include "analysis.h"
#include "command_options.h"
#include "commands.h"
#include "util/cli_errors.h"
#include "util/hexdump.h"
#include "util/number_option.h"

namespace fdipack_cli {

namespace {

struct DumpOptions {
    ImageInput input;
    bool json = false;
    std::string block;
    std::string element;
};

// One piece of the dump: a record shown field by field, or plain bytes.
struct DumpItem {
    std::string title;
    std::int64_t start = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<LabelledField> fields;  // empty for plain bytes
};

template <class T>
std::vector<std::uint8_t> BytesOf(const Kestrom::FDICore<T>& core, std::int64_t pos, std::int64_t size) {
    const auto bytes = Kestrom::BytesAt(core.Flash().Bytes(), pos, size);
    if (!bytes) return {};
    return {bytes->begin(), bytes->end()};
}

template <class T>
DumpItem HeaderItem(const Kestrom::FDICore<T>& core, const HeaderSlot& slot) {
    return {"unit header " + std::to_string(slot.slot) + " of block " + std::to_string(slot.block), slot.pos,
            BytesOf(core, slot.pos, Kestrom::FDICore<T>::kUnitHeaderSize),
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
void AddUnitData(std::vector<DumpItem>& items, const Kestrom::FDICore<T>& core, const HeaderSlot& slot,
                 std::int64_t begin, std::vector<std::uint8_t> bytes) {
    using CP = CodeplugFormat<T>;
    using Fixed = Kestrom::CPFixedUnitHeader<CP>;
    constexpr auto H = static_cast<std::int64_t>(Fixed::kRecordSize);
    const bool codeplugUnit = Kestrom::Analysis::HoldsCodeplugUnit<T>(slot) && begin == slot.dataPos;
    const auto fixed = codeplugUnit ? Kestrom::ViewAt<Fixed>(std::span(bytes), 0) : std::nullopt;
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
std::vector<DumpItem> DumpBlock(const Kestrom::FDICore<T>& core, std::int64_t block) {
    using Core = Kestrom::FDICore<T>;
    const auto survey = SurveyBlock(core, block);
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
std::vector<DumpItem> DumpElement(const Kestrom::FDICore<T>& core, std::uint64_t id, std::uint64_t type) {
    std::vector<DumpItem> items;
    for (const auto& slot : AllHeaderSlots(core)) {
        if (slot.id != id || slot.type != type) continue;
        items.push_back(HeaderItem(core, slot));
        auto bytes = BytesOf(core, slot.dataPos, slot.dataBytes);
        if (bytes.empty() && slot.dataBytes > 0) {
            items.push_back({"data lies outside the image", slot.dataPos, {}, {}});
            continue;
        }
        AddUnitData(items, core, slot, slot.dataPos, std::move(bytes));
    }
    return items;
}

// "12" or "0x12:3": the element id and type (0 when not given).
std::pair<std::uint64_t, std::uint64_t> ParseElement(const std::string& text) {
    const auto colon = text.find(':');
    const auto id = ParseNumber(text.substr(0, colon), 0xFFFF);
    const auto type = colon == std::string::npos ? std::optional<std::uint64_t>(0) : ParseNumber(text.substr(colon + 1), 15);
    if (!id || !type)
        throw UsageError("--element: '" + text +
                         "' is not ID or ID:TYPE (id up to 0xFFFF, type up to 15; see fdipack dump --help)");
    return {*id, *type};
}

int RunDump(const DumpOptions& options, const Console& console) {
    if (options.block.empty() == options.element.empty()) throw UsageError("dump: give --block N or --element ID[:TYPE] (see fdipack dump --help)");
    const auto image = LoadImage(options.input);
    std::vector<DumpItem> items;
    if (!options.block.empty()) {
        const auto block = ParseNumber(options.block, image.Fdi().Blocks() == 0 ? 0 : image.Fdi().Blocks() - 1);
        if (!block)
            throw UsageError("--block: the image has blocks 0 to " + std::to_string(image.Fdi().Blocks() - 1));
        items = image.Visit([&](const auto& core) { return DumpBlock(core, static_cast<std::int64_t>(*block)); });
    } else {
        const auto element = ParseElement(options.element);
        const std::uint64_t id = element.first;
        const std::uint64_t type = element.second;
        items = image.Visit([&](const auto& core) { return DumpElement(core, id, type); });
        if (items.empty())
            throw UsageError("no unit header of element " + HexText(id, 4) + " type " +
                             std::to_string(type) + " in the image");
    }

    if (options.json) {
        Json doc = JsonDocument("dump");
        doc["image"] = options.input.path;
        doc["format"] = FormatJson(image.Format());
        doc["items"] = Json::array();
        for (const auto& item : items) {
            Json entry{{"title", item.title}, {"position", item.start}, {"length", item.bytes.size()},  // GCOVR_EXCL_LINE
                       {"hex", HexBytes(item.bytes)}};
            if (!item.fields.empty()) {
                entry["fields"] = Json::array();
                for (const auto& f : item.fields) {
                    entry["fields"].push_back({{"name", f.name}, {"position", item.start + static_cast<std::int64_t>(f.offset)},
                                               {"width", f.width}, {"meaning", f.meaning}});
                }
            }
            doc["items"].push_back(entry);
        }
        PrintJson(console, doc);
        return kExitOk;
    }
    for (const auto& item : items) {
        if (!item.fields.empty()) {
            DumpRecord(console.out, item.title, item.bytes, item.start, item.fields);
        } else {
            console.out << HexText(item.start) << "  " << item.title << '\n';
            HexDump(console.out, item.bytes, item.start);
        }
    }
    return kExitOk;
}

}  // namespace

void AddDumpCommand(CLI::App& app, CommandRegistry& registry) {
    auto options = std::make_shared<DumpOptions>();
    auto* command = app.add_subcommand("dump", "An annotated hexdump of one block or one element");
    AddImageInput(*command, options->input);
    command->add_flag("--json", options->json, "Write the records and bytes as JSON");
    auto* block = command->add_option("--block", options->block, "The block to dump, from 0, decimal or 0x-hex")
        ->check(NumberUpTo(0xFFFF));
    auto* element = command->add_option("--element", options->element,
                                        "The element to dump: ID or ID:TYPE, decimal or 0x-hex (type 0 when not given)");
    block->excludes(element);
    DescribeUse(*command, {"dump radio.img --block 0", "dump radio.img --element 0x0B:0 --json"});
    registry.Add(command, [options](const Console& console) { return RunDump(*options, console); });
}

}  // namespace fdipack_cli
