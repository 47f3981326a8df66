// What the tests ask of the system that POSIX and Windows give differently
// (posix/test_system.cpp, windows/test_system.cpp).
#pragma once

#include <chrono>
#include <cstdint>

namespace fdipack_cli_test {

// Sets the environment variable `name` to `value`, or removes it for nullptr.
// Windows keeps no empty variables: an empty value removes it there.
void SetEnvironment(const char* name, const char* value);

// The processor time used by the thread that made the clock, read from any thread.
class ThreadCpuClock {
public:
    ThreadCpuClock();
    ~ThreadCpuClock();
    ThreadCpuClock(const ThreadCpuClock&) = delete;
    ThreadCpuClock& operator=(const ThreadCpuClock&) = delete;

    std::chrono::nanoseconds Now() const;

private:
    std::intptr_t m_thread;  // a clockid_t on POSIX, a thread HANDLE on Windows
};

}  // namespace fdipack_cli_test
