// The small rules every command relies on: sizes, names made from block ids,
// and files named by a manifest.
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "block_names.h"
#include "cli_support.h"
#include "util/cli_errors.h"
#include "util/file_io.h"
#include "util/sizes.h"

namespace fdipack_cli_test {
namespace {

using fdipack_cli::FileInsideFolder;
using fdipack_cli::ParseSize;

// Calls the helpers directly, without running a command: size parsing and formatting, the
// conversion between block ids, text and file names, and the check on file names taken from a
// manifest. An id is a 16-bit number whose low byte is the first character, and naming, printing
// and parsing must agree on that order. The parsers answer bad text with nullopt, while
// FileInsideFolder throws a CliError. Of these helpers, BlockFileNamer is used as an object that
// remembers the ids it has already named.
TEST(Sizes, AcceptDecimalHexAndBinarySuffixes) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"65536", 65536},         {"0x10000", 65536},   {"64KiB", 65536},   {"64kib", 65536},
        {"128KiB", 131072},       {"1MiB", 1u << 20},   {"0x2KiB", 2048},   {"0", 0},
        {"", std::nullopt},       {"KiB", std::nullopt}, {"64KB", std::nullopt}, {"-1", std::nullopt},
        {"0x", std::nullopt},     {"12abc", std::nullopt}, {"64 KiB", std::nullopt},
        {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt},
        {"17179869184GiB", std::nullopt},
    };
    // The last two cases overflow in different places: 18446744073709551616 is 2^64 and does not
    // fit as written, while 17179869184 (2^34) fits until GiB multiplies it by 2^30, which again
    // gives 2^64.
    for (const auto& c : cases) EXPECT_EQ(ParseSize(c.text), c.value) << '"' << c.text << '"';
}

TEST(Sizes, FormatForPeopleOrExactly) {
    EXPECT_EQ(fdipack_cli::FormatSize(512, false), "512 B");
    EXPECT_EQ(fdipack_cli::FormatSize(65536, false), "64 KiB");
    // 1536 / 1024 = 1.5, so a size that is no whole number of KiB gets a decimal. Passing true, as
    // below, gives the bare byte count without a unit.
    EXPECT_EQ(fdipack_cli::FormatSize(1536, false), "1.5 KiB");
    EXPECT_EQ(fdipack_cli::FormatSize(3u << 20, false), "3 MiB");
    EXPECT_EQ(fdipack_cli::FormatSize(65536, true), "65536");
}

TEST(BlockNames, LettersAndDigitsNameTheFileOthersTheNumber) {
    const struct {
        std::uint16_t id;
        const char* file;
    } cases[] = {
        {0x5452, "RT.bin"},          // "RT": the first character is the low byte
        {0x3141, "A1.bin"},
        {0x2F2E, "id-0x2F2E.bin"},   // "./": would climb out of the folder
        {0x2E2E, "id-0x2E2E.bin"},   // ".."
        {0x0000, "id-0x0000.bin"},
        {0xC1C1, "id-0xC1C1.bin"},   // letters in some code page, not ASCII
        {0x2041, "id-0x2041.bin"},   // "A "
    };
    for (const auto& c : cases) EXPECT_EQ(fdipack_cli::BlockFileName(c.id), c.file) << std::hex << c.id;
}

// Names equal but for case are one file where names ignore case: the later
// one is numbered, as a second block of one id is.
TEST(BlockNames, NamesAreMadeDistinctWithoutRegardToCase) {
    using Names = std::vector<std::string>;
    const struct {
        Names wanted;
        Names given;
    } cases[] = {
        {{"AB.bin", "RT.bin", "AB.bin", "AB.bin"}, {"AB.bin", "RT.bin", "AB-2.bin", "AB-3.bin"}},
        {{"ab.bin", "AB.bin", "Ab.bin"}, {"ab.bin", "AB-2.bin", "Ab-3.bin"}},
        // A number another name wants is left to it.
        {{"a.bin", "A.bin", "A-2.bin"}, {"a.bin", "A-3.bin", "A-2.bin"}},
        {{"ab.bin", "AB-2.bin", "AB.bin"}, {"ab.bin", "AB-2.bin", "AB-3.bin"}},
        {{"element-1-0x0100.bin", "ELEMENT-1-0x0100.bin", "noext"}, {"element-1-0x0100.bin", "ELEMENT-1-0x0100-2.bin", "noext"}},
        {{"x", "X"}, {"x", "X-2"}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(fdipack_cli::DistinctFileNames(c.wanted), c.given) << ::testing::PrintToString(c.wanted);
}

// A file system may equate more names than ASCII case does; a hard link
// stands in for one that makes two names one file.
TEST(BlockNames, TwoNamesTheFileSystemEquatesAreRefusedNamingBothBlocks) {
    TempFolder temp;
    const std::vector<std::string> names{"RT.bin", "ab.bin", "AB-2.bin", "CH.bin"};
    WriteBytes(temp / "RT.bin", {1});
    WriteBytes(temp / "ab.bin", {2});
    const auto label = [](std::size_t b) { return "block " + std::to_string(b + 1); };
    EXPECT_NO_THROW(fdipack_cli::RequireFileOfItsOwn(temp.Path(), names, 3, label));
    std::filesystem::create_hard_link(temp / "ab.bin", temp / "AB-2.bin");
    try {
        fdipack_cli::RequireFileOfItsOwn(temp.Path(), names, 2, label);
        ADD_FAILURE() << "accepted a name that is another's file";
    } catch (const fdipack_cli::CliError& e) {
        EXPECT_EQ(e.ExitCode(), fdipack_cli::kExitIo);
        EXPECT_STREQ(e.what(), "block 3 and block 2 would share one file: 'AB-2.bin' and 'ab.bin' name the same file "
                               "on this file system");
    }
}

TEST(BlockNames, IdsReadBackFromTheirText) {
    EXPECT_EQ(fdipack_cli::BlockIdText(0x5452), "RT");
    EXPECT_EQ(fdipack_cli::BlockIdText(0x2F2E), "0x2F2E");
    EXPECT_EQ(fdipack_cli::ParseBlockId("RT"), 0x5452);
    EXPECT_EQ(fdipack_cli::ParseBlockId("0x2F2E"), 0x2F2E);
    // Two characters are taken as they stand, '.' (0x2E) low and '/' (0x2F) high, even though
    // BlockIdText prints this id in hex.
    EXPECT_EQ(fdipack_cli::ParseBlockId("./"), 0x2F2E);
    // Five hex digits do not fit the 16 bits of an id.
    EXPECT_EQ(fdipack_cli::ParseBlockId("0x12345"), std::nullopt);
    EXPECT_EQ(fdipack_cli::ParseBlockId("RTX"), std::nullopt);
    // Lower-case letters and digits name a block as upper-case ones do; a hex
    // id takes either prefix and nothing but hex digits after it.
    EXPECT_EQ(fdipack_cli::BlockIdText(0x6261), "ab");
    EXPECT_EQ(fdipack_cli::BlockIdText(0x397A), "z9");
    EXPECT_EQ(fdipack_cli::ParseBlockId("0X2f2e"), 0x2F2E);
    EXPECT_EQ(fdipack_cli::ParseBlockId("0xRT"), std::nullopt);
    EXPECT_EQ(fdipack_cli::ParseBlockId("0x2F2E "), std::nullopt);
}

TEST(ManifestFiles, OnlyPlainNamesInsideTheFolderAreAccepted) {
    TempFolder temp;
    const auto folder = temp / "codeplug";
    std::filesystem::create_directory(folder);
    EXPECT_EQ(FileInsideFolder(folder, "RT.bin"), folder / "RT.bin");
    // Besides paths that lead elsewhere, the list holds names for the folder itself (a dot or
    // nothing) and a backslash, which separates folders on Windows but is an ordinary character on
    // POSIX systems.
    for (const char* hostile : {"../RT.bin", "/etc/passwd", "sub/RT.bin", "..", ".", "", "..\\RT.bin"}) {
        try {
            FileInsideFolder(folder, hostile);
            // Reached only if the call above did not throw.
            ADD_FAILURE() << "accepted '" << hostile << "'";
        } catch (const fdipack_cli::CliError& e) {
            EXPECT_EQ(e.ExitCode(), fdipack_cli::kExitUsage) << hostile;
        }
    }
}

TEST(ManifestFiles, RefusalsSayWhyAndShowTheNameEscaped) {
    TempFolder temp;
    const auto folder = temp / "codeplug";
    std::filesystem::create_directory(folder);
    const struct {
        std::string name;
        const char* message;
    } cases[] = {
        {"../RT.bin", "manifest names the file '../RT.bin', which is not a plain file name"},
        {std::string("RT\0.bin", 7), "manifest names the file 'RT\\x00.bin', which is not a plain file name"},
        {"..\\RT.bin", "manifest names the file '..\\RT.bin', which is not a plain file name"},
    };
    for (const auto& c : cases) {
        try {
            FileInsideFolder(folder, c.name);
            ADD_FAILURE() << "accepted " << c.message;
        } catch (const fdipack_cli::CliError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Only control bytes are escaped: a backslash is a folder separator on Windows,
// and quotes in a name read plainly between the quotes around it.
TEST(MessageNames, OnlyControlBytesAreEscaped) {
    const struct {
        std::string name;
        const char* quoted;
    } cases[] = {
        {"C:\\no\\such.img", "'C:\\no\\such.img'"},
        {"it's.img", "'it's.img'"},
        {"a\nb\tc\x7F.img", "'a\\x0Ab\\x09c\\x7F.img'"},
        {std::string("a\0b", 3), "'a\\x00b'"},
        {"caf\xC3\xA9", "'caf\xC3\xA9'"},
    };
    for (const auto& c : cases) EXPECT_EQ(fdipack_cli::Quoted(c.name), c.quoted);
}

TEST(MessageNames, APathInAMessageShowsItsSeparatorsAsGiven) {
    TempFolder temp;
    // The system's own separators: backslashes on Windows.
    const std::string missing = (temp.Path() / "no" / "such.img").make_preferred().string();
    const auto result = RunTool({"info", missing});
    EXPECT_EQ(result.code, 3);
    EXPECT_NE(result.err.find("'" + missing + "'"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace fdipack_cli_test
