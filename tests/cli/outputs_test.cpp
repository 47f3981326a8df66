// Outputs never destroy what the tool did not write: an output that is one of
// the inputs, lies inside the folder being packed or is a folder holding
// anything but an earlier unpack is refused, with or without --force.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "cli_support.h"
#include "refused_outputs.h"
#include "util/file_io.h"

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;

TEST(Outputs, ThoseThatWouldDestroyAnInputOrForeignFilesAreRefused) {
    ExpectRefused({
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
        // The folder is staged beside its place and renamed there: a name through "." or ".." has no such place.
        {"unpack over an unpack named through '.'", [](const TempFolder&) {},
         {"unpack", "@/radio.img", "-o", "@/cp/.", "--force"}, 2, "/cp/.' ends in '.', not in the folder's own name"},
        {"unpack named through '.', without --force", [](const TempFolder&) {},
         {"unpack", "@/radio.img", "-o", "@/cp/./"}, 2, "/cp/./' ends in '.', not in the folder's own name"},
        {"unpack named through '..'", [](const TempFolder&) {},
         {"unpack", "@/radio.img", "-o", "@/cp/..", "--force"}, 2, "/cp/..' ends in '..', not in the folder's own name"},
        {"unpack over a file", [](const TempFolder& t) { WriteBytes(t / "notes.txt", {'x'}); },
         {"unpack", "@/radio.img", "-o", "@/notes.txt", "--force"}, 3, "exists and is not a folder"},
        {"map over its image", [](const TempFolder&) {}, {"map", "@/radio.img", "--svg", "@/radio.img", "--force"}, 2,
         "is the same file as the input"},
        {"map over a hard link to its image", [](const TempFolder& t) { fs::create_hard_link(t / "radio.img", t / "map.svg"); },
         {"map", "@/radio.img", "--svg", "@/map.svg", "--force"}, 2, "is the same file as the input"},
        {"pack over its manifest", [](const TempFolder&) {}, {"pack", "@/cp", "-o", "@/cp/codeplug.json", "--force"}, 2,
         "lies inside the folder being packed"},
        {"pack over a block file", [](const TempFolder&) {}, {"pack", "@/cp", "-o", "@/cp/RT.bin", "--force"}, 2,
         "lies inside the folder being packed"},
        {"pack into the folder packed", [](const TempFolder&) {}, {"pack", "@/cp", "-o", "@/cp/new.img"}, 2,
         "lies inside the folder being packed"},
        {"pack over a folder", [](const TempFolder& t) { fs::create_directory(t / "out.img"); },
         {"pack", "@/cp", "-o", "@/out.img", "--force"}, 3, "is a folder, not a regular file"},
        {"pack over a hard link to a block file", [](const TempFolder& t) { fs::create_hard_link(t / "cp/CH.bin", t / "out.img"); },
         {"pack", "@/cp", "-o", "@/out.img", "--force"}, 2, "is the same file as the input"},
    });
}

// Where names ignore case (Windows, FAT, macOS), the packed folder has other
// names: "CP" is "cp" there.
TEST(Outputs, AnOutputInThePackedFolderNamedInAnotherCaseIsRefused) {
    {
        TempFolder probe;
        fs::create_directory(probe / "cp");
        if (!fs::exists(probe / "CP")) GTEST_SKIP() << "names that differ in case name different files here";
    }
    ExpectRefused({
        {"pack over a file of the folder named in upper case", [](const TempFolder& t) {
             WriteBytes(t / "cp/notes.txt", {'x'}); },
         {"pack", "@/cp", "-o", "@/CP/notes.txt", "--force"}, 2, "lies inside the folder being packed"},
        {"pack over a block file named in another case", [](const TempFolder&) {},
         {"pack", "@/cp", "-o", "@/Cp/rt.BIN", "--force"}, 2, "lies inside the folder being packed"},
    });
}

TEST(Outputs, ForceReplacesOnlyTheFilesOfAnEarlierUnpack) {
    TempFolder temp;
    Standard(temp);
    // An earlier unpack of another image: other blocks, other manifest.
    ASSERT_EQ(RunTool({"unpack", ExampleImage("v5be").string(), "-o", (temp / "cp").string(), "--force"}).code, 0);
    fs::remove(temp / "cp/CT.bin");  // a file the manifest names may be missing
    // The path ends in a slash here, and replacing must work the same way as without one.
    const auto result = RunTool({"unpack", (temp / "radio.img").string(), "-o", (temp / "cp/").string(), "--force"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_NE(ReadBytes(temp / "cp/codeplug.json"), std::vector<std::uint8_t>{});
    // Exit code 0 means that the folder now holds exactly the codeplug of radio.img, with no block
    // left over from the unpack before it.
    EXPECT_EQ(RunTool({"diff", (temp / "cp").string(), (temp / "radio.img").string()}).code, 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.Path())) names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    // It does not descend into cp, so the list shows only what lies beside it.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cp", "radio.img"})) << "nothing staged is left behind";
}

// The files of the replaced folder are removed after the new one is in
// place; anything that appeared in it after the check stays, in the folder
// it was moved aside to.
TEST(Outputs, FilesThatAppearWhileAFolderIsReplacedAreKept) {
    for (const bool appears : {false, true}) {
        TempFolder temp;
        const auto target = temp / "cp";
        fs::create_directory(target);
        WriteBytes(target / "codeplug.json", {'{', '}'});
        WriteBytes(target / "RT.bin", {1});
        fdipack_cli::StagedFolder folder(target, true);
        WriteBytes(folder.Path() / "CH.bin", {2});
        if (appears) WriteBytes(target / "notes.txt", {'x'});
        const auto kept = folder.Publish({"codeplug.json", "RT.bin"});
        EXPECT_EQ(ReadBytes(target / "CH.bin"), std::vector<std::uint8_t>{2});
        EXPECT_FALSE(fs::exists(target / "RT.bin"));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp.Path())) names.push_back(entry.path().filename().string());
        if (!appears) {
            EXPECT_TRUE(kept.empty()) << kept;
            EXPECT_EQ(names, std::vector<std::string>{"cp"});
            continue;
        }
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(kept.parent_path(), temp.Path());
        EXPECT_EQ(ReadBytes(kept / "notes.txt"), std::vector<std::uint8_t>{'x'});
        EXPECT_EQ(std::distance(fs::directory_iterator(kept), fs::directory_iterator{}), 1) << "only the new file";
        EXPECT_EQ(names.size(), 2u);
    }
}

// Files go into the staged folder under their own names, so a name taken
// (on a file system that ignores case, by another name) must be told apart
// from a new one: the file there is kept.
TEST(Outputs, AStagedFolderTakesEachNameOnceAndPublishesEveryFile) {
    TempFolder temp;
    const std::vector<std::uint8_t> first{1, 2, 3};
    {
        fdipack_cli::StagedFolder folder(temp / "cp", false);
        EXPECT_TRUE(folder.AddFile("RT.bin", first));
        EXPECT_FALSE(folder.AddFile("RT.bin", std::vector<std::uint8_t>{9}));
        EXPECT_TRUE(folder.AddFile("empty.bin", {}));
        EXPECT_TRUE(folder.Publish({}).empty());
    }
    EXPECT_EQ(ReadBytes(temp / "cp/RT.bin"), first);
    EXPECT_EQ(ReadBytes(temp / "cp/empty.bin"), std::vector<std::uint8_t>{});
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path()), fs::directory_iterator{}), 1) << "only the folder";
}

TEST(Outputs, TheCurrentFolderIsRefusedWithItsNameToGiveInstead) {
    TempFolder temp;
    Standard(temp);
    const auto before = Snapshot(temp.Path());
    const auto cwd = fs::current_path();
    fs::current_path(temp / "cp");
    const auto result = RunTool({"unpack", "../radio.img", "-o", ".", "--force"});
    fs::current_path(cwd);
    EXPECT_EQ(result.code, 2);
    const auto named = fdipack_cli::Quoted(fdipack_cli::Utf8Text(fs::weakly_canonical(temp / "cp")));
    EXPECT_EQ(result.err, "fdipack: error: output '.' ends in '.', not in the folder's own name; unpack writes the "
                          "folder beside its place and renames it there, so name it as in -o " + named + "\n");
    EXPECT_EQ(Snapshot(temp.Path()), before);
}

TEST(Outputs, AFolderNamedWithATrailingSlashIsCreated) {
    TempFolder temp;
    // The slash is added to the text of the path. A filesystem path that ends in one has an empty
    // filename(), a case the tool must handle when it creates the folder.
    const auto result = RunTool({"unpack", ExampleImage("v2be").string(), "-o", (temp / "new").string() + "/"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(RunTool({"diff", (temp / "new").string(), ExampleImage("v2be").string()}).code, 0);
}

TEST(Outputs, MapWritesSvgToStandardOutputForADash) {
    const auto result = RunTool({"map", ExampleImage("v5le").string(), "--svg", "-"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("<svg ")) << result.out.substr(0, 80);
    // The dash must not be taken as a file name in the working directory.
    EXPECT_FALSE(fs::exists("-"));
    // The drawing and the JSON document would both need standard output, so the pair is refused as
    // wrong usage. Because --json was given, the error document still goes there, without any SVG
    // before it.
    const auto both = RunTool({"map", ExampleImage("v5le").string(), "--svg", "-", "--json"});
    EXPECT_EQ(both.code, 2);
    EXPECT_FALSE(both.out.starts_with("<svg")) << "only the error document: " << both.out;
    EXPECT_NE(both.out.find("\"exit_code\": 2"), std::string::npos) << both.out;
}

TEST(Outputs, PackWritesTheImageToStandardOutputForADash) {
    const auto folder = (kExamples / "codeplug").string();
    const auto result = RunTool({"pack", folder, "-o", "-"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(std::vector<std::uint8_t>(result.out.begin(), result.out.end()), ReadBytes(ExampleImage("v2le")))
        << "the image's bytes and nothing else";
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(fs::exists("-"));
}

TEST(Outputs, ADashThatCannotTakeTheOutputIsRefused) {
    const auto folder = (kExamples / "codeplug").string();
    const auto image = ExampleImage("v5le").string();
    const struct {
        std::vector<std::string> args;
        bool terminal;
        const char* reason;
    } cases[] = {
        {{"pack", folder, "-o", "-"}, true, "-o - writes the image's bytes to standard output, which is a terminal"},
        {{"pack", folder, "-o", "-", "--json"}, false, "-o - and --json both write to standard output; give one"},
        {{"unpack", image, "-o", "-"}, false, "unpack writes a folder of files, which cannot go to standard output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(fdipack_cli::RunFdipack(c.args, {out, err, c.terminal}), 2);
        EXPECT_NE((err.str() + out.str()).find(c.reason), std::string::npos) << err.str() << out.str();
        EXPECT_EQ(out.str().find("\"packed\""), std::string::npos) << "no image, no summary";
        EXPECT_FALSE(fs::exists("-"));
    }
}

}  // namespace
}  // namespace fdipack_cli_test
