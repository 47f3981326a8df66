/*
 * Sets environment variables and measures one thread's CPU time on Windows. The clock's handle
 * refers to the thread that constructed it, so a later reading still concerns that thread
 * whichever one asks.
 */
#include <cstdlib>

#include <stdlib.h>
#include <windows.h>

#include "test_system.h"

namespace fdipack_cli_test {

// An empty value removes the variable on Windows, so null and "" both unset it.
void SetEnvironment(const char* name, const char* value) { ::_putenv_s(name, value == nullptr ? "" : value); }

ThreadCpuClock::ThreadCpuClock() {
    // GetCurrentThread() names whichever thread asks: a real handle is needed.
    HANDLE thread = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &thread,
                           THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0))
        std::abort();
    m_thread = reinterpret_cast<std::intptr_t>(thread);
}

ThreadCpuClock::~ThreadCpuClock() { ::CloseHandle(reinterpret_cast<HANDLE>(m_thread)); }

std::chrono::nanoseconds ThreadCpuClock::Now() const {
    FILETIME created{}, exited{}, kernel{}, user{};
    ::GetThreadTimes(reinterpret_cast<HANDLE>(m_thread), &created, &exited, &kernel, &user);
    // The high half is widened before the shift, which would overflow 32 bits otherwise.
    const auto ticks = [](const FILETIME& t) { return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    // In units of 100 ns.
    return std::chrono::nanoseconds(100 * (ticks(kernel) + ticks(user)));
}

}  // namespace fdipack_cli_test
