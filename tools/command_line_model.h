// The tool's command line described as data, read off the CLI11 app: what the
// completion scripts and the man pages are written from, so that they list
// exactly the commands and options the parser takes.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace fdipack_cli {

// What an option's value is, from its type name and validator: FILE and DIR
// (PATH: either) name paths, a validator that lists its values ("a|b|c" or
// CLI11's "{a,b,c}") gives them as choices.
enum class ValueKind { None, Text, File, Directory, Path, Choice };

struct OptionModel {
    std::vector<std::string> names;  // "-o", "--output"; a positional's own name ("IMAGE")
    bool positional = false;
    bool required = false;
    ValueKind value = ValueKind::None;
    std::string valueName;  // "FILE", "TEXT", "NUMBER", ...
    std::vector<std::string> choices;
    std::string defaultValue;
    std::string description;
};

struct CommandModel {
    std::string name;         // "info"; the tool's own name for the top level
    std::string description;  // one line
    std::string footer;       // the end of --help: examples and exit codes
    std::vector<OptionModel> options;
};

struct ToolModel {
    CommandModel tool;  // the options before a command (--help, --version)
    std::vector<CommandModel> commands;
};

ToolModel DescribeCommandLine(const CLI::App& app);

}  // namespace fdipack_cli
