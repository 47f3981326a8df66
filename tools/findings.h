// Findings as the --json documents show them.
#pragma once

#include <fdipack/analysis.h>
#include <nlohmann/json.hpp>

namespace fdipack_cli {

// The tool prints the library's findings as they are.
using Kestrom::Finding;

// {"severity": "error", "offset": 65174, "check": "checksum", "message": "..."}
inline nlohmann::ordered_json FindingToJson(const Finding& f) {
    return {{"severity", Kestrom::SeverityName(f.severity)}, {"offset", f.offset}, {"check", f.check}, {"message", f.message}};
}

}  // namespace fdipack_cli
