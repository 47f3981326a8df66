// Outputs over what only POSIX tests make: symbolic links and pipes.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#if defined(__linux__)
#include <sys/mount.h>
#endif
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "cli_support.h"
#include "program_support.h"
#include "refused_outputs.h"

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;

// A socket bound at `path` (and left there when its descriptor closes).
void BindSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.native().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(fd);
}

TEST(Outputs, LinksAndPipesInTheWayAreRefused) {
    ExpectRefused({
        {"unpack over a symbolic link to an unpack", [](const TempFolder& t) { fs::create_directory_symlink("cp", t / "w"); },
         {"unpack", "@/radio.img", "-o", "@/w", "--force"}, 3, "is a symbolic link; name the folder itself"},
        {"map over a symbolic link to its image", [](const TempFolder& t) { fs::create_symlink("radio.img", t / "map.svg"); },
         {"map", "@/radio.img", "--svg", "@/map.svg", "--force"}, 2, "is the same file as the input"},
        {"map over a pipe with no reader", [](const TempFolder& t) { ASSERT_EQ(::mkfifo((t / "map.svg").c_str(), 0600), 0); },
         {"map", "@/radio.img", "--svg", "@/map.svg", "--force"}, 3, "is a pipe with no reader"},
        {"map over a socket", [](const TempFolder& t) { BindSocket(t / "map.svg"); },
         {"map", "@/radio.img", "--svg", "@/map.svg", "--force"}, 3, "is a socket, not a regular file"},
        {"pack over a symbolic link to a folder", [](const TempFolder& t) {
             fs::create_directory(t / "elsewhere");
             fs::create_directory_symlink("elsewhere", t / "out.img"); },
         {"pack", "@/cp", "-o", "@/out.img", "--force"}, 3, "is a folder, not a regular file"},
        {"pack over a symbolic link into the folder packed", [](const TempFolder& t) {
             WriteBytes(t / "cp/notes.txt", {'x'});
             fs::create_symlink("cp/notes.txt", t / "out.img"); },
         {"pack", "@/cp", "-o", "@/out.img", "--force"}, 2, "lies inside the folder being packed"},
        {"map over a symbolic link that leads nowhere", [](const TempFolder& t) {
             fs::create_symlink("missing/map.svg", t / "map.svg"); },
         {"map", "@/radio.img", "--svg", "@/map.svg", "--force"}, 3, "is a symbolic link that leads to no file"},
        {"pack over a symbolic link to the manifest", [](const TempFolder& t) {
             fs::create_symlink("cp/codeplug.json", t / "out.img"); },
         {"pack", "@/cp", "-o", "@/out.img", "--force"}, 2, "lies inside the folder being packed"},
    });
}

// A name as long as a file name may be (255 bytes) leaves no room for a
// staging name made from it: every output is staged under a short name.
// The staged folder and the files made in it are their owner's alone until
// published; what is published has the permissions of a new folder and files.
TEST(Outputs, AnUnpackedFolderAndItsFilesHaveTheUsualPermissions) {
    TempFolder temp;
    const mode_t before = ::umask(027);
    const auto result = RunTool({"unpack", ExampleImage("v5le").string(), "-o", (temp / "cp").string()});
    ::umask(before);
    ASSERT_EQ(result.code, 0) << result.err;
    const auto mode = [](const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    };
    EXPECT_EQ(mode(temp / "cp"), 0750u);
    for (const auto& entry : fs::directory_iterator(temp / "cp")) EXPECT_EQ(mode(entry.path()), 0640u) << entry.path();
}

TEST(Outputs, NamesOfTheLongestLengthAreWritten) {
    TempFolder temp;
    const std::string image = (temp / (std::string(251, 'i') + ".img")).string();
    const std::string folder = (temp / std::string(255, 'f')).string();
    const std::string svg = (temp / (std::string(251, 's') + ".svg")).string();
    const std::vector<std::vector<std::string>> runs{
        {"unpack", ExampleImage("v5le").string(), "-o", folder},
        {"unpack", ExampleImage("v5le").string(), "-o", folder, "--force"},
        {"pack", folder, "-o", image},
        {"pack", folder, "-o", image, "--force"},
        {"map", image, "--svg", svg},
        {"map", image, "--svg", svg, "--force"},
    };
    for (const auto& args : runs) {
        const auto result = RunTool(args);
        EXPECT_EQ(result.code, 0) << args[0] << (args.size() > 4 ? " --force: " : ": ") << result.err;
    }
    EXPECT_EQ(ReadBytes(image), ReadBytes(ExampleImage("v5le")));
    EXPECT_TRUE(fs::is_regular_file(svg));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path()), fs::directory_iterator{}), 3) << "nothing staged is left";
}

#if defined(__linux__)
// A bind mount shows the packed folder under another path, which only the
// folder's identity tells apart; mounting needs privileges (CI runs as root).
TEST(Outputs, AnOutputInABindMountOfThePackedFolderIsRefused) {
    TempFolder temp;
    Standard(temp);
    WriteBytes(temp / "cp/notes.txt", {'x'});
    fs::create_directory(temp / "alias");
    if (::mount((temp / "cp").c_str(), (temp / "alias").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount a folder here: " << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{temp / "alias"};
    const auto result = RunTool({"pack", (temp / "cp").string(), "-o", (temp / "alias/notes.txt").string(), "--force"});
    EXPECT_EQ(result.code, 2);
    EXPECT_NE(result.err.find("lies inside the folder being packed"), std::string::npos) << result.err;
    EXPECT_EQ(ReadBytes(temp / "cp/notes.txt"), std::vector<std::uint8_t>{'x'});
}
#endif

// What a pipe's reader gets while `args` run with their output on `fifo`.
std::string ReadWhileRunning(const fs::path& fifo, const std::vector<std::string>& args, ToolResult& result) {
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(reader, 0) << std::strerror(errno);
    std::atomic<bool> done{false};
    std::thread tool([&] {
        result = RunTool(args);
        done = true;
    });
    std::string got;
    char buffer[4096];
    // Before the writer opens and after it closes a read gets 0; meanwhile
    // EAGAIN when the pipe is empty.
    for (bool last = false; !last;) {
        last = done;
        const auto n = ::read(reader, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            last = false;
        } else if (!last) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    tool.join();
    ::close(reader);
    return got;
}

// A device or a pipe is written to, with or without --force, and stays what it
// was: /dev/stdout (a link to a device, a pipe or a file) is never replaced by
// a file; neither is any other link.
TEST(Outputs, DevicesPipesAndLinksAreWrittenToAndKept) {
    TempFolder temp;
    Standard(temp);
    fs::create_symlink("/dev/null", temp / "null");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"map", (temp / "radio.img").string(), "--svg", (temp / "null").string(), "--force"},
             {"map", (temp / "radio.img").string(), "--svg", (temp / "null").string()},
             {"pack", (temp / "cp").string(), "-o", (temp / "null").string(), "--force"},
             {"pack", (temp / "cp").string(), "-o", "/dev/null"}}) {
        const auto result = RunTool(args);
        EXPECT_EQ(result.code, 0) << args[0] << " " << args.back() << ": " << result.err;
        EXPECT_TRUE(fs::is_symlink(temp / "null"));
        EXPECT_TRUE(fs::is_character_file(temp / "null"));
    }

    // A link to a regular file is written through: the file is replaced, the link stays.
    fs::create_directory(temp / "elsewhere");
    WriteBytes(temp / "elsewhere/map.svg", {'x'});
    fs::create_symlink("elsewhere/map.svg", temp / "map.svg");
    const auto through = RunTool({"map", (temp / "radio.img").string(), "--svg", (temp / "map.svg").string(), "--force"});
    EXPECT_EQ(through.code, 0) << through.err;
    EXPECT_TRUE(fs::is_symlink(temp / "map.svg"));
    EXPECT_EQ(ReadBytes(temp / "elsewhere/map.svg").size(), fs::file_size(temp / "map.svg"));
    EXPECT_GT(fs::file_size(temp / "map.svg"), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(temp / "elsewhere"), fs::directory_iterator{}), 1);

    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    ToolResult result;
    const auto svg = ReadWhileRunning(temp / "fifo", {"map", (temp / "radio.img").string(), "--svg",
                                                      (temp / "fifo").string(), "--force"}, result);
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_TRUE(svg.starts_with("<svg ")) << svg.substr(0, 80);
    const auto image = ReadWhileRunning(temp / "fifo", {"pack", (temp / "cp").string(), "-o", (temp / "fifo").string()},
                                        result);
    EXPECT_EQ(result.code, 0) << result.err;
    const auto expected = ReadBytes(temp / "radio.img");
    EXPECT_EQ(image, std::string(expected.begin(), expected.end()));
    EXPECT_TRUE(fs::is_fifo(temp / "fifo"));
}

// The program's standard output takes the image's bytes as they are.
TEST(Outputs, ThePackedImageGoesThroughTheProgramsStandardOutput) {
    TempFolder temp;
    const auto result = RunProgram({"pack", (kExamples / "codeplug").string(), "-o", "-"}, "/dev/null", temp / "stdout");
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(ReadBytes(temp / "stdout"), ReadBytes(ExampleImage("v2le")));
}

}  // namespace
}  // namespace fdipack_cli_test
