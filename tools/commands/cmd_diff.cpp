// fdipack diff A B: the codeplug-level differences of two images or unpacked
// folders. Blocks are paired by id and, among blocks sharing an id, by order.
#include <algorithm>
#include <map>
#include <memory>

#include "block_names.h"
#include "codeplug_source.h"
#include "command_options.h"
#include "commands.h"
#include "util/cli_errors.h"
#include "util/file_io.h"
#include "util/sizes.h"

namespace fdipack_cli {

namespace {

struct DiffOptions {
    std::string a;
    std::string b;
    std::string format;
    bool ignoreDamage = false;
    OutputStyle style;
};

struct ByteRange {
    std::uint64_t begin;
    std::uint64_t end;  // one past the last differing byte
};

struct BlockRef {
    std::uint16_t id;
    int occurrence;  // 1 for the first block with this id, 2 for the second, ...
    const Kestrom::ByteVector* bytes;
};

struct Change {
    BlockRef a;
    BlockRef b;
    std::vector<ByteRange> ranges;
};

std::vector<BlockRef> Refs(const Kestrom::CodeplugBlockList& blocks) {
    std::map<std::uint16_t, int> seen;
    std::vector<BlockRef> refs;
    for (const auto& [id, bytes] : blocks) refs.push_back({id, ++seen[id], &bytes});
    return refs;
}

// The byte ranges where the two differ; bytes present in only one count as differing.
std::vector<ByteRange> DifferingRanges(const Kestrom::ByteVector& a, const Kestrom::ByteVector& b) {
    std::vector<ByteRange> ranges;
    const std::size_t longest = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < longest; ++i) {
        const bool differs = i >= a.size() || i >= b.size() || a[i] != b[i];
        if (!differs) continue;
        if (!ranges.empty() && ranges.back().end == i) ++ranges.back().end;
        else ranges.push_back({i, i + 1});
    }
    return ranges;
}

std::string Name(const BlockRef& ref) {
    return BlockIdText(ref.id) + (ref.occurrence > 1 ? " #" + std::to_string(ref.occurrence) : "");
}

std::string RangeText(const ByteRange& r) {
    return r.end - r.begin == 1 ? HexText(r.begin, 4)
                                : HexText(r.begin, 4) + "-" + HexText(r.end - 1, 4);
}

Json RefJson(const BlockRef& ref) {
    return {{"id", BlockIdText(ref.id)}, {"occurrence", ref.occurrence}, {"size", ref.bytes->size()}};
}

int RunDiff(const DiffOptions& options, const Console& console) {
    const auto format = ParseFormatOption(options.format);
    const auto a = LoadCodeplugSource(PathFromUtf8(options.a), format, options.ignoreDamage, console);
    const auto b = LoadCodeplugSource(PathFromUtf8(options.b), format, options.ignoreDamage, console);
    const auto refsA = Refs(a.blocks);
    const auto refsB = Refs(b.blocks);

    std::vector<BlockRef> removed;
    std::vector<BlockRef> added;
    std::vector<Change> changed;
    const auto key = [](const BlockRef& r) { return std::pair{r.id, r.occurrence}; };
    std::map<std::pair<std::uint16_t, int>, const BlockRef*> inB;
    for (const auto& r : refsB) inB[key(r)] = &r;
    for (const auto& r : refsA) {
        const auto match = inB.find(key(r));
        if (match == inB.end()) {
            removed.push_back(r);
            continue;
        }
        if (*r.bytes != *match->second->bytes) changed.push_back({r, *match->second, DifferingRanges(*r.bytes, *match->second->bytes)});
        inB.erase(match);
    }
    for (const auto& r : refsB)
        if (inB.count(key(r)) != 0) added.push_back(r);
    std::vector<std::pair<std::uint16_t, int>> orderA;
    std::vector<std::pair<std::uint16_t, int>> orderB;
    for (const auto& r : refsA) orderA.push_back(key(r));
    for (const auto& r : refsB) orderB.push_back(key(r));
    const bool reordered = removed.empty() && added.empty() && orderA != orderB;
    const bool differ = !removed.empty() || !added.empty() || !changed.empty() || reordered;

    if (options.style.json) {
        Json doc = JsonDocument("diff");
        doc["a"] = a.label;
        doc["b"] = b.label;
        doc["identical"] = !differ;
        doc["added"] = Json::array();
        for (const auto& r : added) doc["added"].push_back(RefJson(r));
        doc["removed"] = Json::array();
        for (const auto& r : removed) doc["removed"].push_back(RefJson(r));
        doc["changed"] = Json::array();
        for (const auto& c : changed) {
            Json ranges = Json::array();
            for (const auto& r : c.ranges) ranges.push_back({{"begin", r.begin}, {"end", r.end}});
            doc["changed"].push_back({{"id", BlockIdText(c.a.id)}, {"occurrence", c.a.occurrence},
                                      {"size_a", c.a.bytes->size()}, {"size_b", c.b.bytes->size()}, {"ranges", ranges}});  // GCOVR_EXCL_LINE
        }
        doc["reordered"] = reordered;
        PrintJson(console, doc);
        return differ ? kExitFindings : kExitOk;
    }

    auto& out = console.out;
    const bool exact = options.style.exactBytes;
    for (const auto& r : removed) out << "removed  " << Name(r) << "  " << FormatSize(r.bytes->size(), exact) << '\n';
    for (const auto& r : added) out << "added    " << Name(r) << "  " << FormatSize(r.bytes->size(), exact) << '\n';
    constexpr std::size_t kRangesShown = 16;
    for (const auto& c : changed) {
        out << "changed  " << Name(c.a) << "  ";
        if (c.a.bytes->size() != c.b.bytes->size())
            out << FormatSize(c.a.bytes->size(), exact) << " -> " << FormatSize(c.b.bytes->size(), exact) << ", ";
        out << "bytes ";
        for (std::size_t i = 0; i < c.ranges.size() && i < kRangesShown; ++i) out << (i ? ", " : "") << RangeText(c.ranges[i]);
        if (c.ranges.size() > kRangesShown) out << " and " << c.ranges.size() - kRangesShown << " more ranges";
        out << '\n';
    }
    if (reordered) out << "reordered: the same blocks in a different order\n";
    if (!differ) out << "the codeplugs are the same: " << a.blocks.size() << " blocks\n";
    return differ ? kExitFindings : kExitOk;
}

}  // namespace

void AddDiffCommand(CLI::App& app, CommandRegistry& registry) {
    auto options = std::make_shared<DiffOptions>();
    auto* command = app.add_subcommand("diff", "Codeplug differences of two images or unpacked folders");
    command->add_option("A", options->a, "An image or an unpacked folder")->required()->type_name("PATH");
    command->add_option("B", options->b, "An image or an unpacked folder")->required()->type_name("PATH");
    AddFormatOption(*command, options->format);
    command->add_flag("--ignore-damage", options->ignoreDamage,
                      "Compare codeplugs that verify's codeplug checks find damaged");
    AddOutputStyle(*command, options->style);
    DescribeUse(*command, {"diff radio.img edited.img", "diff radio.img radio --json"}, "the codeplugs differ",
                "an input is not a valid image, its codeplug is damaged (without --ignore-damage), or the library "
                "refused the work");
    registry.Add(command, [options](const Console& console) { return RunDiff(*options, console); });
}

}  // namespace fdipack_cli
