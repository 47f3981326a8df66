// fdipack list IMAGE: the unit directory, one row per header slot in walk
// order, each with the form of the element it belongs to; then how many
// elements those are, of the codeplug and beside it.
#include <algorithm>
#include <memory>

#include "analysis/header_slots.h"
#include "analysis/hex_text.h"
#include "analysis/image_analysis.h"
#include "command_options.h"
#include "commands.h"
#include "other_elements.h"
#include "util/cli_errors.h"
#include "util/number_option.h"
#include "util/sizes.h"
#include "util/text_table.h"

namespace fdipack_cli {

namespace {

using Kestrom::Analysis::HeaderSlot;
using Kestrom::Analysis::HexText;
using Kestrom::Analysis::SlotStatus;

// Walks all header slots of an image, keeps those that match the optional id and type filters, and
// prints one row for each as JSON or as a table. The filters stay text until RunList parses them,
// so that an empty string can stand for a filter that was not given. Filtering happens once,
// before the choice of output, so both forms show the same rows in the same order.
struct ListOptions {
    ImageInput input;
    OutputStyle style;
    std::string id;
    std::string type;
};

std::string StatusText(const HeaderSlot& slot) {
    if (slot.status != SlotStatus::Unknown) return Kestrom::Analysis::SlotStatusName(slot.status);
    return "unknown(" + HexText(slot.rawStatus, 2) + ")";
}

Json SlotJson(const HeaderSlot& r) {
    return {{"block", r.block},
            {"position", r.pos},
            {"id", r.id},
            {"type", r.type},
            {"attribute", r.attributeName},
            {"status", StatusText(r)},
            {"offset", r.offset},
            {"size", r.size},
            {"offset_granules", r.offset},
            {"size_granules", r.size},
            {"bytes", r.dataBytes},
            {"data_position", r.dataPos},
            {"table", r.table},
            {"passes_location_checks", r.passesLocationChecks}};
}

// What a row shows of the element its unit belongs to.
struct UnitElement {
    std::uint64_t headerPosition;
    ElementForm form;
    bool codeplug;
    bool unreadable;
};

int RunList(const ListOptions& options, const Console& console) {
    const auto image = LoadImage(options.input);
    Kestrom::Analysis::ImageAnalysis analysis(image.Fdi());
    const auto id = ParseNumber(options.id, 0xFFFF);
    const auto type = ParseNumber(options.type, 15);
    const auto wanted = [&](const HeaderSlot& slot) { return (!id || slot.id == *id) && (!type || slot.type == *type); };
    // The element of each unit listed, by its header's position, in 16 bytes a
    // unit: an image can hold millions.
    ElementCensus census;
    std::vector<UnitElement> elementAt;
    analysis.ForEachElement([&](const ElementEntry& e) {
        if ((id && e.id != *id) || (type && e.type != *type)) return;
        const bool ofTheCodeplug = analysis.IsCodeplugElement(e);
        Count(census, e, ofTheCodeplug);
        const UnitElement of{0, e.form, ofTheCodeplug, e.fault.has_value()};
        for (const auto& unit : e.units) {
            elementAt.push_back(of);
            elementAt.back().headerPosition = unit.headerPosition;
        }
    });
    std::sort(elementAt.begin(), elementAt.end(),
              [](const UnitElement& a, const UnitElement& b) { return a.headerPosition < b.headerPosition; });
    const auto elementOf = [&](const HeaderSlot& slot) -> const UnitElement* {
        const auto at = static_cast<std::uint64_t>(slot.pos);
        const auto found = std::lower_bound(elementAt.begin(), elementAt.end(), at,
                                            [](const UnitElement& u, std::uint64_t p) { return u.headerPosition < p; });
        return found == elementAt.end() || found->headerPosition != at ? nullptr : &*found;
    };

    if (options.style.json) {
        // An image can hold millions of header slots: each row is written as
        // it is made, which cannot fail.
        Json head = JsonDocument("list");
        head["image"] = options.input.path;
        head["format"] = FormatJson(image.Format());
        head["elements"] = CensusJson(census);
        JsonListPrinter units(console, head, "units");
        analysis.ForEachHeaderSlot([&](const HeaderSlot& slot) {
            if (!wanted(slot)) return;
            auto row = SlotJson(slot);
            const auto* element = elementOf(slot);
            row["form"] = element ? Json(FormName(element->form)) : Json(nullptr);
            row["codeplug"] = element ? Json(element->codeplug) : Json(nullptr);
            units.Add(row);
        });
        units.Finish();
        return kExitOk;
    }

    std::vector<HeaderSlot> rows;
    analysis.ForEachHeaderSlot([&](const HeaderSlot& slot) {
        if (wanted(slot)) rows.push_back(slot);
    });

    using A = TextTable::Align;
    TextTable table({"block", "position", "id", "type", "attribute", "status", "offset", "size", "bytes", "data at",
                     "location", "element"},
                    {A::Right, A::Left, A::Left, A::Right, A::Left, A::Left, A::Right, A::Right, A::Right, A::Left,
                     A::Left, A::Left});
    for (const auto& r : rows) {
        const auto* element = elementOf(r);
        const std::string of = !element           ? "-"
                               : element->codeplug ? std::string("codeplug")
                                                   : std::string(FormName(element->form)) +
                                                         (element->unreadable ? ", unreadable" : "");
        table.AddRow({std::to_string(r.block), HexText(r.pos), HexText(r.id, 4),
                      std::to_string(r.type), r.attributeName, StatusText(r), std::to_string(r.offset),
                      std::to_string(r.size), FormatSize(static_cast<std::uint64_t>(r.dataBytes), options.style.exactBytes),
                      HexText(r.dataPos), r.passesLocationChecks ? "ok" : "FAILS", of});
    }
    table.Print(console.out);
    console.out << "elements: " << CensusText(census) << '\n';
    return kExitOk;
}

}  // namespace

void AddListCommand(CLI::App& app, CommandRegistry& registry) {
    auto options = std::make_shared<ListOptions>();
    auto* command = app.add_subcommand("list", "The unit directory: every unit header in walk order");
    AddImageInput(*command, options->input);
    AddOutputStyle(*command, options->style);
    // default_str changes only what the help shows. The bound string stays empty, which RunList
    // relies on to tell that no filter was given.
    command->add_option("--id", options->id, "Only units of this element id, decimal or 0x-hex")
        ->check(NumberUpTo(0xFFFF))
        ->default_str("every id");
    command->add_option("--type", options->type, "Only units of this type, 0 to 15")
        ->check(NumberUpTo(15))
        ->default_str("every type");
    DescribeUse(*command, {"list radio.img", "list radio.img --id 0x0B --type 0 --json"});
    registry.Add(command, [options](const Console& console) { return RunList(*options, console); });
}

}  // namespace fdipack_cli
