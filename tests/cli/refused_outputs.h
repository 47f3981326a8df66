// Outputs the tool refuses, each tried beside an image and an unpack of it:
// the refusal says why and leaves every file as it was.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_support.h"

namespace fdipack_cli_test {

// Every entry below `folder` with the bytes of the regular files and the
// targets of the links, to show that a refusal changed nothing.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const auto name = std::filesystem::relative(entry.path(), folder).string();
        if (entry.is_symlink()) entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) {
            const auto bytes = ReadBytes(entry.path());
            entries[name] = std::string(bytes.begin(), bytes.end());
        } else entries[name] = "(" + std::to_string(static_cast<int>(entry.status().type())) + ")";
    }
    return entries;
}

// temp/radio.img, temp/cp (an unpack of it) and what each case adds.
inline void Standard(const TempFolder& temp) {
    std::filesystem::copy_file(ExampleImage("v2le"), temp / "radio.img");
    ASSERT_EQ(RunTool({"unpack", (temp / "radio.img").string(), "-o", (temp / "cp").string()}).code, 0);
}

struct RefusedOutput {
    const char* what;
    std::function<void(const TempFolder&)> prepare;
    std::vector<std::string> args;  // "@" stands for the test's folder
    int code;
    const char* reason;
};

inline void ExpectRefused(const std::vector<RefusedOutput>& cases) {
    for (const auto& c : cases) {
        TempFolder temp;
        Standard(temp);
        c.prepare(temp);
        std::vector<std::string> args;
        for (auto arg : c.args) {
            if (arg.starts_with("@")) arg = temp.Path().string() + arg.substr(1);
            args.push_back(arg);
        }
        const auto before = Snapshot(temp.Path());
        const auto result = RunTool(args);
        EXPECT_EQ(result.code, c.code) << c.what << ": " << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << c.what << ": " << result.err;
        EXPECT_EQ(Snapshot(temp.Path()), before) << c.what;
    }
}

}  // namespace fdipack_cli_test
