// Options that several commands share, and the opening of their image argument.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "analysis/image_format.h"
#include "opened_image.h"
#include "util/console.h"

namespace fdipack_cli {

using Json = nlohmann::ordered_json;

// The version of every --json document; raised when a field changes meaning or goes away.
inline constexpr int kJsonSchemaVersion = 2;

struct ImageInput {
    std::string path;
    std::string format;  // empty: detect
};

// IMAGE as the first positional argument, and --format.
void AddImageInput(CLI::App& command, ImageInput& input);
// An option that takes one of `values`: "must be auto, always or never, not 'x'".
CLI::Validator OneOf(const std::vector<std::string>& values);

// A file or folder name that is not empty: "" names nothing, and would
// otherwise be taken as no option at all or fail on an empty path.
// `what` completes "the name is empty; give ...".
CLI::Validator NotEmptyName(const std::string& what);

// --format alone, for commands whose input is not always an image.
void AddFormatOption(CLI::App& command, std::string& format,
                     const std::string& description = "The image format, instead of detecting it");

// A name the user gave as text shows it: as given, or quoted and escaped as
// messages quote paths when it holds a byte that would not show as itself (a
// newline would split the line).
std::string ShownName(const std::string& name);
// The image input as text shows it: "standard input" for "-", else ShownName.
std::string InputName(const ImageInput& input);

// Reads and opens the image; IoError or ImageError when that fails.
OpenedImage LoadImage(const ImageInput& input);
// Reads and opens the image file `path`, named `label` in messages; a file
// whose size no image has is refused before it is read.
OpenedImage LoadImageFile(const std::filesystem::path& path, std::optional<Kestrom::Analysis::ImageFormat> given,
                          const std::string& label);
std::optional<Kestrom::Analysis::ImageFormat> ParseFormatOption(const std::string& format);

struct OutputStyle {
    bool json = false;
    bool exactBytes = false;
};

// --json and --bytes.
void AddOutputStyle(CLI::App& command, OutputStyle& style);

// A --json document: {"schema_version": 2, "command": <command>}.
Json JsonDocument(const std::string& command);
// The whole document at once. Text that is not valid UTF-8 (a path, a name
// from an image) is written with U+FFFD in place of each bad byte sequence.
void PrintJson(const Console& console, const Json& document);

// A document printed as PrintJson prints it, whose last member `key` is a
// list written one element at a time, so that a long list is never held
// whole; what comes before it is decided first, and so must every element be
// that the caller adds (nothing between the first element and Finish may fail).
class JsonListPrinter {
public:
    JsonListPrinter(const Console& console, Json head, const std::string& key);
    void Add(const Json& element);
    void Finish();

private:
    std::ostream& m_out;
    std::string m_end;  // the text after the list's opening bracket
    bool m_empty = true;
};

// {"name": "v2le", "version": 2, "byte_order": "little"}: a format in every document.
Json FormatJson(Kestrom::Analysis::ImageFormat format);

// The end of a command's --help: its examples (command lines without the
// leading "fdipack ") and its exit codes, where `findings` says what exit code
// 1 means for it (empty: the command does not use it) and `badInput` what 4 means.
void DescribeUse(CLI::App& command, const std::vector<std::string>& examples, const std::string& findings = "",
                 const std::string& badInput = "the input is not a valid image, or the library refused the work");

}  // namespace fdipack_cli
