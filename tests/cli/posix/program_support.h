// Running the built program as a child process, for what the in-process runs
// cannot show: standard input and output, pipes, and a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli_support.h"

namespace fdipack_cli_test {

struct ProgramResult {
    int code = -1;         // the exit code, or -1 when it did not exit
    bool timedOut = false;  // killed after the time limit
    std::string err;
};

#if defined(__SANITIZE_ADDRESS__)
#define FDIPACK_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FDIPACK_TEST_ADDRESS_SANITIZER 1
#endif
#endif

// An address-space limit defeats AddressSanitizer, which reserves terabytes
// up front, and an emulator, which reserves the guest's space.
inline bool AddressSpaceCanBeLimited() {
#ifdef FDIPACK_TEST_ADDRESS_SANITIZER
    return false;
#else
    return std::vector<std::string>{FDIPACK_TOOL}.size() == 1;
#endif
}

// Starts the tool with `args`, standard input from `in`, standard output to
// `out` and standard error to `err`, and its address space limited to
// `addressSpace` bytes when not 0; returns its process id.
inline pid_t StartProgram(const std::vector<std::string>& args, const std::filesystem::path& in,
                          const std::filesystem::path& out, const std::filesystem::path& err,
                          std::uint64_t addressSpace = 0) {
    std::vector<std::string> argv{FDIPACK_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    // Built before forking: the child of a process with threads must not allocate.
    std::vector<char*> pointers;
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (addressSpace != 0) {
        const rlimit limit{addressSpace, addressSpace};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
    }
    const int input = ::open(in.c_str(), O_RDONLY);
    const int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int error = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0 || error < 0) ::_exit(127);
    ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(error, STDERR_FILENO);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
}

// Runs the tool as StartProgram does and waits for it; killed after `limit`.
inline ProgramResult RunProgram(const std::vector<std::string>& args, const std::filesystem::path& in,
                                const std::filesystem::path& out, std::chrono::seconds limit = std::chrono::seconds(10),
                                std::uint64_t addressSpace = 0) {
    const TempFolder scratch;
    const auto errPath = scratch / "stderr";
    const pid_t child = StartProgram(args, in, out, errPath, addressSpace);
    ProgramResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
    const auto err = ReadBytes(errPath);
    result.err.assign(err.begin(), err.end());
    return result;
}

}  // namespace fdipack_cli_test
