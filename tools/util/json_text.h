// JSON read from files the user hands us: nesting is bounded before anything
// is built, so that no input can exhaust the stack, and a syntax error is
// reported with its line and column.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace fdipack_cli {

// Deeper than any document the tool writes or reads (a manifest is 3 deep).
inline constexpr int kMaxJsonDepth = 64;

// The document in `text`; UsageError naming `label` when it is not JSON or is
// nested deeper than kMaxJsonDepth.
nlohmann::ordered_json ParseJsonText(const std::string& text, const std::string& label);

}  // namespace fdipack_cli
