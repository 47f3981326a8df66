// Reads a file once into a fresh buffer of its size, as any command that takes
// a whole image must at least: the baseline of `fdipack info` and `verify` in
// bench/cli_bench.py.
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(size);
    std::size_t done = 0;
    while (done < size) {
        const auto n = ::read(fd, buffer.get() + done, size - done);
        if (n < 0) {
            std::perror(argv[1]);
            return 1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // One byte of every page, so that nothing of the read can be left out.
    unsigned sum = 0;
    for (std::size_t at = 0; at < done; at += 4096) sum += buffer[at];
    std::printf("%zu bytes (%u)\n", done, sum);
    return 0;
}
