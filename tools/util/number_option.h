// Numbers given on the command line: decimal or 0x-prefixed hexadecimal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace fdipack_cli {

// An option holding a number up to `max`, kept as text until parsed with ParseNumber.
CLI::Validator NumberUpTo(std::uint64_t max);
CLI::Validator NumberFromTo(std::uint64_t min, std::uint64_t max);
std::optional<std::uint64_t> ParseNumber(const std::string& text, std::uint64_t max);

}  // namespace fdipack_cli
