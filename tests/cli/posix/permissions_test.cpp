// Outputs on a file system without permissions: fchmod fails there, and the
// test build routes it here (-Wl,--wrap=fchmod) to fail as such a system does.
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "cli_support.h"

namespace {
// The error every fchmod fails with, or 0 for the system's own.
int g_fchmodError = 0;
}  // namespace

extern "C" int __real_fchmod(int fd, mode_t mode);
extern "C" int __wrap_fchmod(int fd, mode_t mode) {
    if (g_fchmodError == 0) return __real_fchmod(fd, mode);
    errno = g_fchmodError;
    return -1;
}

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;

class FchmodFails {
public:
    explicit FchmodFails(int error) { g_fchmodError = error; }
    ~FchmodFails() { g_fchmodError = 0; }
    FchmodFails(const FchmodFails&) = delete;
    FchmodFails& operator=(const FchmodFails&) = delete;
};

TEST(Outputs, AFileSystemWithoutPermissionsTakesEveryOutput) {
    for (const int error : {ENOSYS, ENOTSUP, EPERM}) {
        TempFolder temp;
        const FchmodFails fails(error);
        const std::string name = std::strerror(error);
        const std::vector<std::vector<std::string>> runs{
            {"unpack", ExampleImage("v2be").string(), "-o", (temp / "cp").string()},
            {"pack", (temp / "cp").string(), "-o", (temp / "out.img").string()},
            {"map", (temp / "out.img").string(), "--svg", (temp / "map.svg").string()},
        };
        for (const auto& args : runs) {
            const auto result = RunTool(args);
            EXPECT_EQ(result.code, 0) << name << ": " << args[0] << ": " << result.err;
        }
        EXPECT_EQ(ReadBytes(temp / "out.img"), ReadBytes(ExampleImage("v2be"))) << name;
    }
}

TEST(Outputs, AnyOtherFailureToSetPermissionsIsReported) {
    TempFolder temp;
    const FchmodFails fails(EIO);
    const auto result = RunTool({"map", ExampleImage("v2be").string(), "--svg", (temp / "map.svg").string()});
    EXPECT_EQ(result.code, 3);
    EXPECT_NE(result.err.find(std::strerror(EIO)), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_empty(temp.Path())) << "nothing staged is left";
}

}  // namespace
}  // namespace fdipack_cli_test
