// The whole tool as a function: parses the arguments (without the program
// name), runs the chosen command and returns the exit code. Failures are
// reported on `console.err` as one line.
#pragma once

#include <string>
#include <vector>

#include "util/console.h"

namespace fdipack_cli {

int RunFdipack(const std::vector<std::string>& args, const Console& console);

}  // namespace fdipack_cli
