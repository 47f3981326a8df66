/*
 * Holds an exclusive lock on a file's first byte for as long as its handle stays open, with the
 * handle kept as an integer in m_handle.
 */
#include <windows.h>

#include "file_lock.h"

namespace fdipack_fuzz {

// A lock held before is given up first, even when the new attempt then fails.
bool FileLock::Take(const std::filesystem::path& path, bool create) {
    Release();
    // Shared for delete, so that the folder holding it can still be removed.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED at{};
    // Fails at once instead of waiting when another handle has the byte locked; the byte may lie
    // past the end of an empty file.
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        ::CloseHandle(handle);
        return false;
    }
    m_handle = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

void FileLock::Release() noexcept {
    if (m_handle == kNone) return;
    ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));  // releases the lock
    m_handle = kNone;
}

}  // namespace fdipack_fuzz
