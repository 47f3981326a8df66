// Inputs the tool refuses, each tried in a folder of its own: the run ends
// with exit code 3 and the reason, and writes nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_support.h"

namespace fdipack_cli_test {

struct RefusedInput {
    const char* what;
    std::function<void(const TempFolder&)> prepare;
    std::vector<std::string> args;  // "@" stands for the test's folder
    const char* reason;             // "@" too
};

struct RunOutcome {
    int code = -1;
    std::string err;
    bool timedOut = false;
};

using RunInFolder = std::function<RunOutcome(const std::vector<std::string>& args, const TempFolder& temp)>;

// A file of `size` bytes that takes no room on disk.
inline void SparseFile(const std::filesystem::path& path, std::uint64_t size) {
    WriteBytes(path, {});
    std::filesystem::resize_file(path, size);
}

inline void ExpectRefused(const std::vector<RefusedInput>& cases, const RunInFolder& run) {
    for (const auto& c : cases) {
        TempFolder temp;
        c.prepare(temp);
        const auto expand = [&](std::string text) {
            for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1))
                text.replace(at, 1, temp.Path().string());
            return text;
        };
        std::vector<std::string> args;
        for (const auto& arg : c.args) args.push_back(expand(arg));
        const auto result = run(args, temp);
        EXPECT_FALSE(result.timedOut) << c.what;
        EXPECT_EQ(result.code, 3) << c.what << ": " << result.err;
        EXPECT_NE(result.err.find(expand(c.reason)), std::string::npos) << c.what << ": " << result.err;
        EXPECT_FALSE(std::filesystem::exists(temp / "out.img")) << c.what;
    }
}

}  // namespace fdipack_cli_test
