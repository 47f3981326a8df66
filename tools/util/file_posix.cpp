/*
 * Carries out file and folder work with POSIX calls and hands failures back as error codes taken
 * from errno, or as an empty optional where an identity is asked for. Outputs are created under
 * unique names with owner-only permissions, filled, then given the usual permissions and flushed
 * before a rename puts them in place. A folder's files go in through CreateNew and are flushed
 * together by PersistFolder; SyncFolder then makes the rename in the parent folder last.
 * Identities pair device and inode, so two paths can be compared as files.
 */
#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/platform_file.h"

namespace fdipack_cli::platform {

namespace fs = std::filesystem;

namespace {

// Must run before any other call that can change errno, close included.
std::error_code LastError() { return {errno, std::system_category()}; }

int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

fs::file_type TypeOf(mode_t mode) {
    if (S_ISREG(mode)) return fs::file_type::regular;
    if (S_ISDIR(mode)) return fs::file_type::directory;
    if (S_ISFIFO(mode)) return fs::file_type::fifo;
    if (S_ISCHR(mode)) return fs::file_type::character;
    if (S_ISBLK(mode)) return fs::file_type::block;
    if (S_ISSOCK(mode)) return fs::file_type::socket;
    return fs::file_type::unknown;
}

// mkstemp and mkdtemp make files for their owner alone; outputs get the usual
// permissions of a new file instead.
mode_t CurrentUmask() {
    // The mask can only be read by setting another, so the old one is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A file system without permissions (FAT through FUSE, some network shares)
// refuses to set them: the file then keeps the ones it has, as any file there does.
bool HasNoPermissions(int error) { return error == ENOSYS || error == ENOTSUP || error == EPERM; }

// mkstemp and mkdtemp need the six X's at the end and overwrite them in place, so callers keep the
// result in a string of their own.
std::string Template(const fs::path& prefix) { return prefix.native() + "XXXXXX"; }

std::optional<FileIdentity> IdentityFrom(int result, const struct stat& info) {
    if (result != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

File File::StandardInput() noexcept { return {STDIN_FILENO, false}; }
File File::StandardOutput() noexcept { return {STDOUT_FILENO, false}; }

std::error_code File::OpenToRead(const fs::path& path, File& file) {
    // With O_NONBLOCK, opening a pipe that has no writer returns at once instead of waiting;
    // Status can then tell what was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return LastError();
    file = File(fd, true);
    return {};
}

std::error_code File::OpenToWrite(const fs::path& path, File& file) {
    // O_NONBLOCK makes a pipe without a reader fail here (ENXIO) instead of blocking until one
    // comes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return LastError();
    file = File(fd, true);
    // Once open, the descriptor goes back to blocking: otherwise a full pipe would give EAGAIN,
    // which WriteAll returns as an error.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return LastError();
    return {};
}

std::error_code File::CreateUnique(const fs::path& prefix, File& file, fs::path& made) {
    std::string name = Template(prefix);
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return LastError();
    file = File(fd, true);
    made = name;
    return {};
}

// The umask applies to 0666 here, so 022 gives 0644 and no later change of permissions is needed.
// A taken name gives EEXIST, which compares equal to std::errc::file_exists.
std::error_code File::CreateNew(const fs::path& path, File& file) {
    // O_NOFOLLOW with O_EXCL: a link at the name counts as taken, and is never followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return LastError();
    file = File(fd, true);
    return {};
}

std::error_code File::Status(FileStatus& status) const {
    struct stat info {};
    if (::fstat(Descriptor(m_handle), &info) != 0) return LastError();
    status.type = TypeOf(info.st_mode);
    status.bytesLeft = 0;
    if (status.type == fs::file_type::regular) {
        const auto at = ::lseek(Descriptor(m_handle), 0, SEEK_CUR);
        // Counts from the current position: size 100 at offset 30 leaves 70. A failed lseek (-1)
        // counts as offset 0, and a position at or past the end leaves 0.
        if (info.st_size > at) status.bytesLeft = static_cast<std::uint64_t>(info.st_size - (at > 0 ? at : 0));
    }
    return {};
}

// One successful read, which may give fewer bytes than asked for; `got` is 0 at the end of the
// input.
std::error_code File::Read(std::span<std::uint8_t> into, std::size_t& got) {
    for (;;) {
        const auto n = ::read(Descriptor(m_handle), into.data(), into.size());
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return {};
        }
        if (errno != EINTR) return LastError();
    }
}

std::error_code File::WriteAll(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(Descriptor(m_handle), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        // A write may take only part: if 4 of 10 bytes go out, the next starts at offset 4 with 6
        // left.
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::error_code File::Persist() {
    // Permissions are set before fsync so that it covers them too; a umask of 022 gives 0644.
    if (::fchmod(Descriptor(m_handle), 0666 & ~CurrentUmask()) != 0 && !HasNoPermissions(errno)) return LastError();
    if (::fsync(Descriptor(m_handle)) != 0) return LastError();
    return {};
}

// A failed close is reported and not repeated: on Linux the descriptor is gone even then, and its
// number may already be in use again.
std::error_code File::Release(std::intptr_t handle) noexcept {
    if (::close(Descriptor(handle)) != 0) return LastError();
    return {};
}

std::error_code CreateUniqueFolder(const fs::path& prefix, fs::path& made) {
    std::string name = Template(prefix);
    if (::mkdtemp(name.data()) == nullptr) return LastError();
    made = name;
    return {};
}

std::error_code GiveNewFolderPermissions(const fs::path& path) {
    // mkdtemp makes the folder 0700; a umask of 022 turns it into 0755.
    if (::chmod(path.c_str(), 0777 & ~CurrentUmask()) != 0 && !HasNoPermissions(errno)) return LastError();
    return {};
}

std::error_code Rename(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return LastError();
    return {};
}

std::error_code Exchange(const fs::path& a, const fs::path& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
    // EINVAL: a file system without it (NFS, some FUSE); ENOSYS: a kernel before 3.15.
    if (errno != EINVAL && errno != ENOSYS) return LastError();
#else
    (void)a;
    (void)b;
#endif
    // The one answer for "cannot swap here", so that a caller can tell it from a real failure and
    // move the old name aside instead.
    return std::make_error_code(std::errc::operation_not_supported);
}

std::error_code PersistFolder(const File& folder, const fs::path& path, std::span<const fs::path> names) {
#if defined(__linux__)
    // One flush of the file system instead of one per file: each fsync waits
    // for a journal commit of its own, milliseconds on a busy disk.
    (void)path;
    (void)names;
    if (::syncfs(Descriptor(folder.m_handle)) != 0) return LastError();
    return {};
#else
    for (const auto& name : names) {
        const int fd = ::open((path / name).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return LastError();
        const bool synced = ::fsync(fd) == 0;
        // Saved before close can change errno; it means something only when the sync failed.
        const auto error = LastError();
        ::close(fd);
        if (!synced) return error;
    }
    // The folder comes last, for the entries that name the files just flushed.
    if (::fsync(Descriptor(folder.m_handle)) != 0) return LastError();
    return {};
#endif
}

std::error_code SyncFolder(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError();
    // EINVAL and ENOTSUP come from file systems that cannot sync a folder, and count as done.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    const auto error = LastError();
    ::close(fd);
    return synced ? std::error_code{} : error;
}

std::optional<FileIdentity> IdentityOf(const fs::path& path) {
    struct stat info {};
    // stat follows links, so a link and the file it leads to have the same identity.
    const int result = ::stat(path.c_str(), &info);
    return IdentityFrom(result, info);
}

std::optional<FileIdentity> IdentityOfStandardInput() {
    struct stat info {};
    const int result = ::fstat(STDIN_FILENO, &info);
    return IdentityFrom(result, info);
}

}  // namespace fdipack_cli::platform
