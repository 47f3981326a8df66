// The cli harness's scratch folders, one per run under a base that runs share
// (/dev/shm where the system has it). Each holds a lock file its run keeps
// locked (file_lock.h): another run removes a folder only when that lock is
// free, which is a run that ended without removing its folder (libFuzzer ends
// its jobs with _Exit; a crash ends a run on the spot). A folder without a
// lock file is one being made and is left alone.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "file_lock.h"

namespace fdipack_fuzz {

inline constexpr const char* kScratchPrefix = "fdipack-fuzz-cli-";
inline constexpr const char* kScratchLock = ".lock";

// Removes the folders under `base` whose runs have ended.
void RemoveFoldersOfEndedRuns(const std::filesystem::path& base);

class ScratchFolder {
public:
    // Removes the folders of ended runs under `base` and makes this run's;
    // nothing, with `problem` saying why, when it cannot.
    static std::unique_ptr<ScratchFolder> Make(const std::filesystem::path& base, std::string& problem);
    // Releases the lock and removes the folder with everything in it.
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const noexcept { return m_path; }
    // Empty while the folder and its lock file are there; else what is gone.
    std::string Problem() const;

private:
    explicit ScratchFolder(std::filesystem::path path) : m_path(std::move(path)) {}

    std::filesystem::path m_path;
    FileLock m_lock;
};

}  // namespace fdipack_fuzz
