// Codeplug block ids as text. A block id is two characters, the first stored
// as the low byte; ids of two ASCII letters or digits are shown by their
// characters ("RT"), every other id by its number ("0x2F2E").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Kestrom::Analysis {

// "RT" for 0x5452; "0x2F2E" for an id that is not two ASCII letters or digits.
std::string BlockIdText(std::uint16_t id);

// True when BlockIdText shows `id` by its characters.
bool IsBlockIdOfCharacters(std::uint16_t id);

// The inverse of BlockIdText, also accepting any two characters: "RT", "0x5452".
std::optional<std::uint16_t> ParseBlockId(std::string_view text);

}  // namespace Kestrom::Analysis
