/*
 * Turns text into numbers and byte counts into text. ParseSize strips a suffix and leaves the rest
 * to ParsePlainNumber, so both take the same decimal and hexadecimal forms, and text that does not
 * parse or fit gives nothing.
 */
#include "util/sizes.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace fdipack_cli {

namespace {

struct Suffix {
    std::string_view name;
    std::uint64_t factor;
};
constexpr std::array<Suffix, 3> kSuffixes{{{"kib", 1ull << 10}, {"mib", 1ull << 20}, {"gib", 1ull << 30}}};

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

std::optional<std::uint64_t> ParsePlainNumber(std::string_view text) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops at the first character it cannot use, so "12a" parses as 12 and is refused
    // here because the end was not reached.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> ParseSize(std::string_view text) {
    std::uint64_t factor = 1;
    const std::string lower = Lower(text);
    std::string_view number = lower;
    for (const auto& suffix : kSuffixes) {
        // The strict comparison leaves a bare "kib" whole, which then fails as a number.
        if (number.size() > suffix.name.size() && number.ends_with(suffix.name)) {
            number.remove_suffix(suffix.name.size());
            factor = suffix.factor;
            break;
        }
    }
    const auto value = ParsePlainNumber(number);
    if (!value) return std::nullopt;
    // Dividing tests for overflow before the product is formed: with GiB the largest value
    // accepted is 2^34 - 1.
    if (*value > UINT64_MAX / factor) return std::nullopt;
    return *value * factor;
}

std::string FormatSize(std::uint64_t bytes, bool exact) {
    if (exact || bytes < 1024) return std::to_string(bytes) + (exact ? "" : " B");
    constexpr std::array<std::string_view, 3> kUnits{"KiB", "MiB", "GiB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    value /= 1024.0;
    // Stops at the last unit, so 2^41 bytes come out as "2048 GiB".
    while (value >= 1024.0 && unit + 1 < kUnits.size()) {
        value /= 1024.0;
        ++unit;
    }
    std::array<char, 32> buffer{};
    // Tests the byte count, not the rounded value: 1048576 gives "1 MiB", but 1048577 gives "1.0
    // MiB".
    const bool whole = bytes % (1ull << (10 * (unit + 1))) == 0;
    std::snprintf(buffer.data(), buffer.size(), whole ? "%.0f %s" : "%.1f %s", value,
                  std::string(kUnits[unit]).c_str());
    return buffer.data();
}

}  // namespace fdipack_cli
