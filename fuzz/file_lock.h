// A lock on a file that lives as long as the process holding it, however the
// process ends, and that any process can test: by fcntl open-file-description
// locks on POSIX, by LockFileEx on Windows (under wine both reach the same
// kernel locks). Unlike a process id, it means the same in every pid
// namespace. fuzz/posix/, fuzz/windows/.
#pragma once

#include <cstdint>
#include <filesystem>

namespace fdipack_fuzz {

class FileLock {
public:
    FileLock() = default;
    ~FileLock() { Release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens `path`, creating it when `create`, and takes the lock without
    // waiting; false when the file cannot be opened or another holds the lock.
    bool Take(const std::filesystem::path& path, bool create);
    void Release() noexcept;
    bool Held() const noexcept { return m_handle != kNone; }

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t m_handle = kNone;  // a descriptor on POSIX, a HANDLE on Windows
};

}  // namespace fdipack_fuzz
