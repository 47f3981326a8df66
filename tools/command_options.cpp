#include "command_options.h"

#include <algorithm>

#include "analysis/image_format.h"
#include "util/cli_errors.h"
#include "util/file_io.h"

namespace fdipack_cli {

using Kestrom::Analysis::FormatName;
using Kestrom::Analysis::ImageFormat;
using Kestrom::Analysis::ParseFormatName;

namespace {

const CLI::Validator& FormatValidator() {
    static const CLI::Validator validator(
        [](std::string& value) -> std::string {  // GCOVR_EXCL_LINE: counted on its body
            // CLI11 takes an empty string as acceptance and any other text as the error to show.
            return ParseFormatName(value) ? "" : "must be one of v2le, v2be, v5le, v5be";
        },
        "v2le|v2be|v5le|v5be");
    return validator;
}

}  // namespace

CLI::Validator OneOf(const std::vector<std::string>& values) {
    std::string names;
    std::string choice;
    for (std::size_t i = 0; i < values.size(); ++i) {
        names += (i == 0 ? "" : "|") + values[i];
        choice += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + values[i];
    }
    return CLI::Validator(
        [values, choice](std::string& value) -> std::string {  // GCOVR_EXCL_LINE: counted on its body
            if (std::find(values.begin(), values.end(), value) != values.end()) return "";
            return "must be " + choice + ", not " + Quoted(value);
        },
        names);
}

CLI::Validator NotEmptyName(const std::string& what) {
    return CLI::Validator(
        [what](std::string& value) -> std::string {  // GCOVR_EXCL_LINE: counted on its body
            return value.empty() ? "the name is empty; give " + what : "";
        },
        "");
}

void AddImageInput(CLI::App& command, ImageInput& input) {
    command.add_option("IMAGE", input.path, "The image file, or - for standard input")->required()->type_name("FILE");
    AddFormatOption(command, input.format);
}

void AddFormatOption(CLI::App& command, std::string& format, const std::string& description) {
    // default_str sets only what the help shows; without --format the string stays empty, which
    // ParseFormatOption turns into nullopt.
    command.add_option("--format", format, description)->check(FormatValidator())->default_str("detected");
}

std::optional<ImageFormat> ParseFormatOption(const std::string& format) {
    if (format.empty()) return std::nullopt;
    return ParseFormatName(format);
}

std::string ShownName(const std::string& name) {
    std::string quoted = Quoted(name);
    return quoted == "'" + name + "'" ? name : quoted;
}

std::string InputName(const ImageInput& input) {
    return input.path == kStandardStream ? "standard input" : ShownName(input.path);
}

OpenedImage LoadImage(const ImageInput& input) {
    if (input.path == kStandardStream)
        return OpenImage(ReadStandardInput(), ParseFormatOption(input.format), InputName(input));
    return LoadImageFile(PathFromUtf8(input.path), ParseFormatOption(input.format), InputName(input));
}

OpenedImage LoadImageFile(const std::filesystem::path& path, std::optional<ImageFormat> given,
                          const std::string& label) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec) RequireOpenableLength(size, given, label);  // else reading it says why it cannot be read
    return OpenImage(ReadFileBytes(path), given, label);
}

void AddOutputStyle(CLI::App& command, OutputStyle& style) {
    command.add_flag("--json", style.json, "Write a machine-readable JSON document");
    command.add_flag("--bytes", style.exactBytes, "Give sizes as exact numbers of bytes");
}

Json JsonDocument(const std::string& command) {
    Json document;
    document["schema_version"] = kJsonSchemaVersion;
    document["command"] = command;
    return document;
}

namespace {

std::string DumpJson(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace

void PrintJson(const Console& console, const Json& document) { console.out << DumpJson(document) << '\n'; }

JsonListPrinter::JsonListPrinter(const Console& console, Json head, const std::string& key) : m_out(console.out) {
    head[key] = Json::array();
    const std::string text = DumpJson(head);
    const auto open = text.rfind("[]");  // the list is the last member
    m_out << text.substr(0, open + 1);
    m_end = text.substr(open + 1) + "\n";
}

void JsonListPrinter::Add(const Json& element) {
    // Indented as a member of a list of the document's top level.
    const std::string dumped = DumpJson(element);
    std::string text = m_empty ? "\n    " : ",\n    ";
    std::size_t from = 0;
    for (std::size_t at = 0; (at = dumped.find('\n', from)) != std::string::npos; from = at + 1)
        text.append(dumped, from, at + 1 - from).append(4, ' ');
    m_out << text.append(dumped, from);
    m_empty = false;
}

void JsonListPrinter::Finish() { m_out << (m_empty ? "" : "\n  ") << m_end; }

Json FormatJson(ImageFormat format) {
    return {{"name", FormatName(format)},
            {"version", format.version == Kestrom::FDIVersion::V2x ? 2 : 5},
            {"byte_order", format.byteOrder == Kestrom::ByteOrder::LittleEndian ? "little" : "big"}};
}

void DescribeUse(CLI::App& command, const std::vector<std::string>& examples, const std::string& findings,
                 const std::string& badInput) {
    std::string text = "Examples:\n";
    for (const auto& example : examples) text += "  fdipack " + example + "\n";
    text += "\nExit codes:\n  0  done\n";
    if (!findings.empty()) text += "  1  " + findings + "\n";
    text += "  2  the request cannot be carried out as given (a usage error)\n"
            "  3  a file could not be read or written\n"
            "  4  " + badInput + "\n";
    command.footer(text);
}

}  // namespace fdipack_cli
