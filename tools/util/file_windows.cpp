#include <random>
#include <string>

#include <windows.h>

#include "util/platform_file.h"

namespace fdipack_cli::platform {

namespace fs = std::filesystem;

namespace {

std::error_code LastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t Value(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// Other processes may read, write, rename or delete the file while such a handle is open, so
// looking at an input does not lock it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The largest single ReadFile or WriteFile.
constexpr std::size_t kChunk = 1u << 30;

// Six characters for a name of work in progress.
std::wstring UniqueSuffix() {
    static std::random_device source;
    static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::wstring suffix;
    // The array has 37 elements with its terminating null; taking 1 off leaves 36, so the null is
    // never picked.
    for (int i = 0; i < 6; ++i) suffix += kLetters[source() % (sizeof kLetters / sizeof kLetters[0] - 1)];
    return suffix;
}

// Tries names until one is new: `make` returns false when the name was taken.
template <typename Make>
std::error_code MakeUnique(const fs::path& prefix, fs::path& made, Make make) {
    // The limit keeps the loop from running forever if every name drawn is taken.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = prefix.native() + UniqueSuffix();
        if (make(name)) {
            made = name;
            return {};
        }
        // `make` must return with the error of its failed call still in place. Only a taken name
        // is worth another try: a missing folder, say, would fail for every suffix. Files report
        // ERROR_FILE_EXISTS and folders ERROR_ALREADY_EXISTS.
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return LastError();
    }
    return {ERROR_FILE_EXISTS, std::system_category()};
}

std::optional<FileIdentity> IdentityOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
    // and low 2 give 0x100000002.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

// A process without a standard stream gets no handle (nullptr), which reads
// and writes then report.
File File::StandardInput() noexcept { return {Value(::GetStdHandle(STD_INPUT_HANDLE)), false}; }
File File::StandardOutput() noexcept { return {Value(::GetStdHandle(STD_OUTPUT_HANDLE)), false}; }

std::error_code File::OpenToRead(const fs::path& path, File& file) {
    // Backup semantics open a folder too, so that it is reported as one.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as a null handle.
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    file = File(Value(handle), true);
    return {};
}

std::error_code File::OpenToWrite(const fs::path& path, File& file) {
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    file = File(Value(handle), true);
    return {};
}

std::error_code File::CreateUnique(const fs::path& prefix, File& file, fs::path& made) {
    return MakeUnique(prefix, made, [&](const std::wstring& name) {
        // CREATE_NEW fails if the name exists, which is what lets MakeUnique notice a collision.
        // Others may read, rename or delete the file meanwhile, but not open it for writing.
        const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        file = File(Value(handle), true);
        return true;
    });
}

std::error_code File::CreateNew(const fs::path& path, File& file) {
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return std::make_error_code(std::errc::file_exists);
        return LastError();
    }
    file = File(Value(handle), true);
    return {};
}

std::error_code File::Status(FileStatus& status) const {
    status = {};
    ::SetLastError(NO_ERROR);
    switch (::GetFileType(Handle(m_handle))) {
        case FILE_TYPE_CHAR: status.type = fs::file_type::character; return {};
        case FILE_TYPE_PIPE: status.type = fs::file_type::fifo; return {};
        case FILE_TYPE_DISK: break;
        default:
            // FILE_TYPE_UNKNOWN stands both for a failed call and for a type the system cannot
            // name. The error was cleared before the call, so a code found here means failure;
            // otherwise the type stays unknown and the call succeeds.
            if (::GetLastError() != NO_ERROR) return LastError();
            return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(Handle(m_handle), &info)) return LastError();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        status.type = fs::file_type::directory;
        return {};
    }
    status.type = fs::file_type::regular;
    const auto size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    LARGE_INTEGER at{};
    // Moving by zero from the current position changes nothing and only reports where the handle
    // stands.
    if (!::SetFilePointerEx(Handle(m_handle), LARGE_INTEGER{}, &at, FILE_CURRENT)) return LastError();
    const auto position = static_cast<std::uint64_t>(at.QuadPart);
    // Both values are unsigned, so the comparison keeps a position past the end from wrapping
    // round: size 100 at position 120 gives 0.
    status.bytesLeft = size > position ? size - position : 0;
    return {};
}

std::error_code File::Read(std::span<std::uint8_t> into, std::size_t& got) {
    DWORD n = 0;
    // The cap must come before the cast: a span of 4 GiB would become a DWORD of 0, and the empty
    // read would look like the end of the file.
    const auto want = static_cast<DWORD>(into.size() < kChunk ? into.size() : kChunk);
    if (!::ReadFile(Handle(m_handle), into.data(), want, &n, nullptr)) {
        // The writer of a pipe has gone: the end of the input.
        if (::GetLastError() != ERROR_BROKEN_PIPE) return LastError();
        n = 0;
    }
    got = n;
    return {};
}

std::error_code File::WriteAll(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t left = bytes.size() - done;
        DWORD n = 0;
        // At most 1 GiB goes out per call, so 2.5 GiB takes at least three; `done` advances by
        // what was really written.
        if (!::WriteFile(Handle(m_handle), bytes.data() + done, static_cast<DWORD>(left < kChunk ? left : kChunk), &n,
                         nullptr))
            return LastError();
        done += n;
    }
    return {};
}

// A new file's permissions come from its folder on Windows: only the bytes
// need flushing.
std::error_code File::Persist() {
    // Flushing needs a handle with write access, which CreateUnique asks for.
    if (!::FlushFileBuffers(Handle(m_handle))) return LastError();
    return {};
}

std::error_code File::Release(std::intptr_t handle) noexcept {
    if (!::CloseHandle(Handle(handle))) return LastError();
    return {};
}

std::error_code CreateUniqueFolder(const fs::path& prefix, fs::path& made) {
    return MakeUnique(prefix, made, [](const std::wstring& name) { return ::CreateDirectoryW(name.c_str(), nullptr) != 0; });
}

// A new folder's permissions come from the folder it is in.
std::error_code GiveNewFolderPermissions(const fs::path&) { return {}; }

std::error_code Rename(const fs::path& from, const fs::path& to) {
    // Copying is not allowed by these flags, so a target on another volume fails instead of being
    // copied there piece by piece.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return LastError();
    return {};
}

// MoveFileExW swaps nothing; the caller moves the old name aside instead.
std::error_code Exchange(const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::operation_not_supported);
}

// Windows has no flush of a volume short of administrator rights, so each
// file is flushed, all of them after all are written; a folder's entries
// are the file system's, and the renames write through.
std::error_code PersistFolder(const File&, const fs::path& path, std::span<const fs::path> names) {
    for (const auto& name : names) {
        const HANDLE handle = ::CreateFileW((path / name).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return LastError();
        const bool flushed = ::FlushFileBuffers(handle) != 0;
        const auto error = LastError();
        ::CloseHandle(handle);
        if (!flushed) return error;
    }
    return {};
}

std::error_code SyncFolder(const fs::path&) { return {}; }

std::optional<FileIdentity> IdentityOf(const fs::path& path) {
    // Neither read nor write access: only the file's attributes are asked for.
    const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    // The identity is read before the handle is closed, and the close happens whether or not it
    // could be told.
    const auto identity = IdentityOfHandle(handle);
    ::CloseHandle(handle);
    return identity;
}

// The handle belongs to the process and is left open, unlike the one IdentityOf opens for itself.
std::optional<FileIdentity> IdentityOfStandardInput() { return IdentityOfHandle(::GetStdHandle(STD_INPUT_HANDLE)); }

}  // namespace fdipack_cli::platform
