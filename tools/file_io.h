// Reading inputs and publishing outputs. Inputs are only ever read. Outputs are
// written under a temporary name beside their final place and renamed into it,
// so a failed run leaves no half-written file; an existing output is replaced
// only when the caller allows it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace fdipack_cli {

// The whole file; IoError when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);

// Refuses (IoError) when `path` exists and `force` is false.
void RequireWritableOutput(const std::filesystem::path& path, bool force);

// Writes `bytes` to `path` through a temporary file in the same folder.
void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         bool force);
void WriteTextAtomically(const std::filesystem::path& path, const std::string& text, bool force);

// A folder being filled under a temporary name beside `target`. Publish()
// renames it into place (replacing an existing folder only with `force`);
// a folder never published is removed with everything in it.
class StagedFolder {
public:
    StagedFolder(std::filesystem::path target, bool force);
    ~StagedFolder();
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    const std::filesystem::path& Path() const noexcept { return m_staging; }
    void Publish();

private:
    std::filesystem::path m_target;
    std::filesystem::path m_staging;
    bool m_force;
    bool m_published = false;
};

}  // namespace fdipack_cli
