#include "util/number_option.h"

#include "util/file_io.h"
#include "util/sizes.h"

namespace fdipack_cli {

std::optional<std::uint64_t> ParseNumber(const std::string& text, std::uint64_t max) {
    // Plain numbers only: a size suffix makes no sense for an id or an index.
    const auto value = ParsePlainNumber(text);
    if (!value || *value > max) return std::nullopt;
    return value;
}

CLI::Validator NumberUpTo(std::uint64_t max) { return NumberFromTo(0, max); }

CLI::Validator NumberFromTo(std::uint64_t min, std::uint64_t max) {
    return CLI::Validator(
        [min, max](std::string& value) -> std::string {  // GCOVR_EXCL_LINE: counted on its body
            const auto number = ParseNumber(value, max);
            return number && *number >= min ? ""
                                             : "must be a number from " + std::to_string(min) + " to " +
                                                   std::to_string(max) + ", not " + Quoted(value);
        },
        "NUMBER");
}

}  // namespace fdipack_cli
