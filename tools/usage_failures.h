// The tool's own wording for a command line that CLI11 refuses: an unknown
// option with the nearest one, an argument too many, an option given twice or
// without its value, options that exclude each other.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace fdipack_cli {

// The message for `error`, thrown while `app` parsed a line whose command is
// `command` (nullptr: none was chosen). Arguments left over explain the
// failure first, whatever CLI11 complained of: "info --jsonn" is an unknown
// option, not a missing IMAGE.
std::string UsageFailureText(const CLI::ParseError& error, const CLI::App& app, const CLI::App* command);

}  // namespace fdipack_cli
