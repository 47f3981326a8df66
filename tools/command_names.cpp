#include "command_names.h"

#include <algorithm>
#include <numeric>

namespace fdipack_cli {

namespace {

// Insertions, deletions and substitutions that turn `a` into `b`.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

std::optional<std::string> NearestName(const std::string& given, const std::vector<std::string>& names) {
    const std::string* nearest = nullptr;
    std::size_t best = 0;
    for (const auto& name : names) {
        const std::size_t distance = name.starts_with(given) && !given.empty() ? 1 : EditDistance(given, name);
        if (nearest == nullptr || distance < best) {
            nearest = &name;
            best = distance;
        }
    }
    if (nearest != nullptr && best <= std::max<std::size_t>(1, nearest->size() / 3)) return *nearest;
    return std::nullopt;
}

std::string UnknownCommand(const std::string& given, const std::vector<std::string>& commands) {
    const std::string shown = "unknown command '" + given + "'";
    if (const auto nearest = NearestName(given, commands)) return shown + ": did you mean '" + *nearest + "'?";
    return shown + "; the commands are " + JoinNames(commands);
}

}  // namespace fdipack_cli
