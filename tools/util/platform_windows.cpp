#include "util/platform.h"

#include <system_error>

#include <windows.h>

#include "util/cleanup_slots.h"

namespace fdipack_cli::platform {

namespace {

// Held by TerminationSignalsHeld; the control handler takes it and never
// gives it back, as the process ends once the handler has run.
SRWLOCK g_staging = SRWLOCK_INIT;
// Only the main thread holds: the outermost hold takes the lock.
int g_holds = 0;

void CarryOut(CleanupAction action, const cleanup::Slot& slot) {
    switch (action) {
        case CleanupAction::RemoveFile: ::DeleteFileW(slot.path.data()); break;
        case CleanupAction::RemoveFolder: {
            // The handler runs on a thread of its own and may allocate.
            std::error_code ec;
            std::filesystem::remove_all(slot.path.data(), ec);
            break;
        }
        case CleanupAction::MoveBack: ::MoveFileExW(slot.path.data(), slot.restoreTo.data(), MOVEFILE_WRITE_THROUGH); break;
    }
}

// Runs on a thread the system starts for the event, while the main thread
// goes on: the lock makes it wait for a path being staged to be registered.
BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            ::AcquireSRWLockExclusive(&g_staging);
            cleanup::ForEachRegistered(CarryOut);
            break;
        default: break;
    }
    // Not handled: the system's own handler ends the process.
    return FALSE;
}

}  // namespace

void CleanUpOnTerminationSignals() { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

TerminationSignalsHeld::TerminationSignalsHeld() {
    if (g_holds++ == 0) ::AcquireSRWLockExclusive(&g_staging);
    m_held = true;
}

TerminationSignalsHeld::~TerminationSignalsHeld() {
    if (m_held && --g_holds == 0) ::ReleaseSRWLockExclusive(&g_staging);
}

}  // namespace fdipack_cli::platform
