// Writes the seed corpora under the folder given (fuzz/corpus when run through
// the make_fuzz_corpus target):
//   open_read/   selector byte + image, given by its ends: codeplugs written
//                by the library into blank images of every format, and
//                hand-laid images holding a multi-instance and a fragmented
//                element;
//   elements/    plans of hand-laid images: each element form, and the ways
//                each is refused;
//   write_read/  plans of codeplugs: the cases the packer orders, joins,
//                distributes and refuses, and writes into opened images
//                that hold bytes which are not erased.
//   cli/         selector byte + image (the sample codeplug in every format,
//                one with a damaged checksum) or + codeplug plan (a few of
//                write_read's, as manifests of both versions, and the plans
//                pack refuses);
//   salvage/     plans of codeplugs with one byte changed: one in each kind
//                of place the salvage reads; and one with several.
// Seeds are named seed_*; regenerating replaces those and keeps every other
// file, such as the inputs that once found a fault. Plans are written with
// FdpWriter and read back with FdpReader before they are kept, so a seed
// always decodes to the plan it was made from.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fdipack/fdipack.h>

#include "codeplug_plan.h"
#include "element_layout.h"
#include "element_plan.h"
#include "format/fdi_traits.h"
#include "harness_format.h"
#include "image_ends.h"
#include "salvage_plan.h"

using namespace Kestrom;
using namespace fdipack_fuzz;

namespace {

std::filesystem::path g_root;
constexpr const char* kHarnesses[] = {"open_read", "elements", "write_read", "cli", "salvage"};

void RemoveOldSeeds() {
    for (const auto* harness : kHarnesses) {
        const auto folder = g_root / harness;
        if (!std::filesystem::is_directory(folder)) continue;
        std::vector<std::filesystem::path> seeds;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("seed_")) seeds.push_back(entry.path());
        for (const auto& seed : seeds) std::filesystem::remove(seed);
    }
}

void Save(const std::string& harness, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto folder = g_root / harness;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / ("seed_" + name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

template <class Plan>
std::vector<std::uint8_t> Encode(Plan plan) {
    FdpWriter writer;
    Describe(writer, plan);
    const auto bytes = writer.Bytes();
    FuzzedDataProvider input(bytes.data(), bytes.size());
    FdpReader reader(input);
    Plan decoded;
    Describe(reader, decoded);
    if (!(decoded == plan)) {
        std::fprintf(stderr, "a seed plan does not read back as itself\n");
        std::exit(1);
    }
    return bytes;
}

constexpr const char* kFormatNames[] = {"v2le", "v5le", "v2be", "v5be"};  // FormatOf's selector order

// An element seed in each version; the harness lays it out in both byte orders.
void SaveElements(const std::string& name, const ImagePlan& plan) {
    for (const bool version5 : {false, true})
        Save("elements", name + (version5 ? "_v5" : "_v2"), Encode(ElementsInput{plan, version5}));
}

// --- element plans ------------------------------------------------------------------

UnitPlan Unit(UnitKind kind, std::uint16_t id, std::uint16_t size = 1) {
    UnitPlan unit;
    unit.kind = kind;
    unit.id = id;
    unit.size = size;
    unit.fill = static_cast<std::uint8_t>(0x10 * (id + 1));
    return unit;
}

UnitPlan MultiInstance(std::uint16_t id, std::vector<InstanceState> states, std::uint16_t instanceSize = 6) {
    UnitPlan unit = Unit(UnitKind::Multi, id);
    unit.instanceSize = instanceSize;
    unit.instanceCount = static_cast<std::uint16_t>(states.size());
    for (const auto state : states) unit.instances.push_back({state, 0});
    return unit;
}

UnitPlan Table(UnitKind kind, std::uint16_t id, std::vector<EntryPlan> entries) {
    UnitPlan unit = Unit(kind, id);
    unit.entries = std::move(entries);
    return unit;
}

BlockPlan Block(std::uint16_t logical, std::vector<UnitPlan> units) {
    BlockPlan block;
    block.logical = logical;
    block.units = std::move(units);
    return block;
}

ImagePlan Image(std::vector<BlockPlan> blocks, bool coarse = false) {
    ImagePlan plan;
    plan.coarse = coarse;
    plan.blocks = std::move(blocks);
    return plan;
}

// Group table and sequence table in block 0, the fragments in block 1:
// group entry k names sequence table k + 1 of logical block 0, whose entries
// name fragments of table number k in logical block 1.
ImagePlan Fragmented(std::uint16_t id, const std::vector<std::vector<std::uint16_t>>& fragmentSizes) {
    std::vector<EntryPlan> groupEntries;
    std::vector<UnitPlan> tables;
    std::vector<UnitPlan> fragments;
    for (std::size_t k = 0; k < fragmentSizes.size(); ++k) {
        groupEntries.push_back({.logBlk = 0, .instance = static_cast<std::uint16_t>(k + 1)});
        std::vector<EntryPlan> entries;
        for (std::size_t j = 0; j < fragmentSizes[k].size(); ++j) {
            entries.push_back({.logBlk = 1, .instance = static_cast<std::uint16_t>(j + 1), .size = fragmentSizes[k][j]});
            UnitPlan fragment = Unit(UnitKind::Fragment, id, fragmentSizes[k][j]);
            fragment.table = static_cast<std::uint16_t>(k);
            fragment.fill = static_cast<std::uint8_t>(0x20 * k + 0x08 * j);
            fragments.push_back(fragment);
        }
        tables.push_back(Table(UnitKind::Sequence, id, entries));
    }
    tables.insert(tables.begin(), Table(UnitKind::Group, id, groupEntries));
    return Image({Block(0, tables), Block(1, fragments)});
}

void ElementSeeds() {
    using S = InstanceState;
    SaveElements("single_instance", Image({Block(0, {Unit(UnitKind::Single, 0, 3)}), Block(1, {})}));
    SaveElements("single_instance_twice", Image({Block(0, {Unit(UnitKind::Single, 0)}), Block(1, {Unit(UnitKind::Single, 0)})}));
    SaveElements("fragment_before_single", Image({Block(0, {Unit(UnitKind::Fragment, 0), Unit(UnitKind::Single, 0)}), Block(1, {})}));
    SaveElements("multi_instance", Image({Block(0, {MultiInstance(1, {S::Invalid, S::Valid, S::Empty})}), Block(1, {})}));
    SaveElements("multi_instance_allocating", Image({Block(0, {MultiInstance(1, {S::Invalid, S::Allocating, S::Empty})}), Block(1, {})}));
    SaveElements("multi_instance_coarse", Image({Block(0, {MultiInstance(1, {S::Invalid, S::Invalid, S::Valid, S::Empty, S::Empty}, 20)}),
                       Block(1, {})},
                      true));
    SaveElements("fragmented_one_table", Fragmented(2, {{1, 1, 2}}));
    SaveElements("fragmented_two_tables", Fragmented(2, {{1, 2}, {1}}));
    auto emptyGroup = Image({Block(0, {Table(UnitKind::Group, 3, {{.status = EntryStatus::Empty}})}), Block(1, {})});
    SaveElements("fragmented_empty_group", emptyGroup);

    // Every form at once over four blocks, one of them not in use.
    auto mixed = Fragmented(2, {{1, 1}, {2}});
    mixed.blocks[0].units.push_back(Unit(UnitKind::Single, 0, 2));
    mixed.blocks[1].units.push_back(MultiInstance(1, {S::Valid, S::Empty, S::Empty}, 4));
    mixed.blocks.push_back(Block(2, {Unit(UnitKind::Single, 3, 4)}));
    mixed.blocks.push_back(Block(3, {Unit(UnitKind::Single, 4)}));
    mixed.blocks[3].state = BlockState::Updating;
    SaveElements("every_form", mixed);

    auto large = Image({Block(0, {Unit(UnitKind::Single, 0, 2), MultiInstance(1, {S::Valid, S::Empty, S::Empty})}),
                        Block(1, {Unit(UnitKind::Single, 2)})});
    large.geometry = Geometry::Large;
    SaveElements("large_blocks", large);
    mixed.geometry = Geometry::Small;
    SaveElements("every_form_small_blocks", mixed);
}

// --- images for open_read ---------------------------------------------------------------

CodeplugBlockList SampleCodeplug() {
    return {{0x4443, ByteVector(2000, 0x5A)}, {0x5452, ByteVector(10, 0xA5)}, {0x4241, ByteVector(20, 0x01)}};
}

// The image by its ends (image_ends.h), which libFuzzer handles much faster
// than the image itself; a seed of 128 KiB would also raise the input length
// libFuzzer allows to that.
void SaveImage(std::uint8_t selector, const std::string& name, const ByteVector& image) {
    std::vector<std::uint8_t> input{selector};
    const auto ends = ImageEndsOf(image);
    if (!ends) {
        input.insert(input.end(), image.begin(), image.end());
    } else {
        input[0] = static_cast<std::uint8_t>(selector | 4 | ((image.size() / kPieceSize - 1) << 3));
        input.insert(input.end(), ends->begin(), ends->end());
        std::vector<std::uint8_t> expanded;
        ExpandImageEnds(*ends, image.size() / kPieceSize, expanded);
        if (!std::ranges::equal(expanded, image)) {
            std::fprintf(stderr, "the ends of an image do not expand to it\n");
            std::exit(1);
        }
    }
    Save("open_read", std::string(kFormatNames[selector]) + "_" + name, input);
}

template <class T>
ByteVector LaidOut(const ImagePlan& plan, ByteOrder order) {
    ByteVector image(plan.blocks.size() * plan.BlockSize(), 0xFF);
    ElementLayout<T>(plan, order).Write(image);
    return image;
}

void OpenReadSeeds() {
    using S = InstanceState;
    auto forms = Fragmented(2, {{1, 2}, {1}});
    forms.blocks[0].units.push_back(MultiInstance(1, {S::Invalid, S::Valid, S::Empty}));
    forms.blocks[1].units.push_back(Unit(UnitKind::Single, 0, 2));
    for (std::uint8_t selector = 0; selector < 4; ++selector) {
        const auto format = FormatOf(selector);
        const auto fdi = FDIEntity::CreateFDI(2, 65536, 32, format.byteOrder, format.version);
        CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get())->WriteCodeplug(SampleCodeplug(), 3000);
        SaveImage(selector, "codeplug", fdi->FDIRawStream());
        const auto laid = format.version == FDIVersion::V2x ? LaidOut<FDI_TYPE_V2>(forms, format.byteOrder)
                                                            : LaidOut<FDI_TYPE_V5>(forms, format.byteOrder);
        SaveImage(selector, "element_forms", laid);
    }
    // Granularity 128, in one format: the other formats differ only in field order.
    const auto coarse = FDIEntity::CreateFDI(2, 65536, 128, ByteOrder::BigEndian, FDIVersion::V5x);
    CodeplugFDIFactory::CreateCodeplugFDIPack(coarse.get())->WriteCodeplug(SampleCodeplug(), 3000);
    SaveImage(3, "codeplug_coarse", coarse->FDIRawStream());
}

// --- codeplug plans for write_read ----------------------------------------------------------

CodeplugBlockPlan CpBlock(BlockName name, std::uint16_t length, std::uint16_t rawId = 0) {
    return {name, rawId, length, static_cast<std::uint8_t>(length)};
}

CodeplugPlan Codeplug(std::uint8_t format, std::uint8_t blocks, std::uint32_t codeplugSize,
                      std::vector<CodeplugBlockPlan> codeplug) {
    CodeplugPlan plan;
    plan.format = format;
    plan.blocks = blocks;
    plan.codeplugSize = codeplugSize;
    plan.codeplug = std::move(codeplug);
    return plan;
}

void WriteReadSeeds() {
    using N = BlockName;
    for (std::uint8_t format = 0; format < 4; ++format)
        Save("write_read", std::string(kFormatNames[format]) + "_sample",
             Encode(Codeplug(format, 4, 3000, {CpBlock(N::CD, 2000), CpBlock(N::RT, 10), CpBlock(N::AB, 20)})));
    Save("write_read", "rt_fourth",
         Encode(Codeplug(0, 3, 0, {CpBlock(N::AB, 5), CpBlock(N::CD, 6), CpBlock(N::Raw, 7, 0x4645), CpBlock(N::RT, 8)})));
    Save("write_read", "no_blocks", Encode(Codeplug(1, 2, 0, {})));
    Save("write_read", "no_rt", Encode(Codeplug(2, 2, 0, {CpBlock(N::AB, 30)})));
    Save("write_read", "rt_after_long_block", Encode(Codeplug(3, 3, 100, {CpBlock(N::AB, 2000), CpBlock(N::RT, 2000)})));
    Save("write_read", "adjacent_same_id", Encode(Codeplug(0, 2, 0, {CpBlock(N::RT, 10), CpBlock(N::RT, 20), CpBlock(N::AB, 5)})));
    Save("write_read", "empty_block", Encode(Codeplug(1, 2, 0, {CpBlock(N::RT, 10), CpBlock(N::AB, 0)})));
    Save("write_read", "exceeds_block_size", Encode(Codeplug(0, 3, 2 * 65536, {CpBlock(N::RT, 10)})));
    Save("write_read", "one_block_image", Encode(Codeplug(2, 1, 0, {CpBlock(N::RT, 10)})));
    Save("write_read", "flash_full",
         Encode(Codeplug(1, 2, 65535, std::vector<CodeplugBlockPlan>(12, CpBlock(N::RT, 6000)))));
    auto large = Codeplug(3, 2, 5000, {CpBlock(N::RT, 1012), CpBlock(N::AB, 1013), CpBlock(N::CD, 4000)});
    large.largeBlocks = true;
    large.coarse = true;
    Save("write_read", "large_coarse_blocks", Encode(large));
    const auto small = Codeplug(0, 3, 0, {CpBlock(N::RT, 10), CpBlock(N::AB, 900), CpBlock(N::CD, 3000)});
    Save("write_read", "small_blocks", Encode(WriteInPlan{.codeplug = small, .mutations = {}, .smallBlocks = true}));

    // Into opened images: a blank one with bytes of block 0's free space and
    // one header slot changed, and one that holds the codeplug with a bit of
    // its map flipped.
    const auto sample = Codeplug(1, 2, 3000, {CpBlock(N::CD, 2000), CpBlock(N::RT, 10), CpBlock(N::AB, 20)});
    WriteInPlan changedFreeSpace{sample, true, false,
                                 {{.region = Region::Anywhere, .offset = 0x8000, .change = Change::Raw, .value = 0x12},
                                  {.region = Region::Anywhere, .offset = 0xF000, .change = Change::Zero},
                                  {.region = Region::HeaderSlot, .slot = 2, .offset = 6, .change = Change::Zero}}};
    Save("write_read", "into_opened_changed_free_space", Encode(changedFreeSpace));
    WriteInPlan changedMap{sample, true, true, {{.region = Region::MapData, .offset = 3, .change = Change::FlipBit, .value = 2}}};
    Save("write_read", "into_opened_changed_map", Encode(changedMap));
}

// --- the command-line tool: images and codeplug plans ------------------------------------

void CliSeeds() {
    using N = BlockName;
    for (std::uint8_t selector = 0; selector < 4; ++selector) {
        const auto format = FormatOf(selector);
        const auto fdi = FDIEntity::CreateFDI(2, 65536, 32, format.byteOrder, format.version);
        CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get())->WriteCodeplug(SampleCodeplug(), 3000);
        auto input = fdi->FDIRawStream();
        input.insert(input.begin(), 0x00);  // an image; dump block 0
        if (selector == 3) input[0] = 0x02;  // dump block 1
        Save("cli", std::string("image_") + kFormatNames[selector], input);
        if (selector == 0) {
            input[1 + 0xFFF0 - 1] ^= 0x01;  // the last data byte of block 0: a checksum no longer matches
            Save("cli", "image_v2le_damaged", input);
        }
    }
    const auto planSeed = [](std::uint8_t selector, const CodeplugPlan& plan) {
        auto input = Encode(plan);
        input.insert(input.begin(), selector);
        return input;
    };
    const auto sample = Codeplug(1, 3, 3000, {CpBlock(N::RT, 10), CpBlock(N::AB, 20), CpBlock(N::CD, 2000)});
    Save("cli", "plan_v5le_sample", planSeed(0x01, sample));
    Save("cli", "plan_v5le_sample_version_one", planSeed(0x03, sample));
    Save("cli", "plan_v5le_sample_no_size", planSeed(0x05, sample));
    Save("cli", "plan_rt_fourth", planSeed(0x01, Codeplug(3, 3, 0, {CpBlock(N::AB, 5), CpBlock(N::CD, 6), CpBlock(N::RT, 8)})));
    Save("cli", "plan_raw_id", planSeed(0x03, Codeplug(1, 2, 0, {CpBlock(N::RT, 10), CpBlock(N::Raw, 7, 0x4645)})));
    // What pack refuses: ids that are not letter pairs, no blocks, and a
    // version 2 codeplug too small for its byte order to be detected.
    Save("cli", "plan_id_not_letters", planSeed(0x01, Codeplug(3, 2, 0, {CpBlock(N::RT, 10), CpBlock(N::Raw, 7, 0x3141)})));
    Save("cli", "plan_no_blocks", planSeed(0x01, Codeplug(0, 2, 0, {})));
    Save("cli", "plan_v2be_undetectable", planSeed(0x01, Codeplug(2, 3, 0, {CpBlock(N::RT, 8)})));
}

// --- damaged codeplugs for salvage ---------------------------------------------------------

void SalvageSeeds() {
    using D = DamageTarget;
    SalvagePlan plan;
    plan.blocks = 3;
    plan.codeplugSize = 80;  // RT and CD with the map in flash block 0, the rest in block 1
    plan.rt = {30, 0x5B};
    plan.others = {{7, 0x01}, {1056, 0xA5}, {20, 0x3D}};
    const auto with = [&](std::uint8_t format, DamagePlan damage) {
        auto damaged = plan;
        damaged.format = format;
        damaged.damage = damage;
        return Encode(damaged);
    };
    for (std::uint8_t format = 0; format < 4; ++format) {
        const std::string name = kFormatNames[format];
        Save("salvage", name + "_unit_data", with(format, {D::Unit, 3, 200, true, 0}));
        Save("salvage", name + "_rt_record", with(format, {D::Map, 0, 4 + 2 * 5, false, 0}));
    }
    Save("salvage", "block_header", with(0, {D::BlockHeader, 1, 3, true, 2}));
    Save("salvage", "map_unit_header", with(1, {D::UnitHeader, 0, 4, false, 0}));
    Save("salvage", "duplicate_unit_id", with(2, {D::UnitHeader, 2, 0, false, 1}));
    Save("salvage", "fixed_header_size", with(3, {D::Unit, 2, 2, true, 0}));
    Save("salvage", "listed_size", with(0, {D::Map, 0, 4, true, 3}));
    Save("salvage", "anywhere", with(1, {D::Anywhere, 0, 70000, false, 0x00}));
    auto several = plan;
    several.damage = {D::Unit, 3, 100, true, 1};
    several.more = {{D::Map, 0, 4 + 2 * 4, false, 0x52}, {D::UnitHeader, 1, 0, false, 4}};
    Save("salvage", "several_changes", Encode(several));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    RemoveOldSeeds();
    ElementSeeds();
    OpenReadSeeds();
    WriteReadSeeds();
    CliSeeds();
    SalvageSeeds();
    std::printf("seed corpora written under %s\n", g_root.c_str());
    return 0;
}
