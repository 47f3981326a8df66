// Sizes as people write and read them: "65536", "0x10000" and "64KiB" in,
// "64 KiB" out (or the exact number of bytes when asked for).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fdipack_cli {

// A decimal or 0x-prefixed hexadecimal number and nothing else: ids, indexes
// and counts. Nothing when the text is not such a number or does not fit in 64 bits.
std::optional<std::uint64_t> ParsePlainNumber(std::string_view text);

// A plain number optionally followed by KiB, MiB
// or GiB (any letter case). Nothing when the text is not such a size or the
// value does not fit in 64 bits.
std::optional<std::uint64_t> ParseSize(std::string_view text);

// "512 B", "1.5 KiB", "64 KiB"; with `exact`, the plain number of bytes.
std::string FormatSize(std::uint64_t bytes, bool exact);

}  // namespace fdipack_cli
