/*
 * Makes, watches and removes one run's scratch folder. Make first sweeps the base for folders
 * whose lock can be taken, then creates a randomly named folder, locks a file in it and renames
 * that file to the name the sweep looks for. The lock is held until the destructor runs, so a
 * concurrent sweep passes the folder over.
 */
#include "scratch_folder.h"

#include <random>
#include <system_error>
#include <vector>

namespace fdipack_fuzz {

namespace fs = std::filesystem;

namespace {

std::string RandomName() {
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = kScratchPrefix;
    // Sixteen digits use up the 64 random bits, lowest four first: a value ending in 0x2f starts
    // the suffix with "f2".
    for (auto bits = random(); name.size() < std::char_traits<char>::length(kScratchPrefix) + 16; bits >>= 4)
        name += kDigits[bits & 15];
    return name;
}

}  // namespace

void RemoveFoldersOfEndedRuns(const fs::path& base) {
    std::error_code ec;
    std::vector<fs::path> ended;
    for (const auto& entry : fs::directory_iterator(base, ec)) {
        if (!entry.path().filename().string().starts_with(kScratchPrefix) || !entry.is_directory(ec)) continue;
        const fs::path lock = entry.path() / kScratchLock;
        if (!fs::is_regular_file(fs::symlink_status(lock, ec))) continue;  // being made, or not ours
        FileLock probe;
        if (probe.Take(lock, false)) ended.push_back(entry.path());
    }
    // Removed only after the walk, since deleting entries during a directory iteration leaves
    // unspecified what it still visits.
    for (const auto& folder : ended) fs::remove_all(folder, ec);
}

std::unique_ptr<ScratchFolder> ScratchFolder::Make(const fs::path& base, std::string& problem) {
    RemoveFoldersOfEndedRuns(base);
    std::error_code ec;
    fs::path path;
    for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
        const fs::path candidate = base / RandomName();
        // A name already in use returns false without an error, so the loop draws another.
        if (fs::create_directory(candidate, ec)) path = candidate;
    }
    if (path.empty()) {
        problem = "cannot create a scratch folder in " + base.string() + ": " + ec.message();
        return nullptr;
    }
    // From here the object owns the folder, so each early return below also deletes it.
    std::unique_ptr<ScratchFolder> folder(new ScratchFolder(path));
    // Locked under another name first: a lock file that is there is locked.
    const fs::path making = path / (std::string(kScratchLock) + "-new");
    if (!folder->m_lock.Take(making, true)) {
        problem = "cannot lock " + making.string();
        return nullptr;
    }
    // The lock belongs to the open file, not its name, and so survives the rename.
    fs::rename(making, path / kScratchLock, ec);
    if (ec) {
        problem = "cannot rename " + making.string() + ": " + ec.message();
        return nullptr;
    }
    return folder;
}

ScratchFolder::~ScratchFolder() {
    m_lock.Release();
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

std::string ScratchFolder::Problem() const {
    std::error_code ec;
    if (!fs::is_directory(m_path, ec))
        return "the scratch folder " + m_path.string() + " is gone: another process removed it";
    if (!fs::is_regular_file(m_path / kScratchLock, ec))
        return "the lock file of the scratch folder " + m_path.string() + " is gone: another process removed it";
    return {};
}

}  // namespace fdipack_fuzz
