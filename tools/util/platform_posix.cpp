#include "util/platform.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <limits.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace fdipack_cli::platform {

namespace {

constexpr std::size_t kSlots = 8;

struct Slot {
    // 0 while free or being filled; the action plus one once the paths are in place.
    std::atomic<int> state{0};
    std::array<char, PATH_MAX> path{};
    std::array<char, PATH_MAX> restoreTo{};
};

std::array<Slot, kSlots> g_slots;
constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slot states");

// GCOVR_EXCL_START: runs only in a process that a signal then ends, which writes
// no coverage counts; the signal tests of the tool run it.

// Unlinks every entry of a flat folder with raw getdents64 calls: opendir and
// readdir may allocate, which a signal handler must not.
void RemoveFlatFolder(const char* path) {
#if defined(__linux__)
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) static char buffer[4096];
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (n <= 0) break;
            // struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
            for (long at = 0; at < n;) {
                std::uint16_t length = 0;
                std::memcpy(&length, buffer + at + 16, sizeof length);
                const char* name = buffer + at + 19;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) ::unlinkat(fd, name, 0);
                if (length == 0) break;
                at += length;
            }
        }
        ::close(fd);
    }
#endif
    ::rmdir(path);
}

void CarryOut(const Slot& slot, int state) {
    switch (static_cast<CleanupAction>(state - 1)) {
        case CleanupAction::RemoveFile: ::unlink(slot.path.data()); break;
        case CleanupAction::RemoveFolder: RemoveFlatFolder(slot.path.data()); break;
        case CleanupAction::MoveBack: ::rename(slot.path.data(), slot.restoreTo.data()); break;
    }
}

extern "C" void OnTerminationSignal(int signal) {
    const int savedErrno = errno;
    // The actions do not depend on each other's order: a file staged inside a
    // staged folder is gone whichever of the two is removed first.
    for (std::size_t i = kSlots; i-- > 0;) {
        const int state = g_slots[i].state.load();
        if (state > 0) CarryOut(g_slots[i], state);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    errno = savedErrno;
    // Delivered when the handler returns, now with the default action.
    ::raise(signal);
}
// GCOVR_EXCL_STOP

bool Copy(std::array<char, PATH_MAX>& to, const std::string& from) {
    if (from.size() >= to.size()) return false;
    std::memcpy(to.data(), from.c_str(), from.size() + 1);
    return true;
}

}  // namespace

void CleanUpOnTerminationSignals() {
    for (const int signal : kSignals) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        for (const int other : kSignals) sigaddset(&action.sa_mask, other);
        ::sigaction(signal, &action, nullptr);
    }
}

int RegisterCleanup(CleanupAction action, const std::string& path, const std::string& restoreTo) {
    for (std::size_t i = 0; i < kSlots; ++i) {
        auto& slot = g_slots[i];
        int expected = 0;
        // Claimed with a placeholder state that no action has, filled, then published.
        if (!slot.state.compare_exchange_strong(expected, -1)) continue;
        if (!Copy(slot.path, path) || !Copy(slot.restoreTo, restoreTo)) {
            slot.state.store(0);
            return -1;
        }
        slot.state.store(static_cast<int>(action) + 1);
        return static_cast<int>(i);
    }
    return -1;
}

void UnregisterCleanup(int slot) {
    if (slot >= 0 && static_cast<std::size_t>(slot) < kSlots) g_slots[static_cast<std::size_t>(slot)].state.store(0);
}

namespace {
// The tool is single-threaded: one mask saved by the outermost hold.
sigset_t g_maskBeforeHold;
int g_holds = 0;
}  // namespace

TerminationSignalsHeld::TerminationSignalsHeld() {
    if (g_holds > 0) {
        ++g_holds;
        m_held = true;
        return;
    }
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kSignals) sigaddset(&held, signal);
    if (::pthread_sigmask(SIG_BLOCK, &held, &g_maskBeforeHold) == 0) {
        g_holds = 1;
        m_held = true;
    }
}

TerminationSignalsHeld::~TerminationSignalsHeld() {
    // A signal that came meanwhile is delivered as the mask is restored, with
    // the path already registered.
    if (m_held && --g_holds == 0) ::pthread_sigmask(SIG_SETMASK, &g_maskBeforeHold, nullptr);
}

}  // namespace fdipack_cli::platform
