// The folder unpack writes to. An existing folder is replaced only when an
// earlier unpack wrote it: it holds a codeplug.json this tool reads and no
// entries other than the regular files that manifest names, of blocks and of
// other elements. Anything else might be the user's and is never removed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fdipack_cli {

// Refuses (IoError) a symbolic link and an existing folder that is not empty
// and is not an earlier unpack, and (UsageError) one holding one of `inputs`
// or a name that ends in "." or ".."; a missing or empty folder passes.
// Returns the files of the earlier unpack: its manifest and the files that
// manifest names.
std::vector<std::string> RequireReplaceableUnpack(const std::filesystem::path& folder,
                                                  const std::vector<std::filesystem::path>& inputs);

}  // namespace fdipack_cli
