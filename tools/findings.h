// Findings as the --json documents show them.
#pragma once

#include <nlohmann/json.hpp>

#include "analysis.h"

namespace fdipack_cli {

// {"severity": "error", "offset": 65174, "check": "checksum", "message": "..."}
inline nlohmann::ordered_json FindingToJson(const Finding& f) {
    return {{"severity", SeverityName(f.severity)}, {"offset", f.offset}, {"check", f.check}, {"message", f.message}};
}

}  // namespace fdipack_cli
