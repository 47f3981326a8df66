// The tool's man pages, written from the description of its command line and
// its --help text, so that they cannot drift from what the tool parses:
// fdipack(1) and one page per command, fdipack-info(1) and so on.
#pragma once

#include <string>
#include <vector>

#include "command_line_model.h"

namespace fdipack_cli {

struct ManPage {
    std::string fileName;  // "fdipack-info.1"
    std::string text;      // roff, for man(7)
};

// `version` is the tool's, "1.1.0".
std::vector<ManPage> ManPages(const ToolModel& model, const std::string& version);

}  // namespace fdipack_cli
