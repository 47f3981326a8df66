/*
 * Asks POSIX about process ids.
 */
#include <cerrno>

#include <signal.h>
#include <unistd.h>

#include "process_ids.h"

namespace fdipack_fuzz {

long CurrentProcessId() { return static_cast<long>(::getpid()); }

// Signal 0 delivers nothing; an EPERM failure still counts as running.
bool ProcessHasEnded(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace fdipack_fuzz
