// The names of the tool's commands as the user types them: lists for
// messages, and the nearest name to one mistyped.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fdipack_cli {

// "info, list and map"
std::string JoinNames(const std::vector<std::string>& names);

// The name of `names` the fewest edits away from `given`, or one that begins
// with it; none when every name is more than a third rewritten.
std::optional<std::string> NearestName(const std::string& given, const std::vector<std::string>& names);

// "unknown command 'inf': did you mean 'info'?", or the list of commands when
// none is near.
std::string UnknownCommand(const std::string& given, const std::vector<std::string>& commands);

}  // namespace fdipack_cli
