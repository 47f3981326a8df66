// codeplug.json: the manifest of an unpacked codeplug folder. It names the
// image's format and geometry, the codeplug size that reproduces the image's
// placement of units, the blocks in order with their files, and the image's
// other elements with theirs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fdipack/fdi.h>

#include "analysis/image_format.h"
#include "findings.h"
#include "other_elements.h"
#include "util/console.h"

namespace fdipack_cli {

inline constexpr const char* kManifestName = "codeplug.json";
// Written as version 3 when it lists other elements, so that a tool that
// would drop them refuses it, else as version 2; version 1 (a format name,
// "blocks" for the count) is still read.
inline constexpr int kManifestSchemaVersion = 2;
inline constexpr int kManifestElementsSchemaVersion = 3;

struct ManifestBlock {
    std::uint16_t id = 0;
    std::string file;
    std::optional<std::uint64_t> size;  // as unpacked; absent in a hand-written manifest
    std::optional<std::string> sha256;
};

// An element beside the codeplug: its type, id, form and layout, and its file.
struct ManifestElement {
    ElementEntry entry;
    std::string file;
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256;
};

struct Manifest {
    std::optional<Kestrom::Analysis::ImageFormat> format;
    std::optional<std::uint64_t> blockSize;
    std::optional<std::uint64_t> blocks;
    std::optional<std::uint64_t> granularity;
    std::optional<std::uint64_t> codeplugSize;
    std::vector<ManifestBlock> codeplugBlocks;
    std::vector<ManifestElement> elements;  // in order of type and id
    // What the damage checks found in the image when it was unpacked anyway;
    // pack refuses a folder that records damage unless told to accept it.
    std::vector<Finding> damage;
    // Further damage records of a salvage unpack, one per block not recovered
    // intact: a finding with the block, its file and "salvage": {"status": ...,
    // "lost": [[start, end, reason], ...]}.
    std::vector<nlohmann::ordered_json> salvage;
    // Further damage records, one per other element that could not be read
    // (LostElementRecord).
    std::vector<nlohmann::ordered_json> lostElements;
};

std::string ManifestToJson(const Manifest& manifest);
// UsageError naming `label` when the text is not a manifest this tool can use.
Manifest ParseManifest(const std::string& text, const std::string& label);

// An unpacked folder read back: its manifest, its blocks in manifest order,
// and its other elements.
struct CodeplugFolder {
    Manifest manifest;
    Kestrom::CodeplugBlockList blocks;
    std::vector<std::string> files;  // the file of each block
    std::vector<OtherElement> elements;
};

// Reads `folder`/codeplug.json and every file it names. A file whose size or
// SHA-256 differs from the manifest is a notice on `console` (an edit), not an error.
CodeplugFolder ReadCodeplugFolder(const std::filesystem::path& folder, const Console& console);

}  // namespace fdipack_cli
