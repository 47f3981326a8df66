// Fuzz harness over the command-line tool: its commands run in-process
// (RunFdipack) on files in a scratch folder. The selector byte's lowest bit
// chooses the input:
//   0: the rest is an image. info, list, map, map --svg, verify and dump run on
//      it, each with and without --json; then unpack, and pack of what was
//      unpacked, outputs named with 255 bytes where paths may be that long;
//   1: the rest is a codeplug plan (codeplug_plan.h) written out as a folder:
//      block files and a manifest of version 1 (selector bit 1) or 2, with or
//      without its codeplug size (bit 2), or of version 3 with up to four
//      elements beside the codeplug drawn from what input is left (bit 3,
//      without bit 1); then pack.
// Every run must end with an exit code from 0 to 4, show no exception text of
// the standard library or of the JSON library in its messages, and under
// --json print a document that parses. A folder that unpack wrote must diff
// equal to its image; an image that pack --strict wrote must pass verify
// --strict, unpack, hold the blocks and elements it was packed from and pack
// again to the same bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "codeplug_plan.h"
#include "harness_format.h"
#include "manifest.h"
#include "scratch_folder.h"
#include "run.h"
#include "support/long_name.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// A folder of this process's own, emptied before every input.
const fs::path& Scratch();

// Set when libFuzzer runs the harness: where it writes the input that failed
// (-artifact_prefix, else the working folder). The reason goes beside it, as
// the output of a forked job is not kept.
bool g_underLibFuzzer = false;
std::string g_artifactPrefix;

[[noreturn]] void Fail(const std::string& what, const Args& args, const std::string& output) {
    std::string report = "cli harness: " + what + "\n";
    if (!args.empty()) {
        report += "  fdipack";
        for (const auto& arg : args) report += " " + arg;
        report += "\n" + output + "\n";
    }
    std::fputs(report.c_str(), stderr);
    if (g_underLibFuzzer) {
        const std::string name = g_artifactPrefix + "failure-" + Scratch().filename().string() + ".txt";
        if (std::FILE* file = std::fopen(name.c_str(), "wb")) {
            std::fputs(report.c_str(), file);
            std::fclose(file);
        }
    }
    // The input reproduces the files; a run that finds many faults must not
    // fill the memory of /dev/shm with them.
    std::error_code ec;
    fs::remove_all(Scratch(), ec);
    std::abort();
}

fdipack_fuzz::ScratchFolder& ScratchRun() {
    // Never destroyed but by the exit handler, which runs after the
    // destructors of statics made later than it was registered.
    static fdipack_fuzz::ScratchFolder* const folder = [] {
        // In memory where the system has it: the tool syncs every output it writes.
        std::error_code ec;
        const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string problem;
        auto made = fdipack_fuzz::ScratchFolder::Make(base, problem);
        if (!made) {
            std::fprintf(stderr, "cli harness: %s\n", problem.c_str());
            std::abort();
        }
        std::atexit([] { delete &ScratchRun(); });
        return made.release();
    }();
    return *folder;
}

const fs::path& Scratch() { return ScratchRun().Path(); }

// A folder another process removed fails the run at once: every command
// would fail from then on, for no fault of the tool's.
[[noreturn]] void FailOnScratch(const std::string& what) {
    const auto problem = ScratchRun().Problem();
    Fail((problem.empty() ? what : problem) + "; the run cannot go on", {}, "");
}

void EmptyScratch() {
    if (!ScratchRun().Problem().empty()) FailOnScratch("");
    std::error_code ec;
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(Scratch(), ec))
        if (entry.path().filename() != fdipack_fuzz::kScratchLock) entries.push_back(entry.path());
    for (const auto& entry : entries) fs::remove_all(entry, ec);
    if (ec) FailOnScratch("cannot empty the scratch folder " + Scratch().string() + ": " + ec.message());
}

std::string P(const std::string& name) { return (Scratch() / name).string(); }

using fdipack_test::LongName;

void WriteFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) FailOnScratch("cannot write " + path.string());
}

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Words that only a leaked exception puts into a message.
constexpr std::array<std::string_view, 12> kExceptionText{
    "json.exception", "basic_string", "vector::", "std::", "filesystem error", "bad_alloc", "_M_", "bad_optional",
    "bad_variant", "map::at", "stoul", "ios_base"};

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

Outcome Run(const Args& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = fdipack_cli::RunFdipack(args, {out, err, false});
    const std::string output = out.str() + err.str();
    if (code < 0 || code > 4) Fail("exit code " + std::to_string(code), args, output);
    // Messages only: stdout shows bytes of the image, which may spell anything.
    for (const auto text : kExceptionText)
        if (err.str().find(text) != std::string::npos) Fail("exception text \"" + std::string(text) + "\"", args, output);
    const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
    if (json && nlohmann::json::parse(out.str(), nullptr, false).is_discarded()) Fail("--json is not JSON", args, output);
    return {code, out.str(), err.str()};
}

int Tool(const Args& args) { return Run(args).code; }

void Expect(const Args& args, const std::string& what) {
    const auto outcome = Run(args);
    if (outcome.code != 0) Fail(what + ": exit code " + std::to_string(outcome.code), args, outcome.out + outcome.err);
}

// The blocks as a set, and the elements by type and id with their form and bytes.
using Element = std::tuple<std::uint32_t, std::uint32_t, Kestrom::ElementForm, Kestrom::ByteVector>;
std::pair<Kestrom::CodeplugBlockList, std::vector<Element>> SortedContent(const std::string& folder) {
    std::ostringstream sink;
    auto read = fdipack_cli::ReadCodeplugFolder(folder, {sink, sink, false});
    std::sort(read.blocks.begin(), read.blocks.end());
    std::vector<Element> elements;
    for (const auto& e : read.elements) elements.emplace_back(e.entry.type, e.entry.id, e.entry.form, e.bytes);
    std::sort(elements.begin(), elements.end());
    return {std::move(read.blocks), std::move(elements)};
}

// An image pack wrote, from `folder`: it must check clean, unpack, hold the
// folder's blocks and pack again to the same bytes.
void CheckPacked(const std::string& image, const std::string& folder, const std::string& name) {
    Expect({"verify", image, "--strict"}, "an image pack wrote fails verify --strict");
    const std::string again = P(name + "-unpacked");
    Expect({"unpack", image, "-o", again}, "an image pack wrote does not unpack");
    // The packer may store blocks in another order than the folder lists them
    // (blocks of one unit first), which diff, pairing blocks of one id by
    // their order, reports as changes: compare the blocks as sets instead.
    if (SortedContent(again) != SortedContent(folder))
        Fail("an image pack wrote does not hold the blocks and elements packed", {"unpack", image, "-o", again}, "");
    // diff compares a folder in the order its pack stores it.
    Expect({"diff", folder, image}, "diff finds a folder and the image packed from it different");
    const std::string repacked = P(name + "-repacked.img");
    const Args pack{"pack", again, "-o", repacked};
    Expect(pack, "the unpack of an image pack wrote does not pack");
    if (ReadFile(repacked) != ReadFile(image)) Fail("packing the unpack again gives other bytes", pack, "");
}

void RunImage(std::uint8_t selector, const std::uint8_t* data, std::size_t size) {
    const std::string image = P("image.img");
    WriteFile(image, data, size);
    const std::string block = std::to_string(selector >> 1);
    const std::vector<Args> commands{
        {"info", image},   {"list", image},  {"map", image},
        {"map", image, "--svg", P(LongName("map", ".svg")), "--force"}, {"verify", image}, {"dump", image, "--block", block}};
    for (auto args : commands) {
        Tool(args);
        args.push_back("--json");
        Tool(args);
    }
    const std::string unpacked = P(LongName("unpacked", ""));
    if (Tool({"unpack", image, "-o", unpacked, "--json"}) != 0) return;
    Expect({"diff", image, unpacked}, "a folder unpack wrote differs from its image");
    const std::string packed = P(LongName("packed", ".img"));
    if (Tool({"pack", unpacked, "-o", packed, "--strict"}) == 0) CheckPacked(packed, unpacked, "packed");
}

// Up to four elements of any type, id and form, each of whole granules (a
// fragmented one of up to four fragments), their bytes a pattern from a seed.
void AddElements(FuzzedDataProvider& input, std::uint64_t granularity, const fs::path& folder,
                 nlohmann::ordered_json& manifest) {
    constexpr const char* kForms[] = {"single-instance", "multi-instance", "fragmented"};
    manifest["elements"] = nlohmann::ordered_json::array();
    const int count = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) {
        const auto type = input.ConsumeIntegralInRange(0, 15);
        const auto id = input.ConsumeIntegral<std::uint16_t>();
        const auto form = input.ConsumeIntegralInRange(0, 2);
        const auto seed = input.ConsumeIntegral<std::uint8_t>();
        nlohmann::ordered_json element{{"type", type}, {"id", id}, {"form", kForms[form]}};
        std::uint64_t size = 0;
        if (form == 2) {
            std::vector<std::uint64_t> fragments;
            for (int f = input.ConsumeIntegralInRange(1, 4); f > 0; --f)
                fragments.push_back(granularity * input.ConsumeIntegralInRange<std::uint64_t>(1, 4));
            for (const auto bytes : fragments) size += bytes;
            element["fragment_sizes"] = {fragments};
        } else {
            size = granularity * input.ConsumeIntegralInRange<std::uint64_t>(1, 8);
        }
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<std::uint8_t>(seed + b * 13);
        const std::string file = "element-" + std::to_string(i) + ".bin";
        WriteFile(folder / file, bytes.data(), bytes.size());
        element["file"] = file;
        manifest["elements"].push_back(element);
    }
}

void RunPlan(std::uint8_t selector, const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    fdipack_fuzz::FdpReader reader(input);
    fdipack_fuzz::CodeplugPlan plan;
    fdipack_fuzz::Describe(reader, plan);

    const bool versionOne = (selector & 2) != 0;
    const bool withSize = (selector & 4) == 0;
    const bool withElements = !versionOne && (selector & 8) != 0;
    constexpr const char* kNames[] = {"v2le", "v5le", "v2be", "v5be"};  // FormatOf's selector order
    const auto format = fdipack_fuzz::FormatOf(plan.format);
    const std::string name = kNames[plan.format & 3];
    nlohmann::ordered_json manifest;
    manifest["schema_version"] = versionOne ? 1 : withElements ? 3 : 2;
    if (versionOne) {
        manifest["format"] = name;
    } else {
        manifest["format"] = {{"name", name},
                              {"version", format.version == Kestrom::FDIVersion::V2x ? 2 : 5},
                              {"byte_order", format.byteOrder == Kestrom::ByteOrder::LittleEndian ? "little" : "big"}};
    }
    manifest["geometry"] = {{"block_size", plan.BlockSize()},
                            {versionOne ? "blocks" : "block_count", plan.blocks},
                            {"granularity", plan.Granularity()}};
    if (withSize) manifest["codeplug_size"] = plan.codeplugSize;
    manifest["blocks"] = nlohmann::ordered_json::array();

    const fs::path folder = Scratch() / "plan";
    fs::create_directory(folder);
    int n = 0;
    for (const auto& [id, bytes] : plan.Blocks()) {
        const std::string file = "block-" + std::to_string(++n) + ".bin";
        WriteFile(folder / file, bytes.data(), bytes.size());
        manifest["blocks"].push_back({{"id", id}, {"file", file}});
    }
    if (withElements) AddElements(input, plan.Granularity(), folder, manifest);
    const std::string text = manifest.dump(2);
    WriteFile(folder / "codeplug.json", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());

    const std::string packed = P("packed.img");
    if (Tool({"pack", folder.string(), "-o", packed, "--json", "--strict"}) == 0) CheckPacked(packed, folder.string(), "packed");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    g_underLibFuzzer = true;
    constexpr std::string_view kOption = "-artifact_prefix=";
    for (int i = 1; i < *argc; ++i)
        if (const std::string_view arg = (*argv)[i]; arg.starts_with(kOption)) g_artifactPrefix = arg.substr(kOption.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    EmptyScratch();
    if ((data[0] & 1) == 0) RunImage(data[0], data + 1, size - 1);
    else RunPlan(data[0], data + 1, size - 1);
    return 0;
}
