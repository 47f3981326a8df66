// Outputs never destroy what the tool did not write: an output that is one of
// the inputs, lies inside the folder being packed or is a folder holding
// anything but an earlier unpack is refused, with or without --force.
#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "cli_support.h"

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;

// Every entry below `folder` with the bytes of the regular files and the
// targets of the links, to show that a refusal changed nothing.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink()) entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) {
            const auto bytes = ReadBytes(entry.path());
            entries[name] = std::string(bytes.begin(), bytes.end());
        } else entries[name] = "(" + std::to_string(static_cast<int>(entry.status().type())) + ")";
    }
    return entries;
}

// temp/radio.img, temp/cp (an unpack of it) and what each case adds.
void Standard(const TempFolder& temp) {
    fs::copy_file(ExampleImage("v2le"), temp / "radio.img");
    ASSERT_EQ(RunTool({"unpack", (temp / "radio.img").string(), "-o", (temp / "cp").string()}).code, 0);
}

TEST(Outputs, ThoseThatWouldDestroyAnInputOrForeignFilesAreRefused) {
    const struct {
        const char* what;
        std::function<void(const TempFolder&)> prepare;
        std::vector<std::string> args;  // "@" stands for the test's folder
        int code;
        const char* reason;
    } cases[] = {
        {"unpack into the folder holding the image", [](const TempFolder& t) { fs::create_directory(t / "w");
             fs::copy_file(t / "radio.img", t / "w/radio.img"); },
         {"unpack", "@/w/radio.img", "-o", "@/w", "--force"}, 2, "is the same file as the input"},
        {"unpack into a folder of other files", [](const TempFolder& t) { fs::create_directory(t / "w");
             WriteBytes(t / "w/notes.txt", {'x'}); },
         {"unpack", "@/radio.img", "-o", "@/w", "--force"}, 3, "holds no codeplug.json of an earlier unpack"},
        {"unpack over an unpack with a file added", [](const TempFolder& t) { WriteBytes(t / "cp/notes.txt", {'x'}); },
         {"unpack", "@/radio.img", "-o", "@/cp", "--force"}, 3, "'notes.txt', which an earlier unpack did not write"},
        {"unpack over an unpack with a folder added", [](const TempFolder& t) { fs::create_directory(t / "cp/sub"); },
         {"unpack", "@/radio.img", "-o", "@/cp/", "--force"}, 3, "'sub', which an earlier unpack did not write"},
        {"unpack over a folder whose manifest is not ours", [](const TempFolder& t) {
             WriteBytes(t / "cp/codeplug.json", {'{', '}'}); },
         {"unpack", "@/radio.img", "-o", "@/cp", "--force"}, 3, "not a manifest of an earlier unpack"},
        {"unpack over a symbolic link to an unpack", [](const TempFolder& t) { fs::create_directory_symlink("cp", t / "w"); },
         {"unpack", "@/radio.img", "-o", "@/w", "--force"}, 3, "is a symbolic link; name the folder itself"},
        {"unpack over a file", [](const TempFolder& t) { WriteBytes(t / "notes.txt", {'x'}); },
         {"unpack", "@/radio.img", "-o", "@/notes.txt", "--force"}, 3, "exists and is not a folder"},
        {"map over its image", [](const TempFolder&) {}, {"map", "@/radio.img", "--svg", "@/radio.img", "--force"}, 2,
         "is the same file as the input"},
        {"map over a symbolic link to its image", [](const TempFolder& t) { fs::create_symlink("radio.img", t / "map.svg"); },
         {"map", "@/radio.img", "--svg", "@/map.svg", "--force"}, 2, "is the same file as the input"},
        {"map over a hard link to its image", [](const TempFolder& t) { fs::create_hard_link(t / "radio.img", t / "map.svg"); },
         {"map", "@/radio.img", "--svg", "@/map.svg", "--force"}, 2, "is the same file as the input"},
        {"map over a pipe", [](const TempFolder& t) { ASSERT_EQ(::mkfifo((t / "map.svg").c_str(), 0600), 0); },
         {"map", "@/radio.img", "--svg", "@/map.svg", "--force"}, 3, "is a pipe, not a regular file"},
        {"pack over its manifest", [](const TempFolder&) {}, {"pack", "@/cp", "-o", "@/cp/codeplug.json", "--force"}, 2,
         "lies inside the folder being packed"},
        {"pack over a block file", [](const TempFolder&) {}, {"pack", "@/cp", "-o", "@/cp/RT.bin", "--force"}, 2,
         "lies inside the folder being packed"},
        {"pack into the folder packed", [](const TempFolder&) {}, {"pack", "@/cp", "-o", "@/cp/new.img"}, 2,
         "lies inside the folder being packed"},
        {"pack over a hard link to a block file", [](const TempFolder& t) { fs::create_hard_link(t / "cp/CH.bin", t / "out.img"); },
         {"pack", "@/cp", "-o", "@/out.img", "--force"}, 2, "is the same file as the input"},
        {"pack over a symbolic link to the manifest", [](const TempFolder& t) {
             fs::create_symlink("cp/codeplug.json", t / "out.img"); },
         {"pack", "@/cp", "-o", "@/out.img", "--force"}, 2, "is the same file as the input"},
    };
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

TEST(Outputs, ForceReplacesOnlyTheFilesOfAnEarlierUnpack) {
    TempFolder temp;
    Standard(temp);
    // An earlier unpack of another image: other blocks, other manifest.
    ASSERT_EQ(RunTool({"unpack", ExampleImage("v5be").string(), "-o", (temp / "cp").string(), "--force"}).code, 0);
    fs::remove(temp / "cp/CT.bin");  // a file the manifest names may be missing
    const auto result = RunTool({"unpack", (temp / "radio.img").string(), "-o", (temp / "cp/").string(), "--force"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_NE(ReadBytes(temp / "cp/codeplug.json"), std::vector<std::uint8_t>{});
    EXPECT_EQ(RunTool({"diff", (temp / "cp").string(), (temp / "radio.img").string()}).code, 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.Path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cp", "radio.img"})) << "nothing staged is left behind";
}

TEST(Outputs, AFolderNamedWithATrailingSlashIsCreated) {
    TempFolder temp;
    const auto result = RunTool({"unpack", ExampleImage("v2be").string(), "-o", (temp / "new").string() + "/"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(RunTool({"diff", (temp / "new").string(), ExampleImage("v2be").string()}).code, 0);
}

TEST(Outputs, MapWritesSvgToStandardOutputForADash) {
    const auto result = RunTool({"map", ExampleImage("v5le").string(), "--svg", "-"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("<svg ")) << result.out.substr(0, 80);
    EXPECT_FALSE(fs::exists("-"));
    const auto both = RunTool({"map", ExampleImage("v5le").string(), "--svg", "-", "--json"});
    EXPECT_EQ(both.code, 2);
    EXPECT_FALSE(both.out.starts_with("<svg")) << "only the error document: " << both.out;
    EXPECT_NE(both.out.find("\"exit_code\": 2"), std::string::npos) << both.out;
}

}  // namespace
}  // namespace fdipack_cli_test
