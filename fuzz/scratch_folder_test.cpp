// Which runs may remove a scratch folder: only one whose lock is free, never
// one judged by its name (a process id from another pid namespace, wine's or
// a container's, looks ended). A second open of the lock file in this process
// tests it as another process would.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "file_lock.h"
#include "scratch_folder.h"

namespace fdipack_fuzz {
namespace {

namespace fs = std::filesystem;

// A fresh base folder, removed with everything in it.
struct Base {
    fs::path path;
    Base() {
        static std::mt19937_64 random{std::random_device{}()};
        path = fs::temp_directory_path() / ("fdipack-scratch-test-" + std::to_string(random()));
        fs::create_directory(path);
    }
    ~Base() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

fs::path Folder(const Base& base, const std::string& name, bool withLock) {
    const fs::path folder = base.path / name;
    fs::create_directory(folder);
    std::ofstream(folder / "image.img") << "x";
    if (withLock) std::ofstream(folder / kScratchLock) << "";
    return folder;
}

TEST(ScratchFolders, OnlyFoldersOfEndedRunsAreRemoved) {
    Base base;
    std::string problem;
    const auto live = ScratchFolder::Make(base.path, problem);
    ASSERT_TRUE(live) << problem;
    // Named as runs once were, by a process id that no process has here.
    const fs::path held = Folder(base, std::string(kScratchPrefix) + "999999999", true);
    FileLock holder;
    ASSERT_TRUE(holder.Take(held / kScratchLock, false));
    const fs::path ended = Folder(base, std::string(kScratchPrefix) + "1", true);
    const fs::path beingMade = Folder(base, std::string(kScratchPrefix) + "2", false);
    const fs::path other = Folder(base, "someone-else", true);

    RemoveFoldersOfEndedRuns(base.path);
    EXPECT_TRUE(fs::exists(live->Path() / kScratchLock)) << "a live run's own folder";
    EXPECT_TRUE(live->Problem().empty()) << live->Problem();
    EXPECT_TRUE(fs::exists(held / "image.img")) << "a folder whose lock is held, whatever its name";
    EXPECT_FALSE(fs::exists(ended)) << "a folder whose lock is free";
    EXPECT_TRUE(fs::exists(beingMade)) << "a folder without a lock file yet";
    EXPECT_TRUE(fs::exists(other)) << "a folder of another name";

    holder.Release();
    const auto next = ScratchFolder::Make(base.path, problem);
    ASSERT_TRUE(next) << problem;
    EXPECT_FALSE(fs::exists(held)) << "removed once its run has ended";
    EXPECT_TRUE(fs::exists(live->Path()));
}

TEST(ScratchFolders, AFolderThatVanishedIsReportedByName) {
    Base base;
    std::string problem;
    auto folder = ScratchFolder::Make(base.path, problem);
    ASSERT_TRUE(folder) << problem;
    const fs::path path = folder->Path();
    std::error_code ec;
    fs::remove_all(path, ec);
    if (fs::exists(path)) GTEST_SKIP() << "this system keeps a folder while a file in it is open";
    const auto reported = folder->Problem();
    EXPECT_NE(reported.find(path.string() + " is gone"), std::string::npos) << reported;
    folder.reset();
    EXPECT_FALSE(fs::exists(path));
}

TEST(ScratchFolders, AFolderLeavesNothingBehindWhenItsRunEnds) {
    Base base;
    std::string problem;
    auto folder = ScratchFolder::Make(base.path, problem);
    ASSERT_TRUE(folder) << problem;
    std::ofstream(folder->Path() / "out.img") << "x";
    folder.reset();
    EXPECT_TRUE(fs::is_empty(base.path));
}

}  // namespace
}  // namespace fdipack_fuzz
