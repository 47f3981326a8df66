// How the tool meets the user: commands named wrongly, help, number options,
// error documents under --json and NO_COLOR.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "test_system.h"

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the tool with whole argument lists and checks its exit code, its standard output and the
// words on its error stream. Tables pair arguments with the expected code or a fragment of the
// message; the JSON test compares the error line in full. Bad arguments must give 2, missing files
// 3 and a file that is no image 4. Colour goes through MapOnTerminal, which hands its own streams
// to RunFdipack and changes the process environment. kCommands serves the help test alone and
// leaves out completion and help.
const std::vector<std::string> kCommands{"info", "list", "map", "dump", "verify", "unpack", "pack", "diff"};

// The text right after 'frobnicate' is '; the commands are', so no near name is offered when
// nothing is close. One row has no arguments at all, so the loop must not use args[0] in its
// messages.
TEST(Interface, UnknownCommandsAreNamedWithTheNearestOne) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"inf", "radio.img"}, "unknown command 'inf': did you mean 'info'?"},
        {{"verfy"}, "unknown command 'verfy': did you mean 'verify'?"},
        {{"unpak"}, "did you mean 'unpack'?"},
        {{"frobnicate"}, "unknown command 'frobnicate'; the commands are info, list, map, dump, verify, unpack, pack, diff, completion and help"},
        {{"help", "lst"}, "unknown command 'lst': did you mean 'list'?"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--json", "info"}, "unknown option '--json': options follow the command"},
        {{}, "no command given; the commands are info, list"},
    };
    for (const auto& c : cases) {
        const auto result = RunTool(c.args);
        EXPECT_EQ(result.code, 2) << c.error;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("(see fdipack --help)"), std::string::npos) << result.err;
    }
}

TEST(Interface, UsageErrorsPointAtTheCommandsHelp) {
    // Each list starts with its command, because args[0] also builds the expected hint: 'map' must
    // lead to 'fdipack map --help'. No x.img is made here; expecting 2, not the 3 of a missing
    // file, means that the arguments are judged before an image is opened.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"info"}, {"list", "x.img", "--type", "16"}, {"map", "x.img", "--width", "3"}, {"pack", "dir"},
             {"diff", "a", "b", "c"}, {"unpack", "x.img", "--bogus"}, {"completion", "tcsh"}}) {
        const auto result = RunTool(args);
        EXPECT_EQ(result.code, 2) << args[0];
        EXPECT_NE(result.err.find("(see fdipack " + args[0] + " --help)"), std::string::npos) << result.err;
    }
}

// Mistakes on the command line are told in the tool's words, the mistake
// first: an unknown option comes before the IMAGE it leaves missing.
TEST(Interface, CommandLineMistakesAreToldInTheToolsOwnWords) {
    TempFolder temp;
    const auto image = ExampleImage("v2le").string();
    const auto out = (temp / "out").string();
    // Where a fragment stops matters: '--xyzzy' followed at once by '(see' proves that no unlike
    // option is suggested, and '--forse' without its '=1' shows that the value is cut off before
    // the name is compared.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"info", image, "--jsonn"}, "unknown option '--jsonn': did you mean '--json'?"},
        {{"info", "--jsonn"}, "unknown option '--jsonn': did you mean '--json'?"},
        {{"unpack", image, "-o", out, "--forse=1"}, "unknown option '--forse': did you mean '--force'?"},
        {{"info", image, "--xyzzy"}, "unknown option '--xyzzy' (see"},
        {{"info", image, "b.img", "c.img"}, "unexpected arguments 'b.img' and 'c.img'"},
        {{"info", image, "--format", "v2le", "--format", "v5le"}, "--format is given 2 times; give it once"},
        {{"list", image, "--id"}, "--id needs a value"},
        {{"unpack", image, "-o", out, "--salvage", "--ignore-damage"}, "--salvage cannot be given together"},
        {{"info", image, "--json=maybe"}, "--json is a flag and takes no value, not 'maybe'"},
        {{"map", image, "--width", "3"}, "--width: must be a number from 16 to 1024, not '3'"},
        {{"map", image, "--color", "red"}, "--color: must be auto, always or never, not 'red'"},
        {{"diff", "-", image}, "'-' would be standard input, which diff does not read; name an image file or"},
        // An empty name names nothing: not an empty path, nor no option at all.
        {{"unpack", image, "-o", ""}, "--output: the name is empty; give the folder to create"},
        {{"pack", "", "-o", out}, "DIR: the name is empty; give the folder holding codeplug.json"},
        {{"pack", (kExamples / "codeplug").string(), "-o", ""}, "--output: the name is empty; give the image file"},
        {{"map", image, "--svg", ""}, "--svg: the name is empty; give the SVG file to write, or - for standard output"},
    };
    for (const auto& c : cases) {
        const auto result = RunTool(c.args);
        EXPECT_EQ(result.code, 2) << c.error;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        // This holds for '--json=maybe' too: a rejected --json prints nothing here, whereas a
        // valid one on a failing command prints an error document.
        EXPECT_EQ(result.out, "") << c.error;
        for (const char* own :
             {"required but received", "was not expected", "not in range", "Could not convert", "excludes"})
            EXPECT_EQ(result.err.find(own), std::string::npos) << result.err;
    }
    // Nothing in the test creates this path, so one look after the loop shows that no refused
    // unpack or pack left output behind.
    EXPECT_FALSE(fs::exists(out));
    // Help is text, whatever else is asked for.
    const auto help = RunTool({"help", "--json"});
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_EQ(help.out, RunTool({"--help"}).out);
}

TEST(Interface, EveryCommandsHelpShowsDefaultsExamplesAndExitCodes) {
    for (const auto& command : kCommands) {
        const auto viaHelp = RunTool({"help", command});
        const auto viaFlag = RunTool({command, "--help"});
        // ASSERT leaves the whole test, not just this round, so commands after a failing one go
        // unchecked; the EXPECTs below let the loop run on.
        ASSERT_EQ(viaHelp.code, 0) << command;
        EXPECT_EQ(viaHelp.out, viaFlag.out) << command;
        EXPECT_NE(viaHelp.out.find("Usage: fdipack " + command), std::string::npos) << viaHelp.out;
        EXPECT_NE(viaHelp.out.find("Examples:\n  fdipack " + command + " "), std::string::npos) << viaHelp.out;
        EXPECT_NE(viaHelp.out.find("Exit codes:\n  0  done\n"), std::string::npos) << viaHelp.out;
        EXPECT_NE(viaHelp.out.find(" is not a valid image"), std::string::npos) << viaHelp.out;
        // Exit code 1 must be listed by these three commands and by no other in the list:
        // comparing the search result with usesOne fails on a missing line as well as on a surplus
        // one.
        const bool usesOne = command == "verify" || command == "diff" || command == "unpack";
        EXPECT_EQ(viaHelp.out.find("\n  1  ") != std::string::npos, usesOne) << viaHelp.out;
        const auto defaultFormat = command == "pack" ? "=the manifest's" : "=detected";
        EXPECT_NE(viaHelp.out.find(defaultFormat), std::string::npos) << viaHelp.out;
    }
    const auto map = RunTool({"help", "map"}).out;
    EXPECT_NE(map.find("NUMBER=64"), std::string::npos) << map;
    EXPECT_NE(map.find("never=auto"), std::string::npos) << map;
    EXPECT_EQ(RunTool({"help"}).out, RunTool({"--help"}).out);
    EXPECT_NE(RunTool({"help"}).out.find("fdipack help COMMAND"), std::string::npos);
}

TEST(Interface, IdsAndBlockNumbersAreDecimalOrHexWithoutSuffixes) {
    const auto image = ExampleImage("v2le").string();
    // The first three rows spell one id, 11, in three ways. Suffixes are refused even where the
    // value is small: 0kib would be 0 and 0x1KiB 1024. 65536 is one past the largest 16-bit
    // number. The number after a colon obeys the same rule, so 0x1:0 passes and 0x1:0KiB does not.
    const struct {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"list", image, "--id", "11"}, 0},      {{"list", image, "--id", "0x0B"}, 0},
        {{"list", image, "--id", "0X0b"}, 0},    {{"list", image, "--id", "1KiB"}, 2},
        {{"list", image, "--id", "0x1KiB"}, 2},  {{"list", image, "--type", "0kib"}, 2},
        {{"list", image, "--id", "+1"}, 2},      {{"list", image, "--id", "0x"}, 2},
        {{"list", image, "--id", "65536"}, 2},   {{"dump", image, "--block", "0KiB"}, 2},
        {{"dump", image, "--block", "0x1"}, 0},  {{"dump", image, "--element", "1KiB"}, 2},
        {{"dump", image, "--element", "0x1:0KiB"}, 2}, {{"dump", image, "--element", "0x1:0"}, 0},
    };
    for (const auto& c : cases) {
        const auto result = RunTool(c.args);
        EXPECT_EQ(result.code, c.code) << c.args[2] << " " << c.args[3] << ": " << result.err;
    }
    // A count of blocks is a number too; sizes keep their suffixes.
    TempFolder temp;
    const auto folder = (kExamples / "codeplug").string();
    EXPECT_EQ(RunTool({"pack", folder, "-o", (temp / "a").string(), "--blocks", "1KiB"}).code, 2);
    const auto sized = RunTool({"pack", folder, "-o", (temp / "b").string(), "--block-size", "64KiB", "--blocks", "0x4"});
    EXPECT_EQ(sized.code, 0) << sized.err;
}

TEST(Interface, FailuresUnderJsonPrintAnErrorDocumentToo) {
    TempFolder temp;
    // These 131072 equal bytes can be read but hold no image, so info gets past the missing-file
    // error, 3, and must fail with 4.
    WriteBytes(temp / "garbage.img", std::vector<std::uint8_t>(2 * 65536, 0x5A));
    const auto garbage = (temp / "garbage.img").string();
    const struct {
        std::vector<std::string> args;
        int code;
        json id;
    } cases[] = {
        {{"info", garbage, "--json"}, 4, "RD4005_FDI_FDIFailure"},
        {{"verify", (temp / "missing.img").string(), "--json"}, 3, nullptr},
        {{"list", garbage, "--id", "1KiB", "--json"}, 2, nullptr},
        {{"dump", ExampleImage("v5le").string(), "--json"}, 2, nullptr},
        {{"pack", (temp / "missing").string(), "-o", (temp / "x").string(), "--json"}, 3, nullptr},
        {{"inf", "--json"}, 2, nullptr},
    };
    for (const auto& c : cases) {
        const auto result = RunTool(c.args);
        EXPECT_EQ(result.code, c.code) << c.args[0] << ": " << result.err;
        // The false turns exceptions off: bad JSON gives a discarded value, which the ASSERT below
        // reports together with the output.
        const auto doc = json::parse(result.out, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << result.out;
        EXPECT_EQ(doc["schema_version"], 2);
        EXPECT_EQ(doc["command"], c.args[0] == "inf" ? json(nullptr) : json(c.args[0]));
        EXPECT_EQ(doc["error"]["id"], c.id) << result.out;
        EXPECT_EQ(doc["error"]["exit_code"], c.code);
        const std::string prefix = c.id.is_null() ? "" : c.id.get<std::string>() + ": ";
        // The whole stream is compared, so the document and the error line must carry the same
        // message, with the id before it only when there is one. The garbage image gives 'fdipack:
        // error: RD4005_FDI_FDIFailure: ' and then the message.
        EXPECT_EQ(result.err, "fdipack: error: " + prefix + doc["error"]["message"].get<std::string>() + "\n");
    }
}

// The map as drawn on a terminal, with NO_COLOR as given (nullptr: not set).
std::string MapOnTerminal(const char* noColour, const std::string& colourOption) {
    // The environment belongs to the whole process, so the variable is set just before the run and
    // removed after it; left in place, it would reach later tests.
    SetEnvironment("NO_COLOR", noColour);
    std::ostringstream out;
    std::ostringstream err;
    std::vector<std::string> args{"map", ExampleImage("v2le").string()};
    if (!colourOption.empty()) args.insert(args.end(), {"--color", colourOption});
    EXPECT_EQ(fdipack_cli::RunFdipack(args, {out, err, true}), 0) << err.str();
    SetEnvironment("NO_COLOR", nullptr);
    return out.str();
}

TEST(Interface, NoColorTurnsColourOffUnlessItIsAskedFor) {
    // With NO_COLOR=1, auto must act as no option does and leave colour off, while always
    // overrides the variable. never needs no variable to take effect.
    const struct {
        const char* noColour;
        std::string option;
        bool coloured;
    } cases[] = {
        {nullptr, "", true}, {"1", "", false}, {"", "", true},       {"1", "auto", false},
        {"1", "always", true}, {nullptr, "never", false},
    };
    for (const auto& c : cases) {
        const bool coloured = MapOnTerminal(c.noColour, c.option).find("\x1b[") != std::string::npos;
        EXPECT_EQ(coloured, c.coloured) << (c.noColour ? c.noColour : "(unset)") << " " << c.option;
    }
}

}  // namespace
}  // namespace fdipack_cli_test
