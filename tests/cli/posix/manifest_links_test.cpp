// Files named by a manifest that are symbolic links: followed only while
// they stay inside the folder.
#include <filesystem>

#include <gtest/gtest.h>

#include "block_names.h"
#include "util/cli_errors.h"
#include "cli_support.h"

namespace fdipack_cli_test {
namespace {

TEST(ManifestFiles, LinksLeadingOutOrLoopingAreRefused) {
    TempFolder temp;
    const auto folder = temp / "codeplug";
    std::filesystem::create_directory(folder);
    // A relative target is resolved from the folder that holds the link, so loop1 and loop2 lead
    // to each other without end, while "../outside.bin" lands in temp, next to codeplug.
    std::filesystem::create_symlink("loop2.bin", folder / "loop1.bin");
    std::filesystem::create_symlink("loop1.bin", folder / "loop2.bin");
    std::filesystem::create_symlink("../outside.bin", folder / "out.bin");
    std::filesystem::create_symlink("/etc/passwd", folder / "link.bin");
    std::filesystem::create_symlink("RT.bin", folder / "inside.bin");
    // The target exists, so out.bin is refused for where it leads and not because nothing is
    // there.
    WriteBytes(temp / "outside.bin", {1});
    // RT.bin is not created, so the link dangles; the call must still accept it and return the
    // link's own path, not its target's.
    EXPECT_EQ(fdipack_cli::FileInsideFolder(folder, "inside.bin"), folder / "inside.bin");
    const struct {
        std::string name;
        const char* message;
    } cases[] = {
        {"loop1.bin", "manifest names the file 'loop1.bin', a symbolic link that loops"},
        {"out.bin", "manifest names the file 'out.bin', which leads outside its folder"},
        {"link.bin", "manifest names the file 'link.bin', which leads outside its folder"},
    };
    for (const auto& c : cases) {
        try {
            fdipack_cli::FileInsideFolder(folder, c.name);
            // Reached only when nothing was thrown; the failure is recorded and the loop goes on
            // to the next case.
            ADD_FAILURE() << "accepted " << c.message;
        } catch (const fdipack_cli::CliError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace fdipack_cli_test
