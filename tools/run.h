// The whole tool as a function: parses the arguments (without the program
// name), runs the chosen command and returns the exit code. Failures are
// reported on `console.err` as one line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "util/console.h"

namespace fdipack_cli {

int RunFdipack(const std::vector<std::string>& args, const Console& console);

// The tool's command line as CLI11 parses it, and what runs for each command:
// the one definition that parsing, --help, the completion scripts and the man
// pages are all made from.
struct DefinedCommands {
    std::unique_ptr<CLI::App> app;
    CommandRegistry registry;
};
DefinedCommands DefineCommands();

}  // namespace fdipack_cli
