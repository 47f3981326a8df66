// Writes the bundled example: a synthetic codeplug of our own making, unpacked
// into FOLDER/codeplug (one file per block and codeplug.json) and packed from
// there into FOLDER/radio-v2le.img, -v2be, -v5le and -v5be.
//
//   fdipack_examples FOLDER
//
// Everything is derived from fixed rules, so a second run writes the same bytes.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "block_names.h"
#include "codeplug_source.h"
#include "manifest.h"
#include "run.h"
#include "util/file_io.h"
#include "util/sha256.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kBlocks = 4;
constexpr std::uint64_t kBlockSize = 65536;
constexpr std::uint64_t kGranularity = 32;

void Put(Bytes& bytes, const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

void PutLe(Bytes& bytes, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A text field of `width` bytes, padded with zeros.
void PutField(Bytes& bytes, std::string text, std::size_t width) {
    text.resize(width, '\0');
    Put(bytes, text);
}

std::string Numbered(const char* prefix, int n) {
    std::string digits = std::to_string(n);
    return prefix + std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits;
}

Bytes Sized(Bytes bytes, std::size_t size) {
    bytes.resize(size, 0);
    return bytes;
}

// The radio's identity: the block the codeplug map is found by.
Bytes RadioType() {
    Bytes b;
    PutField(b, "EXAMPLE-R1", 12);
    PutLe(b, 0x0102, 2);  // layout revision
    PutLe(b, 12, 2);      // blocks in this codeplug
    return b;
}

// 100 channels of 32 bytes: name, receive and transmit frequency in Hz, flags.
Bytes Channels() {
    Bytes b;
    for (int c = 1; c <= 100; ++c) {
        PutField(b, Numbered("Channel ", c), 16);
        const std::uint32_t rx = 446006250 + static_cast<std::uint32_t>(c - 1) * 12500;
        PutLe(b, rx, 4);
        PutLe(b, rx + (c % 4 == 0 ? 5000000u : 0u), 4);
        PutLe(b, static_cast<std::uint32_t>(c % 3), 2);  // power level
        PutLe(b, static_cast<std::uint32_t>(c % 16), 2);  // colour code
        PutLe(b, static_cast<std::uint32_t>(1 + (c - 1) / 16), 2);  // zone
        PutLe(b, 0xA5A5, 2);
    }
    return b;
}

// 250 contacts of 24 bytes: name and a 24-bit number.
Bytes Contacts() {
    Bytes b;
    for (int c = 1; c <= 250; ++c) {
        PutField(b, Numbered("Contact ", c), 20);
        PutLe(b, 2300000u + static_cast<std::uint32_t>(c) * 7u, 3);
        b.push_back(static_cast<std::uint8_t>(c % 2));  // group or private call
    }
    return b;
}

Bytes Zones() {
    Bytes b;
    for (int z = 1; z <= 15; ++z) {
        PutField(b, Numbered("Zone ", z), 16);
        for (int c = 0; c < 12; ++c) PutLe(b, static_cast<std::uint32_t>((z - 1) * 7 + c + 1), 2);
    }
    return Sized(b, 600);
}

Bytes Messages() {
    Bytes b;
    const char* texts[] = {"On my way", "Call me back", "At the gate", "All clear", "Need assistance",
                           "Returning to base", "Battery low", "Standing by", "Message received", "Radio check"};
    for (int m = 0; m < 30; ++m) PutField(b, std::string(texts[m % 10]) + " #" + std::to_string(m + 1), 50);
    return b;
}

Bytes ScanLists() {
    Bytes b;
    for (int s = 1; s <= 10; ++s) {
        PutField(b, Numbered("Scan ", s), 10);
        for (int c = 0; c < 10; ++c) PutLe(b, static_cast<std::uint32_t>(s * 10 + c), 2);
    }
    return b;
}

// A repeating pattern: filler of a given size that is easy to recognise in a dump.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

Kestrom::CodeplugBlockList ExampleCodeplug() {
    const auto id = [](const char* text) { return *fdipack_cli::ParseBlockId(text); };
    Bytes general;
    PutField(general, "Example radio", 32);
    PutField(general, "fdipack", 16);
    return {
        {id("RT"), RadioType()},
        {id("GP"), Sized(general, 128)},
        {id("TX"), {0x01, 0x02, 0x04, 0x08}},
        {id("BT"), {1, 2, 3, 4, 0, 0, 5, 6, 0, 7, 8, 9}},
        {id("AL"), Pattern(40, 0x11)},
        {id("PR"), Pattern(64, 0x40)},
        {id("DS"), Pattern(256, 0x80)},
        {id("SC"), ScanLists()},
        {id("ZN"), Zones()},
        {id("MS"), Messages()},
        {id("CH"), Channels()},
        {id("CT"), Contacts()},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fdipack_examples FOLDER\n";
        return 2;
    }
    const fs::path out = argv[1];
    const auto codeplug = ExampleCodeplug();
    try {
        fs::create_directories(out);
        fdipack_cli::Manifest manifest;
        manifest.format = Kestrom::Analysis::ParseFormatName("v2le");
        manifest.blockSize = kBlockSize;
        manifest.blocks = kBlocks;
        manifest.granularity = kGranularity;
        manifest.codeplugSize = fdipack_cli::CodeplugBytes(codeplug);
        fdipack_cli::StagedFolder folder(out / "codeplug", true);
        std::vector<std::string> wanted;
        for (const auto& block : codeplug) wanted.push_back(fdipack_cli::BlockFileName(block.first));
        const auto files = fdipack_cli::DistinctFileNames(wanted);
        for (std::size_t i = 0; i < codeplug.size(); ++i) {
            const auto& [blockId, bytes] = codeplug[i];
            fdipack_cli::ManifestBlock entry{blockId, files[i], bytes.size(), fdipack_cli::Sha256Hex(bytes)};
            fdipack_cli::WriteFileAtomically(folder.Path() / entry.file, bytes, false);
            manifest.codeplugBlocks.push_back(entry);
        }
        fdipack_cli::WriteTextAtomically(folder.Path() / fdipack_cli::kManifestName,
                                         fdipack_cli::ManifestToJson(manifest), false);
        // The folder the generator wrote before holds its files only.
        std::vector<std::string> before;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(out / "codeplug", ec))
            before.push_back(fdipack_cli::Utf8Text(entry.path().filename()));
        folder.Publish(before);
    } catch (const std::exception& e) {
        std::cerr << "fdipack_examples: " << e.what() << '\n';
        return 3;
    }

    const fdipack_cli::Console console{std::cout, std::cerr, false};
    for (const std::string format : {"v2le", "v2be", "v5le", "v5be"}) {
        const auto image = (out / ("radio-" + format + ".img")).string();
        const int code = fdipack_cli::RunFdipack(
            {"pack", (out / "codeplug").string(), "-o", image, "--format", format, "--force"}, console);
        if (code != 0) return code;
    }
    return 0;
}
