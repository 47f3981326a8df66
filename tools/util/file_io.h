// Reading inputs and publishing outputs. Inputs are only ever read, and only
// regular files (or standard input) up to a size that the work can use.
// Outputs are written under a temporary name beside their final place and
// renamed into it, so a failed or interrupted run leaves no half-written file;
// an existing output is replaced only when the caller allows it, and never
// when it is one of the inputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "util/platform_file.h"

namespace fdipack_cli {

// How much of an input the work can use, and what that amount is called.
struct InputLimit {
    std::uint64_t bytes;
    const char* what;
};

// The format addresses an image with signed 32-bit offsets.
inline constexpr InputLimit kImageLimit{0x7FFFFFFF, "the largest image"};
// A block is cut into at most 65535 units of 856 bytes (NumOfUnits is 16-bit
// in version 5, 8-bit in version 2).
inline constexpr InputLimit kBlockFileLimit{65535ull * 856, "the largest codeplug block"};
inline constexpr InputLimit kManifestLimit{16ull << 20, "the largest manifest read"};

// "-": standard input where a command takes one image, standard output for
// map's SVG and pack's image.
inline constexpr const char* kStandardStream = "-";

// The whole file, which must be a regular file of at most `limit` bytes;
// IoError when it cannot be read, is not a regular file or is too large.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path, const InputLimit& limit = kImageLimit);
// Standard input, which must be a regular file or a pipe, read up to `limit` bytes.
std::vector<std::uint8_t> ReadStandardInput(const InputLimit& limit = kImageLimit);

// Refuses (IoError) when `path` exists and `force` is false, unless it leads to
// a character device or a pipe, which is written to and not replaced.
void RequireWritableOutput(const std::filesystem::path& path, bool force);

// Refuses (UsageError) an output that is the same file as one of `inputs`
// (same device and inode, whatever links lead there; "-" is standard input).
void RefuseOutputOverInputs(const std::filesystem::path& output, const std::vector<std::filesystem::path>& inputs);
// Refuses (UsageError) an output that lies in `folder` or below it, whatever
// name leads there (folders compared by identity, as files are above).
void RefuseOutputInsideFolder(const std::filesystem::path& output, const std::filesystem::path& folder);

// Whether `inner` is `outer` or lies below it; both absolute and normal.
bool IsWithinFolder(const std::filesystem::path& inner, const std::filesystem::path& outer);

// "new/" names the folder "new".
std::filesystem::path WithoutTrailingSeparator(std::filesystem::path path);

// A path given as UTF-8 (an argument, a manifest entry), and a path as UTF-8,
// whatever the system's own encoding of paths; UsageError for text that is not
// UTF-8 where paths are wide (Windows).
std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8Text(const std::filesystem::path& path);

// `path` quoted, with control bytes escaped as \xNN. Only those: a backslash
// separates folders on Windows and must read as itself there.
std::string Quoted(const std::string& path);

// A file being written under a temporary name beside `target`. Commit()
// renames it into place; a file never committed is removed, also when a
// termination signal ends the process. A `target` that is a symbolic link is
// written through, to the file it leads to; one that leads to a character
// device or a pipe is written directly instead (a pipe only when it has a
// reader); one that exists as anything else but a regular file is refused.
class StagedFile {
public:
    StagedFile(std::filesystem::path target, bool force);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    void Write(std::span<const std::uint8_t> bytes);
    void Commit();

private:
    void OpenStream(std::filesystem::file_type type);

    std::filesystem::path m_target;
    std::filesystem::path m_staging;
    platform::File m_file;
    bool m_stream = false;
    int m_cleanup = -1;
};

// Writes `bytes` to `path` through a StagedFile.
void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         bool force);
void WriteTextAtomically(const std::filesystem::path& path, const std::string& text, bool force);

// A folder being filled under a temporary name beside `target`, which nobody
// else is meant to see: its files are written in it directly, without names
// of their own for work in progress. Publish puts them all on disk together,
// then renames the folder into place and syncs the folder it is in, so that
// after a crash `target` is the old folder or the new one, complete. An
// existing folder is replaced only with `force`: the two swap names in one
// step where the system can, else the old one is moved aside first; then of
// the old one the regular files `oldFiles` names are removed, and the folder
// if that leaves it empty. A folder never published is removed with
// everything in it, also when a termination signal ends the process. The
// folder holds files only.
class StagedFolder {
public:
    StagedFolder(std::filesystem::path target, bool force);
    ~StagedFolder();
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    const std::filesystem::path& Path() const noexcept { return m_staging; }
    // Writes the new file `name`, a plain file name, into the folder; false,
    // with nothing written, when the name is taken (on a file system that
    // ignores case, by a name written before).
    [[nodiscard]] bool AddFile(const std::filesystem::path& name, std::span<const std::uint8_t> bytes);
    // The old folder, moved aside, when something else was left in it; else empty.
    std::filesystem::path Publish(const std::vector<std::string>& oldFiles);

private:
    std::filesystem::path Replace();

    std::filesystem::path m_target;
    std::filesystem::path m_staging;
    platform::File m_folder;  // open from its creation on, for the one sync
    std::vector<std::filesystem::path> m_files;
    bool m_force;
    bool m_published = false;
    int m_cleanup = -1;
};

}  // namespace fdipack_cli
