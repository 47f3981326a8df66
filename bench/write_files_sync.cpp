// Writes the files of a folder again into a new folder, each with one open,
// write and close, then syncs the file system once (as `sync -f` does), and
// prints the seconds that took: the baseline of `fdipack unpack` in
// bench/cli_bench.py. The files are read before the clock starts.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool WriteAll(int fd, const std::vector<char>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE-FOLDER NEW-FOLDER\n", argv[0]);
        return 2;
    }
    std::vector<std::pair<std::string, std::vector<char>>> files;
    for (const auto& entry : fs::directory_iterator(argv[1])) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(entry.path().filename().string(),
                           std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    const fs::path target = argv[2];
    const auto start = std::chrono::steady_clock::now();
    if (::mkdir(target.c_str(), 0777) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    const int folder = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const auto& [name, bytes] : files) {
        const int fd = ::open((target / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || !WriteAll(fd, bytes) || ::close(fd) != 0) {
            std::perror(name.c_str());
            return 1;
        }
    }
    if (folder < 0 || ::syncfs(folder) != 0) {
        std::perror("syncfs");
        return 1;
    }
    ::close(folder);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%zu files in %.6f s\n", files.size(), took.count());
    return 0;
}
