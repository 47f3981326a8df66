// Shell completion for the tool, written from the description of its command
// line: commands, options, the values an option lists, files and folders
// where a path is taken.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_line_model.h"

namespace fdipack_cli {

// The shells a script can be written for: "bash", "zsh", "fish".
const std::vector<std::string>& CompletionShells();

// The script for `shell`; nullopt for a shell not in CompletionShells().
std::optional<std::string> CompletionScript(const ToolModel& model, const std::string& shell);

}  // namespace fdipack_cli
