// Names made from codeplug block ids. A block id is two characters, the first
// stored as the low byte; ids of two ASCII letters or digits are shown and
// named by their characters ("RT"), every other id by its number ("0x2F2E").
// File names made from ids never leave the folder they are written to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace fdipack_cli {

// "RT" for 0x5452; "0x2F2E" for an id that is not two ASCII letters or digits.
std::string BlockIdText(std::uint16_t id);

// The inverse of BlockIdText, also accepting any two characters: "RT", "0x5452".
std::optional<std::uint16_t> ParseBlockId(std::string_view text);

// Gives each block its file: "RT.bin", or "id-0x2F2E.bin"; a second block with
// the same id gets "RT-2.bin", a third "RT-3.bin", and so on.
class BlockFileNamer {
public:
    std::string Next(std::uint16_t id);

private:
    std::map<std::uint16_t, int> m_seen;
};

// The file `name` inside `folder`, refused (UsageError) when the name is not a
// plain file name or would lead outside the folder, symbolic links included.
std::filesystem::path FileInsideFolder(const std::filesystem::path& folder, const std::string& name);

}  // namespace fdipack_cli
