/*
 * Turns the library's salvage result into what the tool shows: yes/no verdicts, a one-line count,
 * JSON and a printed table. The functions only read the result, keep no state and can be called in
 * any order. The JSON and the table both take their status words from SalvageStatusName and their
 * list of problems from SalvageProblems, so the two forms agree. LostBytes likewise feeds both the
 * damage record and the table.
 */
#include "salvage_report.h"

#include <algorithm>

#include "block_names.h"
#include "util/sizes.h"
#include "util/text_table.h"

namespace fdipack_cli {

using Kestrom::SalvageStatus;

std::string SalvageStatusName(SalvageStatus status) {
    switch (status) {
        case SalvageStatus::Intact: return "intact";
        case SalvageStatus::Partial: return "partial";
        case SalvageStatus::Lost: return "lost";
    }
    return "";  // GCOVR_EXCL_LINE: the switch names every status
}

// Unusable map records, map problems and block notes do not count here; SalvageFoundDamage adds
// those.
bool SalvageLostAnything(const Kestrom::SalvageResult& result) {
    return !result.unplacedUnits.empty() ||
           std::any_of(result.blocks.begin(), result.blocks.end(),
                       [](const Kestrom::SalvagedBlock& block) { return block.status != SalvageStatus::Intact; });
}

bool SalvageFoundDamage(const Kestrom::SalvageResult& result) {
    // With no blocks, unplaced units or unusable records there is nothing to call damaged, so the
    // answer is false even when mapProblem is set.
    const bool noCodeplug = result.blocks.empty() && result.unplacedUnits.empty() && result.unusableRecords.empty();
    if (noCodeplug) return false;
    return SalvageLostAnything(result) || !result.mapProblem.empty() || !result.unusableRecords.empty() ||
           std::any_of(result.blocks.begin(), result.blocks.end(),
                       [](const Kestrom::SalvagedBlock& block) { return !block.notes.empty(); });
}

// Ranges are half-open: 856 to 1712 is 856 bytes. They are summed as they stand, so overlapping
// ranges would count twice.
std::uint64_t LostBytes(const Kestrom::SalvagedBlock& block) {
    std::uint64_t bytes = 0;
    for (const auto& lost : block.lost) bytes += lost.range.end - lost.range.start;
    return bytes;
}

std::string SalvageCounts(const Kestrom::SalvageResult& result) {
    std::string text;
    for (const auto status : {SalvageStatus::Intact, SalvageStatus::Partial, SalvageStatus::Lost}) {
        const auto n = std::count_if(result.blocks.begin(), result.blocks.end(),
                                     [&](const Kestrom::SalvagedBlock& block) { return block.status == status; });
        // The separator is left out only while the text is still empty. Zero counts are kept, so
        // two intact blocks give "2 intact, 0 partial, 0 lost".
        text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + SalvageStatusName(status);
    }
    return text;
}

nlohmann::ordered_json SalvageToJson(const Kestrom::SalvagedBlock& block) {
    nlohmann::ordered_json doc{{"status", SalvageStatusName(block.status)}, {"lost", nlohmann::ordered_json::array()}};
    // Three values in braces become a JSON array, here [start, end, reason] with the end
    // exclusive.
    for (const auto& lost : block.lost) doc["lost"].push_back({lost.range.start, lost.range.end, lost.reason});
    if (block.foundWithoutMap) doc["found_without_map"] = true;
    return doc;
}

nlohmann::ordered_json SalvageDamageRecord(const Kestrom::SalvagedBlock& block, const std::string& file) {
    const std::string message = "block " + BlockIdText(block.id) + " (" + file + "): " + SalvageStatusName(block.status) +
                                ", " + std::to_string(LostBytes(block)) + " of its " + std::to_string(block.bytes.size()) +
                                " bytes lost and filled with 0xFF";
    // Every inner pair starts with a string, which makes nlohmann build an object rather than an
    // array of arrays.
    return {{"severity", "error"}, {"offset", 0},           {"check", "salvage"},  // GCOVR_EXCL_LINE
            {"message", message},  {"block", BlockIdText(block.id)}, {"file", file},
            {"salvage", SalvageToJson(block)}};
}

nlohmann::ordered_json SalvageReportJson(const Kestrom::SalvageResult& result) {
    nlohmann::ordered_json doc;
    for (const auto status : {SalvageStatus::Intact, SalvageStatus::Partial, SalvageStatus::Lost})
        doc["counts"][SalvageStatusName(status)] =
            std::count_if(result.blocks.begin(), result.blocks.end(),
                          [&](const Kestrom::SalvagedBlock& block) { return block.status == status; });
    // Set before the loop so that a result without blocks gives an empty array instead of a
    // missing key.
    doc["blocks"] = nlohmann::ordered_json::array();
    for (const auto& block : result.blocks) {
        nlohmann::ordered_json entry{{"id", BlockIdText(block.id)}, {"size", block.bytes.size()}};
        // Adds status and lost after id and size; the two sets of keys do not overlap, so nothing
        // is overwritten.
        entry.update(SalvageToJson(block));
        doc["blocks"].push_back(entry);
    }
    doc["problems"] = SalvageProblems(result);
    return doc;
}

// The order is fixed: the map as a whole, its notes, its records, then units that fit nowhere,
// then the notes of each block. An undamaged result gives an empty list.
std::vector<std::string> SalvageProblems(const Kestrom::SalvageResult& result) {
    std::vector<std::string> problems;
    if (!result.mapProblem.empty()) problems.push_back(result.mapProblem + "; its blocks are rebuilt from the fixed unit headers");
    for (const auto& note : result.mapNotes) problems.push_back(note);
    for (const auto& record : result.unusableRecords)
        problems.push_back("map record " + std::to_string(record.record) + " (block " + BlockIdText(record.id) +
                           ") cannot be used: " + record.reason);
    for (const auto& unit : result.unplacedUnits)
        problems.push_back("codeplug unit " + std::to_string(unit.unit) + " fits no block: " + unit.reason);
    for (const auto& block : result.blocks)
        for (const auto& note : block.notes) problems.push_back("block " + BlockIdText(block.id) + ": " + note);
    return problems;
}

void PrintSalvage(const Kestrom::SalvageResult& result, std::ostream& out, bool exactBytes) {
    using Align = TextTable::Align;
    TextTable table({"block", "status", "size", "lost", "why"}, {Align::Left, Align::Left, Align::Right, Align::Right, Align::Left});
    for (const auto& block : result.blocks) {
        std::string status = SalvageStatusName(block.status);
        if (block.foundWithoutMap) status += " (without the map)";
        const auto lost = LostBytes(block);
        const auto why = [&](const Kestrom::SalvageLoss& loss) {
            return "bytes " + std::to_string(loss.range.start) + " to " + std::to_string(loss.range.end) + ": " + loss.reason;
        };
        const std::string first = block.lost.empty() ? "" : why(block.lost.front());
        // The lost cell stays blank only when the block has no lost ranges. The first reason
        // shares the block's own row.
        table.AddRow({BlockIdText(block.id), status, FormatSize(block.bytes.size(), exactBytes),
                      lost == 0 && block.lost.empty() ? "" : FormatSize(lost, exactBytes), first});
        // Further ranges get rows with the first four cells blank. Starting at 1 also covers an
        // empty list, as the loop then never runs.
        for (std::size_t i = 1; i < block.lost.size(); ++i) table.AddRow({"", "", "", "", why(block.lost[i])});
    }
    table.Print(out, "  ");
    for (const auto& problem : SalvageProblems(result)) out << "  " << problem << '\n';
}

}  // namespace fdipack_cli
