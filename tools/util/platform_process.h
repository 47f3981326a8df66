// What the program takes from the system at start: its arguments as UTF-8,
// and a terminal on standard output set up for the text the tool writes.
#pragma once

#include <string>
#include <vector>

namespace fdipack_cli::platform {

// The arguments after the program's name, as UTF-8 (on Windows taken from the
// wide command line, as `argv` holds them in the ANSI code page).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// While alive, a console on standard output shows UTF-8 and takes colour
// escapes where it can (Windows); the console's settings come back after.
// One per process: standard output is the process's own.
class TerminalOutput {
public:
    TerminalOutput();
    ~TerminalOutput();
    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;

    // Whether standard output is a terminal that shows colour escapes.
    bool ShowsColour() const noexcept { return m_colour; }

private:
    bool m_colour = false;
};

}  // namespace fdipack_cli::platform
