#include "command_options.h"

#include "util/cli_errors.h"
#include "util/file_io.h"

namespace fdipack_cli {

namespace {

const CLI::Validator& FormatValidator() {
    static const CLI::Validator validator(
        [](std::string& value) -> std::string {  // GCOVR_EXCL_LINE: counted on its body
            return ParseFormatName(value) ? "" : "must be one of v2le, v2be, v5le, v5be";
        },
        "v2le|v2be|v5le|v5be");
    return validator;
}

}  // namespace

void AddImageInput(CLI::App& command, ImageInput& input) {
    command.add_option("IMAGE", input.path, "The image file, or - for standard input")->required()->type_name("FILE");
    AddFormatOption(command, input.format);
}

void AddFormatOption(CLI::App& command, std::string& format, const std::string& description) {
    command.add_option("--format", format, description)->check(FormatValidator())->default_str("detected");
}

std::optional<ImageFormat> ParseFormatOption(const std::string& format) {
    if (format.empty()) return std::nullopt;
    return ParseFormatName(format);
}

OpenedImage LoadImage(const ImageInput& input) {
    if (input.path == kStandardStream)
        return OpenImage(ReadStandardInput(), ParseFormatOption(input.format), "standard input");
    return OpenImage(ReadFileBytes(PathFromUtf8(input.path)), ParseFormatOption(input.format), input.path);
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

void PrintJson(const Console& console, const Json& document) {
    console.out << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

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
