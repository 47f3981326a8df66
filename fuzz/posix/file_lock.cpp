#include <fcntl.h>
#include <unistd.h>

#include "file_lock.h"

namespace fdipack_fuzz {

namespace {

// Open-file-description locks belong to the open file, not to the process, so
// that a second open in the same process tests the lock as another process
// would; they conflict with the classic locks other programs (wine) take.
#if defined(F_OFD_SETLK)
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;
#endif

}  // namespace

bool FileLock::Take(const std::filesystem::path& path, bool create) {
    Release();
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    if (::fcntl(fd, kSetLock, &lock) != 0) {
        ::close(fd);
        return false;
    }
    m_handle = fd;
    return true;
}

void FileLock::Release() noexcept {
    if (m_handle == kNone) return;
    ::close(static_cast<int>(m_handle));  // releases the lock
    m_handle = kNone;
}

}  // namespace fdipack_fuzz
