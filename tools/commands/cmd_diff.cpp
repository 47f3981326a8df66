// fdipack diff A B: the differences of two images or unpacked folders, in
// their codeplugs and in every other element. Blocks are paired by id and,
// among blocks sharing an id, by order; other elements by type and id.
#include <algorithm>
#include <map>
#include <memory>
#include <ostream>

#include "analysis/hex_text.h"
#include "block_names.h"
#include "codeplug_source.h"
#include "command_options.h"
#include "commands.h"
#include "util/cli_errors.h"
#include "util/file_io.h"
#include "util/sizes.h"

namespace fdipack_cli {

using Kestrom::Analysis::HexText;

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

// Names a block by id and occurrence and borrows its bytes: the block list it was made from must
// outlive it and stay unchanged.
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

struct ElementChange {
    const OtherElement* a;
    const OtherElement* b;
    std::vector<ByteRange> ranges;
};

// The other elements of A and B, paired by type and id.
struct ElementDiff {
    std::size_t compared = 0;  // the types and ids of either
    std::vector<const OtherElement*> removed;
    std::vector<const OtherElement*> added;
    std::vector<ElementChange> changed;
    bool Any() const { return !removed.empty() || !added.empty() || !changed.empty(); }
};

std::vector<BlockRef> Refs(const Kestrom::CodeplugBlockList& blocks) {
    std::map<std::uint16_t, int> seen;
    std::vector<BlockRef> refs;
    // Blocks with ids 5, 7, 5 get the keys (5, 1), (7, 1) and (5, 2), so repeated ids still give
    // unique keys, and the refs keep the order of the list.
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
        // A differing byte right after the last range widens it; otherwise it opens a new one. For
        // 1 2 3 4 against 1 9 9 4 5, bytes 1 and 2 give {1, 3}, byte 3 matches, and byte 4, which
        // only the second has, gives {4, 5}.
        if (!ranges.empty() && ranges.back().end == i) ++ranges.back().end;
        else ranges.push_back({i, i + 1});
    }
    return ranges;
}

std::string Name(const BlockRef& ref) {
    return BlockIdText(ref.id) + (ref.occurrence > 1 ? " #" + std::to_string(ref.occurrence) : "");
}

// The text names the last differing byte itself, not the one past it: {1, 3} is shown as bytes 1
// to 2, and {4, 5} as byte 4 alone.
std::string RangeText(const ByteRange& r) {
    return r.end - r.begin == 1 ? HexText(r.begin, 4)
                                : HexText(r.begin, 4) + "-" + HexText(r.end - 1, 4);
}

Json RefJson(const BlockRef& ref) {
    return {{"id", BlockIdText(ref.id)}, {"occurrence", ref.occurrence}, {"size", ref.bytes->size()}};
}

Json RangesJson(const std::vector<ByteRange>& ranges) {
    Json list = Json::array();
    for (const auto& r : ranges) list.push_back({{"begin", r.begin}, {"end", r.end}});
    return list;
}

Json ElementJson(const OtherElement& element) {
    return {{"type", element.entry.type}, {"id", element.entry.id}, {"form", FormName(element.entry.form)},
            {"size", element.bytes.size()}};
}

Json ElementDiffJson(const ElementDiff& diff) {
    Json doc{{"compared", diff.compared},
             {"added", Json::array()},
             {"removed", Json::array()},
             {"changed", Json::array()}};
    for (const auto* e : diff.added) doc["added"].push_back(ElementJson(*e));
    for (const auto* e : diff.removed) doc["removed"].push_back(ElementJson(*e));
    for (const auto& c : diff.changed)
        doc["changed"].push_back({{"type", c.a->entry.type}, {"id", c.a->entry.id},
                                  {"form_a", FormName(c.a->entry.form)}, {"form_b", FormName(c.b->entry.form)},
                                  {"size_a", c.a->bytes.size()}, {"size_b", c.b->bytes.size()},
                                  {"ranges", RangesJson(c.ranges)}});
    return doc;
}

ElementDiff CompareElements(const std::vector<OtherElement>& a, const std::vector<OtherElement>& b) {
    ElementDiff diff;
    const auto key = [](const OtherElement& e) { return std::pair{e.entry.type, e.entry.id}; };
    std::map<std::pair<std::uint32_t, std::uint32_t>, const OtherElement*> inB;
    for (const auto& e : b) inB[key(e)] = &e;
    diff.compared = inB.size();
    for (const auto& e : a) {
        const auto match = inB.find(key(e));
        if (match == inB.end()) {
            diff.removed.push_back(&e);
            ++diff.compared;
            continue;
        }
        const auto& other = *match->second;
        if (e.entry.form != other.entry.form || e.bytes != other.bytes)
            diff.changed.push_back({&e, &other, DifferingRanges(e.bytes, other.bytes)});
        inB.erase(match);
    }
    for (const auto& e : b)
        if (inB.count(key(e)) != 0) diff.added.push_back(&e);
    return diff;
}

// "changed  ZN  4 B -> 5 B, bytes 0x0004": a size and form that changed, then
// the byte ranges that differ.
void PrintChange(std::ostream& out, const std::string& name, const std::string& forms, std::uint64_t sizeA,
                 std::uint64_t sizeB, const std::vector<ByteRange>& ranges, bool exact) {
    constexpr std::size_t kRangesShown = 16;
    out << "changed  " << name << "  " << forms;
    if (sizeA != sizeB) out << FormatSize(sizeA, exact) << " -> " << FormatSize(sizeB, exact) << ", ";
    if (ranges.empty()) {  // only the form changed
        out << "the same bytes\n";
        return;
    }
    out << "bytes ";
    for (std::size_t i = 0; i < ranges.size() && i < kRangesShown; ++i) out << (i ? ", " : "") << RangeText(ranges[i]);
    if (ranges.size() > kRangesShown) out << " and " << ranges.size() - kRangesShown << " more ranges";
    out << '\n';
}

// ", and so are the 3 other elements", or that there are none.
std::string OtherElementsAlike(std::size_t n) {
    if (n == 0) return "; neither holds other elements";
    return n == 1 ? ", and so is the 1 other element" : ", and so are the " + std::to_string(n) + " other elements";
}

int RunDiff(const DiffOptions& options, const Console& console) {
    const auto format = ParseFormatOption(options.format);
    const auto a = LoadCodeplugSource(PathFromUtf8(options.a), format, options.ignoreDamage, console);
    const auto b = LoadCodeplugSource(PathFromUtf8(options.b), format, options.ignoreDamage, console);
    // A folder is compared in the order its pack stores it.
    const auto blocksA = StoredOrder(a, b);
    const auto blocksB = StoredOrder(b, a);
    const auto refsA = Refs(blocksA);
    const auto refsB = Refs(blocksB);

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
    const auto elements = CompareElements(a.elements, b.elements);
    const bool differ = !removed.empty() || !added.empty() || !changed.empty() || reordered || elements.Any();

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
        for (const auto& c : changed)
            doc["changed"].push_back({{"id", BlockIdText(c.a.id)}, {"occurrence", c.a.occurrence},
                                      {"size_a", c.a.bytes->size()}, {"size_b", c.b.bytes->size()}, {"ranges", RangesJson(c.ranges)}});  // GCOVR_EXCL_LINE
        doc["reordered"] = reordered;
        doc["elements"] = ElementDiffJson(elements);
        PrintJson(console, doc);
        return differ ? kExitFindings : kExitOk;
    }

    auto& out = console.out;
    const bool exact = options.style.exactBytes;
    for (const auto& r : removed) out << "removed  " << Name(r) << "  " << FormatSize(r.bytes->size(), exact) << '\n';
    for (const auto& r : added) out << "added    " << Name(r) << "  " << FormatSize(r.bytes->size(), exact) << '\n';
    for (const auto& c : changed)
        PrintChange(out, Name(c.a), "", c.a.bytes->size(), c.b.bytes->size(), c.ranges, exact);
    if (reordered) out << "reordered: the same blocks in a different order\n";
    for (const auto* e : elements.removed)
        out << "removed  " << OtherElementName(e->entry) << "  " << FormatSize(e->bytes.size(), exact) << '\n';
    for (const auto* e : elements.added)
        out << "added    " << OtherElementName(e->entry) << "  " << FormatSize(e->bytes.size(), exact) << '\n';
    for (const auto& c : elements.changed) {
        const auto formA = c.a->entry.form, formB = c.b->entry.form;
        const std::string forms = formA == formB ? "" : std::string(FormName(formA)) + " -> " + FormName(formB) + ", ";
        PrintChange(out, OtherElementName(c.a->entry), forms, c.a->bytes.size(), c.b->bytes.size(), c.ranges, exact);
    }
    if (!differ)
        out << "the codeplugs are the same: " << a.blocks.size() << " blocks" << OtherElementsAlike(elements.compared)
            << '\n';
    return differ ? kExitFindings : kExitOk;
}

}  // namespace

void AddDiffCommand(CLI::App& app, CommandRegistry& registry) {
    auto options = std::make_shared<DiffOptions>();
    auto* command =
        app.add_subcommand("diff", "Differences of two images or unpacked folders: codeplug and other elements");
    command->add_option("A", options->a, "An image or an unpacked folder")->required()->type_name("PATH");
    command->add_option("B", options->b, "An image or an unpacked folder")->required()->type_name("PATH");
    AddFormatOption(*command, options->format);
    command->add_flag("--ignore-damage", options->ignoreDamage,
                      "Compare codeplugs that verify's codeplug checks find damaged, and the elements beside them "
                      "that can be read");
    AddOutputStyle(*command, options->style);
    DescribeUse(*command, {"diff radio.img edited.img", "diff radio.img radio --json"},
                "the codeplugs or the other elements differ",
                "an input is not a valid image, its codeplug is damaged (without --ignore-damage), or the library "
                "refused the work");
    registry.Add(command, [options](const Console& console) { return RunDiff(*options, console); });
}

}  // namespace fdipack_cli
