#include <windows.h>

#include "process_ids.h"

namespace fdipack_fuzz {

long CurrentProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

bool ProcessHasEnded(long pid) {
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // No such process; a process of another user is taken as running.
    if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
    const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

}  // namespace fdipack_fuzz
