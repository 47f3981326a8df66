// The operating system calls behind reading inputs and publishing outputs:
// open files and the standard streams, what kind of file a handle reaches,
// names made unique for work in progress, durable renames and file identity.
// Failures come back as the system's error codes; file_io.cpp words them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

namespace fdipack_cli::platform {

// What a handle reaches, and for a regular file how many bytes lie between
// the current position and its end.
struct FileStatus {
    std::filesystem::file_type type = std::filesystem::file_type::unknown;
    std::uint64_t bytesLeft = 0;
};

// The same file whatever name or link leads there: device and inode on POSIX,
// volume serial number and file index on Windows.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// An open file. A standard stream is never closed by its File.
class File {
public:
    File() = default;
    ~File() { Close(); }
    File(File&& other) noexcept : m_handle(other.m_handle), m_owned(other.m_owned) { other.m_handle = kNoHandle; }
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            Close();
            m_handle = other.m_handle;
            m_owned = other.m_owned;
            other.m_handle = kNoHandle;
        }
        return *this;
    }

    static File StandardInput() noexcept;
    static File StandardOutput() noexcept;

    // Opens an existing file or folder to read, without waiting for a pipe's
    // writer and without making a terminal the controlling one.
    static std::error_code OpenToRead(const std::filesystem::path& path, File& file);
    // Opens an existing device or pipe to write, without creating anything,
    // without waiting for a pipe's reader (a pipe without one fails, ENXIO on
    // POSIX) and without making a terminal the controlling one; the writes
    // then wait as usual.
    static std::error_code OpenToWrite(const std::filesystem::path& path, File& file);
    // Creates a new file named `prefix` plus six characters that make the name
    // unique, readable and writable by its owner alone until Persist().
    static std::error_code CreateUnique(const std::filesystem::path& prefix, File& file,
                                        std::filesystem::path& made);
    // Creates the file `path`, which must not exist yet (std::errc::file_exists
    // when it does, a link there included), with the permissions of a new file.
    static std::error_code CreateNew(const std::filesystem::path& path, File& file);

    bool IsOpen() const noexcept { return m_handle != kNoHandle; }
    std::error_code Status(FileStatus& status) const;
    // Reads up to `into.size()` bytes; `got` is 0 at the end of the file.
    std::error_code Read(std::span<std::uint8_t> into, std::size_t& got);
    std::error_code WriteAll(std::span<const std::uint8_t> bytes);
    // Gives a file made by CreateUnique the permissions of a new file and
    // puts its bytes on disk.
    std::error_code Persist();
    // Closes now, with the error a delayed write may report.
    std::error_code Close() noexcept {
        if (!IsOpen()) return {};
        const std::intptr_t handle = m_handle;
        m_handle = kNoHandle;
        return m_owned ? Release(handle) : std::error_code{};
    }

private:
    friend std::error_code PersistFolder(const File&, const std::filesystem::path&,
                                         std::span<const std::filesystem::path>);
    static constexpr std::intptr_t kNoHandle = -1;
    File(std::intptr_t handle, bool owned) noexcept : m_handle(handle), m_owned(owned) {}
    static std::error_code Release(std::intptr_t handle) noexcept;

    std::intptr_t m_handle = kNoHandle;  // a descriptor on POSIX, a HANDLE on Windows
    bool m_owned = true;
};

// Creates a new folder named `prefix` plus six characters that make the name
// unique, open to its owner alone.
std::error_code CreateUniqueFolder(const std::filesystem::path& prefix, std::filesystem::path& made);
// Gives a folder made by CreateUniqueFolder the permissions of a new folder.
std::error_code GiveNewFolderPermissions(const std::filesystem::path& path);

// Renames `from` to `to` in one step, replacing a file at `to`, and returns
// once the system reports the new name written.
std::error_code Rename(const std::filesystem::path& from, const std::filesystem::path& to);
// Swaps the names `a` and `b` in one step, both of which exist;
// std::errc::operation_not_supported where the system or the file system
// cannot.
std::error_code Exchange(const std::filesystem::path& a, const std::filesystem::path& b);

// Puts on disk the files `names` of the folder `path` (written and closed)
// and the folder's entries, with as few waits for the disk as the system
// allows: on Linux one sync of the whole file system (syncfs through
// `folder`, open on the folder since before the files were written, so that
// it also reports a write of theirs that failed in the background); else each
// file's bytes, then the folder.
std::error_code PersistFolder(const File& folder, const std::filesystem::path& path,
                              std::span<const std::filesystem::path> names);
// Puts the entries of the folder `path` on disk: after a rename inside it,
// the new name. A file system that cannot sync a folder is taken to keep its
// entries itself.
std::error_code SyncFolder(const std::filesystem::path& path);

// The identity of the file `path` leads to (following links), or of what
// standard input reads; nothing when it cannot be told.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);
std::optional<FileIdentity> IdentityOfStandardInput();

}  // namespace fdipack_cli::platform
