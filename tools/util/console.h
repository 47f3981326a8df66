// Where a command writes: data to `out`, diagnostics to `err`.
#pragma once

#include <ostream>
#include <string>

namespace fdipack_cli {

struct Console {
    std::ostream& out;
    std::ostream& err;
    bool outIsTerminal = false;  // whether colour may be used on `out`

    // "fdipack: notice: ..." on the diagnostics stream.
    void Notice(const std::string& message) const { err << "fdipack: notice: " << message << '\n'; }
    void Warning(const std::string& message) const { err << "fdipack: warning: " << message << '\n'; }
};

}  // namespace fdipack_cli
