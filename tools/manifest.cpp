/*
 * Converts a codeplug manifest between JSON text and the Manifest struct, and reads a whole
 * unpacked folder back through it. ManifestToJson writes the document; ParseManifest checks and
 * reads it with the small helpers above it, which throw a UsageError that names the label and the
 * entry at fault. ReadCodeplugFolder parses the manifest first and then loads the files it names,
 * blocks before elements, against one shared byte total. Edited files cause only a notice, except
 * that a fragmented element must still match the sum of its fragment sizes.
 */
#include "manifest.h"

#include <cmath>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "analysis/image_format.h"
#include "analysis/findings.h"
#include "block_names.h"
#include "command_options.h"
#include "util/cli_errors.h"
#include "util/file_io.h"
#include "util/json_text.h"
#include "util/number_option.h"
#include "util/sha256.h"

namespace fdipack_cli {

using Kestrom::Analysis::FormatName;
using Kestrom::Analysis::ImageFormat;
using Kestrom::Analysis::ParseFormatName;
using Kestrom::Analysis::ParseSeverityName;

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// What a value of the wrong kind is, for the message that refuses it: a
// number as written, anything else by its type.
std::string Described(const Json& value) {
    // Callers deal with null before they come here; it would otherwise fall through to "an
    // object".
    if (value.is_number()) return value.dump();
    if (value.is_boolean()) return "a boolean";
    if (value.is_string()) return "text";
    return value.is_array() ? "a list" : "an object";
}

// A missing key and an explicit null both mean "not given"; any other value that is not a whole
// number in range is an error, so a typing mistake is not taken for an absent field. The contains
// test has to come first, because operator[] on a const object requires the key to exist.
std::optional<std::uint64_t> OptionalNumber(const Json& object, const char* key, const std::string& label) {
    if (!object.contains(key) || object[key].is_null()) return std::nullopt;
    const Json& value = object[key];
    // The JSON parser stores a whole number without a minus sign as unsigned. A value such as -1
    // is a signed integer, matches neither this branch nor the float one, and ends in the error
    // below.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // 65536.0 is the number 65536, as JSON has it; 2^64 is the first value past the range.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The range test guards the cast, which is undefined for a double that does not fit. 1e3
        // is a float to the parser and gives 1000, while 1.5 fails because its floor is 1.
        if (number >= 0 && number < 18446744073709551616.0 && std::floor(number) == number)
            return static_cast<std::uint64_t>(number);
    }
    throw UsageError(label + ": \"" + key + "\" must be a whole number that is not negative, not " + Described(value));
}

// Checks the type only. The text is kept as written, and ReadCodeplugFolder later compares it
// character for character with the digest of the file.
std::optional<std::string> OptionalSha256(const Json& entry, const std::string& where) {
    if (!entry.contains("sha256") || entry["sha256"].is_null()) return std::nullopt;
    if (!entry["sha256"].is_string())
        throw UsageError(where + ": \"sha256\" must be text (64 hexadecimal digits), not " + Described(entry["sha256"]));
    return entry["sha256"].get<std::string>();
}

// A number has to be an unsigned integer of at most 16 bits: 21586 (0x5452) is taken, 65536 is
// refused, and so is 21586.0, although OptionalNumber would accept a whole float. Text goes to
// ParseBlockId, and a failure there ends in the same message.
std::uint16_t BlockIdFrom(const Json& value, const std::string& where) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xFFFF)
        return static_cast<std::uint16_t>(value.get<std::uint64_t>());
    if (value.is_string())
        if (const auto id = ParseBlockId(value.get<std::string>())) return *id;
    throw UsageError(where + ": \"id\" must be two characters (\"RT\"), a hexadecimal id (\"0x5452\") or a number");
}

// "v2le", or the object every --json document gives: {"name": "v2le", ...}
// whose other members, where present, must agree with the name.
ImageFormat FormatFrom(const Json& value, const std::string& label) {
    const std::string rule = label + ": \"format\" must be one of v2le, v2be, v5le, v5be";
    // An object without a "name" is passed on as itself, fails the string test on the next line
    // and so gets the same refusal as an unknown name.
    const Json& name = value.is_object() && value.contains("name") ? value["name"] : value;
    const auto format = name.is_string() ? ParseFormatName(name.get<std::string>()) : std::nullopt;
    if (!format) throw UsageError(rule + ", or an object with such a \"name\"");
    // What FormatJson would write for this name serves as the reference, so the reader and the
    // writer cannot disagree on these two members. A member that is left out is not checked, and
    // plain text has none to check.
    const Json expected = FormatJson(*format);
    if (value.is_object())
        for (const char* key : {"version", "byte_order"})
            if (value.contains(key) && value[key] != expected[key])
                throw UsageError(label + ": the format's \"" + key + "\" does not agree with its name " +
                                 FormatName(*format));
    return *format;
}

// "damage": a list of objects, each with the severity, offset, check and
// message of a finding; other keys of a record are left for later additions.
std::vector<Finding> DamageFrom(const Json& list, const std::string& label) {
    if (!list.is_array()) throw UsageError(label + ": \"damage\" must be a list");
    std::vector<Finding> damage;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& record = list[i];
        // Positions in messages count from 1, so the first record in the list is "damage record
        // 1".
        const std::string where = label + ": damage record " + std::to_string(i + 1);
        const auto text = [&](const char* key) {
            if (!record.contains(key) || !record[key].is_string())
                throw UsageError(where + " needs a \"" + key + "\" that is text");
            return record[key].get<std::string>();
        };
        // Has to come before the first call of text, so that an entry such as 5 is reported as not
        // being an object instead of as lacking a "severity".
        if (!record.is_object()) throw UsageError(where + " must be an object");
        const auto severity = ParseSeverityName(text("severity"));
        if (!severity) throw UsageError(where + ": \"severity\" must be error, warning or notice");
        // Takes signed integers too, so a negative offset passes; a float such as 16.0 does not.
        if (!record.contains("offset") || !record["offset"].is_number_integer())
            throw UsageError(where + " needs an \"offset\" that is a whole number");
        damage.push_back({*severity, record["offset"].get<std::int64_t>(), text("check"), text("message")});
    }
    return damage;
}

// For required fields: unlike OptionalNumber it refuses null and floats, but it also takes a
// number written as text. The limit is inclusive, so with a max of 15 both 15 and 0 pass and 16 is
// refused.
std::uint64_t NumberUpTo(const Json& value, std::uint64_t max, const std::string& where, const char* key) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= max) return value.get<std::uint64_t>();
    if (value.is_string())
        if (const auto n = ParseNumber(value.get<std::string>(), max)) return *n;
    throw UsageError(where + ": \"" + key + "\" must be a number from 0 to " + std::to_string(max) +
                     ", or such a number as text (\"0x0100\")");
}

// "fragment_sizes": the sizes of the fragments each sequence table names, in
// order; pack cuts the element's file into fragments of these sizes.
std::vector<std::vector<std::uint64_t>> FragmentSizesFrom(const Json& entry, const std::string& where) {
    // One message covers each way the list can be wrong: a missing or empty list, an empty table,
    // a zero size, or a single size above the image limit. For example [[4096, 100], [512]]
    // describes two sequence tables, the first with two fragments. Whether the sizes fit the file
    // is checked later, in RequireFragmentsFit.
    const std::string rule = where + ": a fragmented element needs \"fragment_sizes\", a list of lists of sizes above 0";
    if (!entry.contains("fragment_sizes") || !entry["fragment_sizes"].is_array() || entry["fragment_sizes"].empty())
        throw UsageError(rule);
    std::vector<std::vector<std::uint64_t>> tables;
    for (const auto& table : entry["fragment_sizes"]) {
        if (!table.is_array() || table.empty()) throw UsageError(rule);
        auto& sizes = tables.emplace_back();
        for (const auto& size : table) {
            if (!size.is_number_unsigned() || size.get<std::uint64_t>() == 0 ||
                size.get<std::uint64_t>() > kImageLimit.bytes)
                throw UsageError(rule);
            sizes.push_back(size.get<std::uint64_t>());
        }
    }
    return tables;
}

// The counterpart of ElementsFrom: a key added here has to be read there as well. Keys come out in
// the order they are added, since the JSON type is the ordered one, and the layout keys are
// written only for the form they belong to.
Json ElementToJson(const ManifestElement& element) {
    const auto& e = element.entry;
    Json entry{{"type", e.type}, {"id", e.id}, {"form", FormName(e.form)}};
    if (e.form == ElementForm::MultiInstance) {
        entry["instance_count"] = e.instanceCount;
        entry["instance_size"] = e.instanceSizeBytes;
        entry["current_instance"] = e.currentInstance;
        entry["record_size"] = e.recordSizeBytes;
    }
    if (e.form == ElementForm::Fragmented) entry["fragment_sizes"] = e.fragmentSizeBytes;
    entry["file"] = element.file;
    if (element.size) entry["size"] = *element.size;
    if (element.sha256) entry["sha256"] = *element.sha256;
    return entry;
}

std::vector<ManifestElement> ElementsFrom(const Json& list, const std::string& label) {
    if (!list.is_array()) throw UsageError(label + ": \"elements\" must be a list");
    std::vector<ManifestElement> elements;
    // Maps type and id to the position, counted from 1, at which the pair was first listed.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& entry = list[i];
        const std::string where = label + ": element " + std::to_string(i + 1);
        if (!entry.is_object() || !entry.contains("type") || !entry.contains("id") || !entry.contains("form") ||
            !entry.contains("file") || !entry["file"].is_string())
            throw UsageError(where + " needs a \"type\", an \"id\", a \"form\" and a \"file\"");
        ManifestElement element;
        auto& e = element.entry;
        // NumberUpTo has already bounded both values, so the narrowing casts here lose nothing.
        e.type = static_cast<std::uint32_t>(NumberUpTo(entry["type"], 15, where, "type"));
        e.id = static_cast<std::uint32_t>(NumberUpTo(entry["id"], 0xFFFF, where, "id"));
        const auto form = entry["form"].is_string() ? ParseFormName(entry["form"].get<std::string>()) : std::nullopt;
        if (!form) throw UsageError(where + ": \"form\" must be single-instance, multi-instance or fragmented");
        e.form = *form;
        if (e.form == ElementForm::MultiInstance) {
            // Layout numbers left out of a hand-written entry become 0 here and are not refused.
            e.instanceCount = OptionalNumber(entry, "instance_count", where).value_or(0);
            e.instanceSizeBytes = OptionalNumber(entry, "instance_size", where).value_or(0);
            e.currentInstance = OptionalNumber(entry, "current_instance", where).value_or(0);
            e.recordSizeBytes = OptionalNumber(entry, "record_size", where).value_or(0);
        }
        if (e.form == ElementForm::Fragmented) e.fragmentSizeBytes = FragmentSizesFrom(entry, where);
        element.file = entry["file"].get<std::string>();
        element.size = OptionalNumber(entry, "size", where);
        element.sha256 = OptionalSha256(entry, where);
        // emplace leaves an existing pair alone and returns its entry. If elements 1 and 4 share
        // type and id, the message for element 4 therefore points back to element 1. The form
        // plays no part in the comparison.
        const auto [first, fresh] = seen.emplace(std::pair{e.type, e.id}, i + 1);
        if (!fresh)
            throw UsageError(where + " (" + OtherElementName(e) + ") is listed before, as element " +
                             std::to_string(first->second));
        elements.push_back(std::move(element));
    }
    return elements;
}

// A fragmented element is cut back into its fragments by their sizes, so its
// file must still hold exactly as many bytes.
void RequireFragmentsFit(const ManifestElement& element, std::uint64_t fileBytes, const fs::path& file) {
    if (element.entry.form != ElementForm::Fragmented) return;
    // With sizes [[4096, 100], [512]] the file must hold 4708 bytes. An edit that keeps this
    // length passes and causes no more than the notice; one byte more or less is refused, since
    // there would be no telling which fragment had changed.
    std::uint64_t total = 0;
    for (const auto& table : element.entry.fragmentSizeBytes)
        for (const auto size : table) total += size;
    if (total != fileBytes)
        throw UsageError(Utf8Text(file) + " (" + OtherElementName(element.entry) + ", fragmented) holds " +
                         std::to_string(fileBytes) + " bytes, but the manifest's fragment sizes add up to " +
                         std::to_string(total) + "; the file of a fragmented element keeps the sizes of its fragments");
}

}  // namespace

std::string ManifestToJson(const Manifest& manifest) {
    Json doc;
    // The higher version is used only when there are elements to list, so a folder without them
    // stays readable for a tool that knows version 2 only.
    doc["schema_version"] = manifest.elements.empty() ? kManifestSchemaVersion : kManifestElementsSchemaVersion;
    if (manifest.format) doc["format"] = FormatJson(*manifest.format);
    Json geometry = Json::object();
    if (manifest.blockSize) geometry["block_size"] = *manifest.blockSize;
    if (manifest.blocks) geometry["block_count"] = *manifest.blocks;
    if (manifest.granularity) geometry["granularity"] = *manifest.granularity;
    // Written even when empty, while an unknown number inside it is left out instead of being
    // written as null.
    doc["geometry"] = geometry;
    if (manifest.codeplugSize) doc["codeplug_size"] = *manifest.codeplugSize;
    // Present even without blocks, because ParseManifest refuses a document that has no "blocks"
    // list.
    doc["blocks"] = Json::array();
    for (const auto& block : manifest.codeplugBlocks) {
        Json entry{{"id", BlockIdText(block.id)}, {"file", block.file}};
        if (block.size) entry["size"] = *block.size;
        if (block.sha256) entry["sha256"] = *block.sha256;
        doc["blocks"].push_back(entry);
    }
    if (!manifest.elements.empty()) {
        doc["elements"] = Json::array();
        for (const auto& element : manifest.elements) doc["elements"].push_back(ElementToJson(element));
    }
    // Three sources share one list: plain findings, then salvage records, then lost elements.
    // DamageFrom reads them all back as plain findings, so after parsing only manifest.damage is
    // filled, and the extra keys of the other two kinds are not kept.
    if (!manifest.damage.empty() || !manifest.salvage.empty() || !manifest.lostElements.empty()) {
        doc["damage"] = Json::array();
        for (const auto& finding : manifest.damage) doc["damage"].push_back(FindingToJson(finding));
        for (const auto& record : manifest.salvage) doc["damage"].push_back(record);
        for (const auto& record : manifest.lostElements) doc["damage"].push_back(record);
    }
    return doc.dump(2) + "\n";
}

Manifest ParseManifest(const std::string& text, const std::string& label) {
    const Json doc = ParseJsonText(text, label);
    if (!doc.is_object()) throw UsageError(label + ": not a JSON object");
    // A missing version becomes null, which equals none of the accepted numbers and is refused
    // with the same message.
    const auto version = doc.contains("schema_version") ? doc["schema_version"] : Json();
    if (version != 1 && version != kManifestSchemaVersion && version != kManifestElementsSchemaVersion)
        throw UsageError(label + ": \"schema_version\" must be 1, " + std::to_string(kManifestSchemaVersion) + " or " +
                         std::to_string(kManifestElementsSchemaVersion));
    Manifest manifest;
    if (doc.contains("format") && !doc["format"].is_null()) manifest.format = FormatFrom(doc["format"], label);
    if (doc.contains("geometry")) {
        const auto& geometry = doc["geometry"];
        if (!geometry.is_object()) throw UsageError(label + ": \"geometry\" must be an object");
        manifest.blockSize = OptionalNumber(geometry, "block_size", label);
        // Version 1 called the count "blocks", like the list of blocks.
        manifest.blocks = OptionalNumber(geometry, version == 1 ? "blocks" : "block_count", label);
        manifest.granularity = OptionalNumber(geometry, "granularity", label);
    }
    manifest.codeplugSize = OptionalNumber(doc, "codeplug_size", label);
    // The list is required but may be empty. Its order becomes the order of codeplugBlocks, and
    // later that of the blocks in CodeplugFolder.
    if (!doc.contains("blocks") || !doc["blocks"].is_array()) throw UsageError(label + ": \"blocks\" must be a list");
    for (std::size_t i = 0; i < doc["blocks"].size(); ++i) {
        const auto& entry = doc["blocks"][i];
        const std::string where = label + ": block " + std::to_string(i + 1);
        if (!entry.is_object() || !entry.contains("id") || !entry.contains("file") || !entry["file"].is_string())
            throw UsageError(where + " needs an \"id\" and a \"file\"");
        ManifestBlock block;
        block.id = BlockIdFrom(entry["id"], where);
        block.file = entry["file"].get<std::string>();
        block.size = OptionalNumber(entry, "size", where);
        block.sha256 = OptionalSha256(entry, where);
        manifest.codeplugBlocks.push_back(std::move(block));
    }
    // Null counts as absent, so it is accepted with any of the versions; even an empty list needs
    // the elements version.
    if (doc.contains("elements") && !doc["elements"].is_null()) {
        // An earlier version would drop them; the version says they are meant.
        if (version != kManifestElementsSchemaVersion)
            throw UsageError(label + ": \"elements\" needs \"schema_version\" " +
                             std::to_string(kManifestElementsSchemaVersion) + ", not " + version.dump());
        manifest.elements = ElementsFrom(doc["elements"], label);
    }
    if (doc.contains("damage") && !doc["damage"].is_null()) manifest.damage = DamageFrom(doc["damage"], label);
    return manifest;
}

CodeplugFolder ReadCodeplugFolder(const fs::path& folder, const Console& console) {
    const fs::path manifestPath = folder / kManifestName;
    const auto text = ReadFileBytes(manifestPath, kManifestLimit);
    CodeplugFolder result;
    std::uint64_t total = 0;
    // Parsed in full before any other file is opened, so a malformed manifest fails without
    // reading the files it names.
    result.manifest = ParseManifest(std::string(text.begin(), text.end()), Utf8Text(manifestPath));
    // A file is read only while the files before it leave room within an image.
    const auto read = [&](const std::string& name, std::optional<std::uint64_t> size,
                          const std::optional<std::string>& sha256, const InputLimit& limit) {
        // The name comes from the manifest text, so the path is obtained from FileInsideFolder and
        // not by joining the two directly.
        const fs::path file = FileInsideFolder(folder, name);
        auto bytes = ReadFileBytes(file, limit);
        total += bytes.size();
        // The total runs across blocks and elements alike, since the lambda captures it by
        // reference. Exactly the limit is still accepted; the first file to pass it ends the read.
        if (total > kImageLimit.bytes)
            throw IoError(Utf8Text(manifestPath) + ": the files it names add up to more than " + kImageLimit.what +
                          " (" + std::to_string(kImageLimit.bytes) + " bytes)");
        // A changed size already settles that the file was edited, so the digest is computed only
        // when the size matches or is not recorded. An entry with neither size nor digest causes
        // no notice.
        const bool resized = size && *size != bytes.size();
        if (resized || (sha256 && *sha256 != Sha256Hex(bytes)))
            console.Notice(Utf8Text(file) + " was edited (its " + (resized ? "size" : "SHA-256") +
                           " differs from the manifest)");
        return std::pair{file, std::move(bytes)};
    };
    for (const auto& block : result.manifest.codeplugBlocks) {
        auto bytes = read(block.file, block.size, block.sha256, kBlockFileLimit).second;
        // Blocks and files grow together, so the same index in both refers to one block. The files
        // list holds the name from the manifest, not the full path, and elements add nothing to
        // it.
        result.blocks.emplace_back(block.id, std::move(bytes));
        result.files.push_back(block.file);
    }
    for (const auto& element : result.manifest.elements) {
        auto [file, bytes] = read(element.file, element.size, element.sha256, kImageLimit);
        // Needs the byte count, so it has to run before the bytes are moved into the result.
        RequireFragmentsFit(element, bytes.size(), file);
        result.elements.push_back({element.entry, std::move(bytes)});
    }
    return result;
}

}  // namespace fdipack_cli
