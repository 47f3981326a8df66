// File names made from codeplug block ids ("RT.bin", "id-0x2F2E.bin") and from
// the other elements' types and ids ("element-1-0x0100.bin"). They never leave
// the folder they are written to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "analysis/block_ids.h"

namespace fdipack_cli {

using Kestrom::Analysis::BlockIdText;
using Kestrom::Analysis::ParseBlockId;

// Gives each block its file: "RT.bin", or "id-0x2F2E.bin"; a second block with
// the same id gets "RT-2.bin", a third "RT-3.bin", and so on.
class BlockFileNamer {
public:
    std::string Next(std::uint16_t id);
    // "element-1-0x0100.bin": never the name of a block's file.
    std::string Element(std::uint32_t type, std::uint32_t id);

private:
    std::map<std::uint16_t, int> m_seen;
};

// The file `name` inside `folder`, refused (UsageError) when the name is not a
// plain file name or would lead outside the folder, symbolic links included.
std::filesystem::path FileInsideFolder(const std::filesystem::path& folder, const std::string& name);

}  // namespace fdipack_cli
