/*
 * Sets or removes environment variables and measures the CPU time of one thread: the constructor
 * keeps the clock id of the thread it runs on, and Now reads that clock whichever thread calls it.
 */
#include <cstdlib>

#include <pthread.h>
#include <stdlib.h>
#include <time.h>

#include "test_system.h"

namespace fdipack_cli_test {

void SetEnvironment(const char* name, const char* value) {
    // Null removes the variable, while an empty string sets it to empty.
    if (value == nullptr) ::unsetenv(name);
    else ::setenv(name, value, 1);
}

ThreadCpuClock::ThreadCpuClock() {
    clockid_t clock{};
    if (::pthread_getcpuclockid(::pthread_self(), &clock) != 0) std::abort();
    m_thread = static_cast<std::intptr_t>(clock);
}

ThreadCpuClock::~ThreadCpuClock() = default;

std::chrono::nanoseconds ThreadCpuClock::Now() const {
    timespec now{};
    ::clock_gettime(static_cast<clockid_t>(m_thread), &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace fdipack_cli_test
