// The operating system calls behind removing work in progress when the tool is
// stopped: by SIGINT, SIGTERM or SIGHUP on POSIX, by Ctrl-C, Ctrl-Break or the
// console closing on Windows. Everything the handler touches lives in a fixed
// table (cleanup_slots.h), so that it needs neither allocation nor locks.
#pragma once

#include <filesystem>

namespace fdipack_cli::platform {

enum class CleanupAction {
    RemoveFile,    // unlink the path
    RemoveFolder,  // unlink the files in the folder, then the folder (staged folders hold no subfolders)
    MoveBack,      // rename the path back to `restoreTo`
};

// From now on SIGINT, SIGTERM and SIGHUP first carry out the registered
// actions, then end the process by the same signal. A signal the process was
// started with ignoring (nohup) stays ignored. On Windows a console control
// event carries them out, then the system ends the process as it would have;
// Ctrl-C stays ignored for a process started with it disabled.
void CleanUpOnTerminationSignals();

// Registers an action for a path being staged and returns its slot, or -1 when
// the table is full or a path is too long for it (the path is then left behind
// if a signal ends the process).
int RegisterCleanup(CleanupAction action, const std::filesystem::path& path,
                    const std::filesystem::path& restoreTo = {});
// Forgets a registration (a slot of -1 is ignored).
void UnregisterCleanup(int slot);

// Holds SIGINT, SIGTERM and SIGHUP back while alive, so that creating a staged
// path and registering it for clean-up are one step: a signal in between
// would otherwise find the path made but not yet registered. On Windows the
// control handler, which runs on a thread of its own, waits for it instead.
class TerminationSignalsHeld {
public:
    TerminationSignalsHeld();
    ~TerminationSignalsHeld();
    TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
    TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

private:
    bool m_held = false;
};

}  // namespace fdipack_cli::platform
