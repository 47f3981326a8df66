// Process ids for the cli harness's scratch folders, which are named by the
// process that made them (fuzz/posix/, fuzz/windows/).
#pragma once

namespace fdipack_fuzz {

long CurrentProcessId();
// Whether no process has the id `pid` any more.
bool ProcessHasEnded(long pid);

}  // namespace fdipack_fuzz
