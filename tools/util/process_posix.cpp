#include <unistd.h>

#include "util/platform_process.h"

namespace fdipack_cli::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return {argv + (argc > 0 ? 1 : 0), argv + argc};
}

// A terminal takes the bytes as they are; whether it shows colour is its own
// business once it is a terminal.
TerminalOutput::TerminalOutput() : m_colour(::isatty(STDOUT_FILENO) == 1) {}
TerminalOutput::~TerminalOutput() = default;

}  // namespace fdipack_cli::platform
