#include "util/number_option.h"

#include "util/sizes.h"

namespace fdipack_cli {

std::optional<std::uint64_t> ParseNumber(const std::string& text, std::uint64_t max) {
    // Plain numbers only: a size suffix makes no sense for an id or an index.
    const auto value = ParsePlainNumber(text);
    if (!value || *value > max) return std::nullopt;
    return value;
}

CLI::Validator NumberUpTo(std::uint64_t max) {
    return CLI::Validator(
        [max](std::string& value) -> std::string {  // GCOVR_EXCL_LINE: counted on its body
            return ParseNumber(value, max) ? "" : "must be a number from 0 to " + std::to_string(max);
        },
        "NUMBER");
}

}  // namespace fdipack_cli
