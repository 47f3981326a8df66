#include "util/platform.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include "util/cleanup_slots.h"

namespace fdipack_cli::platform {

namespace {

constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};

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

void CarryOut(CleanupAction action, const cleanup::Slot& slot) {
    switch (action) {
        case CleanupAction::RemoveFile: ::unlink(slot.path.data()); break;
        case CleanupAction::RemoveFolder: RemoveFlatFolder(slot.path.data()); break;
        case CleanupAction::MoveBack: ::rename(slot.path.data(), slot.restoreTo.data()); break;
    }
}

extern "C" void OnTerminationSignal(int signal) {
    const int savedErrno = errno;
    cleanup::ForEachRegistered(CarryOut);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    errno = savedErrno;
    // Delivered when the handler returns, now with the default action.
    ::raise(signal);
}
// GCOVR_EXCL_STOP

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
