// A run ended by SIGINT, SIGTERM or SIGHUP leaves no staged file or folder
// behind: the handler removes them and the process still ends by the signal.
#include <csignal>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "cli_support.h"
#include "program_support.h"
#include "util/file_io.h"
#include "util/platform.h"

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Forks a child that stages a folder holding two files (one staged on its
// own, one written in place), a file of its own, and a file inside the folder
// still being written, then raises `signal`. Returns
// the child's wait status.
int StageThenRaise(const TempFolder& temp, int signal, bool ignoreFirst) {
    const pid_t child = ::fork();
    if (child != 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    }
    try {
        if (ignoreFirst) std::signal(signal, SIG_IGN);
        fdipack_cli::platform::CleanUpOnTerminationSignals();
        fdipack_cli::StagedFolder folder(temp / "unpacked", false);
        fdipack_cli::WriteFileAtomically(folder.Path() / "RT.bin", std::vector<std::uint8_t>(4096, 0xAB), false);
        if (!folder.AddFile("GP.bin", std::vector<std::uint8_t>(512, 0xCD))) std::quick_exit(3);
        fdipack_cli::StagedFile inside(folder.Path() / "CH.bin", false);
        inside.Write(std::vector<std::uint8_t>(100, 1));
        fdipack_cli::StagedFile image(temp / "radio.img", false);
        image.Write(std::vector<std::uint8_t>(1 << 20, 0xFF));
        ::raise(signal);
        std::quick_exit(Names(temp.Path()).size() == 2 ? 0 : 1);  // an ignored signal: the work goes on
    } catch (...) {
        std::quick_exit(2);
    }
}

TEST(Signals, TerminationRemovesStagedFilesAndFoldersAndStillEndsTheProcess) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        TempFolder temp;
        WriteBytes(temp / "keep", {1});
        const int status = StageThenRaise(temp, signal, false);
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal << ": status " << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"keep"}) << "signal " << signal;
    }
}

TEST(Signals, ASignalIgnoredAtStartStaysIgnored) {
    TempFolder temp;
    const int status = StageThenRaise(temp, SIGHUP, true);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the staged paths were kept while the work went on";
}

// The program itself, stopped while it writes a 64 MiB image: the moment the
// temporary file appears, the signal is sent.
TEST(Signals, AnInterruptedPackLeavesNeitherTheImageNorItsTemporaryFile) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        TempFolder temp;
        const pid_t child = StartProgram({"pack", (kExamples / "codeplug").string(), "-o", (temp / "out.img").string(),
                                          "--format", "v5le", "--blocks", "1024"},
                                         "/dev/null", "/dev/null", "/dev/null");
        bool seen = false;
        int status = 0;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            const auto names = Names(temp.Path());
            if (!names.empty() && names.front().starts_with(".fdipack-tmp-")) {
                seen = true;
                ::kill(child, signal);
                ::waitpid(child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!seen) GTEST_SKIP() << "the pack ended before its temporary file was seen";
        // Only the final name or nothing: a signal that came after the rename
        // (even one that still ends the process) finds the image complete.
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
            const auto names = Names(temp.Path());
            EXPECT_TRUE(names.empty() || names == std::vector<std::string>{"out.img"})
                << "signal " << signal << ": " << ::testing::PrintToString(names);
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"out.img"}) << "signal " << signal;
        }
    }
}

// A process killed outright runs no handler: whenever it ends, the folder an
// unpack replaces is the old one or the new one, complete. The kills land
// ever later, from before the staged folder is made until three runs have
// ended on their own (whatever the speed of the machine or its emulator).
TEST(Signals, AKilledUnpackLeavesTheOldFolderOrTheNewOneComplete) {
    TempFolder temp;
    const auto target = temp / "cp";
    const auto oldImage = ExampleImage("v2le");
    const auto newImage = ExampleImage("v5be");
    int ended = 0;
    for (double delay = 100; ended < 3 && delay < 60e6; delay *= 1.2) {
        fs::remove_all(target);
        ASSERT_EQ(RunTool({"unpack", oldImage.string(), "-o", target.string()}).code, 0);
        const pid_t child = StartProgram({"unpack", newImage.string(), "-o", target.string(), "--force"}, "/dev/null",
                                         "/dev/null", "/dev/null");
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(delay)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ended += WIFEXITED(status) ? 1 : 0;
        const bool isOld = RunTool({"diff", target.string(), oldImage.string()}).code == 0;
        const bool isNew = RunTool({"diff", target.string(), newImage.string()}).code == 0;
        EXPECT_TRUE(isOld || isNew) << "killed after " << static_cast<long>(delay) << " us: "
                                    << (fs::exists(target) ? ::testing::PrintToString(Names(target)) : "no folder");
        if (WIFEXITED(status)) {
            EXPECT_TRUE(isNew) << "exit status " << WEXITSTATUS(status);
        }
    }
    EXPECT_EQ(ended, 3) << "no unpack ran to its end";
}

}  // namespace
}  // namespace fdipack_cli_test
