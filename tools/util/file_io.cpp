#include "util/file_io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include "util/cli_errors.h"
#include "util/platform.h"

namespace fdipack_cli {

namespace fs = std::filesystem;
using platform::CleanupAction;

namespace {

std::string QuotedPath(const fs::path& path) { return Quoted(path.string()); }

CliError IoFailure(const std::string& what, const fs::path& path, int error) {
    return IoError(what + " " + QuotedPath(path) + ": " + std::strerror(error));
}

// A name beside `target` for work in progress: same folder, so that the final
// rename does not cross file systems; hidden, so that it is not mistaken for output.
std::string StagingTemplate(const fs::path& target, const char* kind) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::string name = ".";
    name += target.filename().string();
    name += '.';
    name += kind;
    name += "-XXXXXX";
    return (folder / name).string();
}

void WriteAll(int fd, std::span<const std::uint8_t> bytes, const fs::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw IoFailure("cannot write", path, errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

// mkstemp makes files readable by their owner only; outputs get the usual
// permissions of a new file instead.
mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    // GCOVR_EXCL_START: opening a socket fails before its kind is asked, and no other kind is left
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
    // GCOVR_EXCL_STOP
}

CliError TooLarge(const std::string& name, std::uint64_t size, const InputLimit& limit) {
    return IoError(name + " is " + std::to_string(size) + " bytes, more than " + limit.what + " (" +
                   std::to_string(limit.bytes) + " bytes)");
}

// Reads until end of file, at most `limit` bytes, into `bytes` from its current size on.
void ReadUntilEnd(int fd, std::vector<std::uint8_t>& bytes, std::size_t limit, const std::string& name) {
    std::size_t done = bytes.size();
    bytes.resize(limit);
    while (done < limit) {
        const auto n = ::read(fd, bytes.data() + done, limit - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw IoError("cannot read " + name + ": " + std::strerror(errno));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
}

struct FileIdentity {
    dev_t device;
    ino_t inode;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> IdentityOf(const fs::path& path) {
    struct stat info {};
    const int result = path == kStandardStream ? ::fstat(STDIN_FILENO, &info) : ::stat(path.c_str(), &info);
    if (result != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

}  // namespace

std::string Quoted(const std::string& path) {
    std::string quoted = "'";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\'' || c == '\\') {
            std::array<char, 8> escape{};
            std::snprintf(escape.data(), escape.size(), "\\x%02X", byte);
            quoted += escape.data();
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

bool IsWithinFolder(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // the trailing element of a path ending in '/'
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

fs::path WithoutTrailingSeparator(fs::path path) {
    while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

std::vector<std::uint8_t> ReadFileBytes(const fs::path& path, const InputLimit& limit) {
    // Opened without blocking, so that a pipe without a writer is refused at
    // once instead of waiting for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw IoFailure("cannot open", path, errno);
    std::vector<std::uint8_t> bytes;
    try {
        struct stat info {};
        if (::fstat(fd, &info) != 0) throw IoFailure("cannot read", path, errno);
        if (!S_ISREG(info.st_mode))
            throw IoError("cannot read " + QuotedPath(path) + ": it is " + KindOf(info.st_mode) + ", not a regular file");
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (size > limit.bytes) throw TooLarge(QuotedPath(path), size, limit);
        // A file that grows while it is read is read as far as its size then.
        ReadUntilEnd(fd, bytes, static_cast<std::size_t>(size), QuotedPath(path));
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return bytes;
}

std::vector<std::uint8_t> ReadStandardInput(const InputLimit& limit) {
    const std::string name = "standard input";
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0) throw IoError("cannot read " + name + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode))
        throw IoError("cannot read " + name + ": it is " + KindOf(info.st_mode) + ", not a regular file or a pipe");
    if (S_ISREG(info.st_mode)) {
        const auto at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        const auto size = static_cast<std::uint64_t>(info.st_size - (at > 0 ? at : 0));
        if (size > limit.bytes) throw TooLarge(name, size, limit);
    }
    // Grown in steps up to one byte past the limit, which tells a longer input apart.
    std::vector<std::uint8_t> bytes;
    const std::size_t cap = static_cast<std::size_t>(limit.bytes) + 1;
    for (std::size_t step = std::size_t{1} << 20; bytes.size() < cap; step *= 2) {
        const std::size_t before = bytes.size();
        ReadUntilEnd(STDIN_FILENO, bytes, std::min(cap, before + step), name);
        if (bytes.size() < std::min(cap, before + step)) break;  // end of input
    }
    if (bytes.size() > limit.bytes) throw IoError(name + " holds more than " + limit.what + " (" +
                                                  std::to_string(limit.bytes) + " bytes)");
    return bytes;
}

void RequireWritableOutput(const fs::path& path, bool force) {
    std::error_code ec;
    if (!force && fs::exists(fs::symlink_status(path, ec)))
        throw IoError("output " + QuotedPath(path) + " exists; use --force to replace it");
}

void RefuseOutputOverInputs(const fs::path& output, const std::vector<fs::path>& inputs) {
    const auto target = IdentityOf(output);
    if (!target) return;
    for (const auto& input : inputs)
        if (IdentityOf(input) == target)
            throw UsageError("output " + QuotedPath(output) + " is the same file as the input " + QuotedPath(input) +
                             "; inputs are never replaced");
}

void RefuseOutputInsideFolder(const fs::path& output, const fs::path& folder) {
    std::error_code ec;
    // The output's own name is not followed: a link there is replaced, not written through.
    const fs::path named = fs::absolute(WithoutTrailingSeparator(output), ec);
    const fs::path place = fs::weakly_canonical(named.parent_path(), ec) / named.filename();
    const fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (!ec && IsWithinFolder(place, base))
        throw UsageError("output " + QuotedPath(output) + " lies inside the folder being packed, " + QuotedPath(folder));
}

StagedFile::StagedFile(fs::path target, bool force) : m_target(std::move(target)) {
    RequireWritableOutput(m_target, force);
    struct stat info {};
    // Renaming over a device node or a folder would replace it, not write to it.
    if (::lstat(m_target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
        throw IoError("output " + QuotedPath(m_target) + " is " + KindOf(info.st_mode) + ", not a regular file");
    m_staging = StagingTemplate(m_target, "tmp");
    const platform::TerminationSignalsHeld held;
    m_fd = ::mkstemp(m_staging.data());
    if (m_fd < 0) throw IoFailure("cannot create a file beside", m_target, errno);
    m_cleanup = platform::RegisterCleanup(CleanupAction::RemoveFile, m_staging);
}

StagedFile::~StagedFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_staging.empty()) ::unlink(m_staging.c_str());
    platform::UnregisterCleanup(m_cleanup);
}

void StagedFile::Write(std::span<const std::uint8_t> bytes) { WriteAll(m_fd, bytes, m_staging); }

void StagedFile::Commit() {
    if (::fchmod(m_fd, 0666 & ~CurrentUmask()) != 0 || ::fsync(m_fd) != 0) throw IoFailure("cannot write", m_staging, errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) throw IoFailure("cannot write", m_staging, errno);
    if (::rename(m_staging.c_str(), m_target.c_str()) != 0) throw IoFailure("cannot write", m_target, errno);
    m_staging.clear();
}

void WriteFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes, bool force) {
    StagedFile file(path, force);
    file.Write(bytes);
    file.Commit();
}

void WriteTextAtomically(const fs::path& path, const std::string& text, bool force) {
    WriteFileAtomically(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, force);
}

StagedFolder::StagedFolder(fs::path target, bool force)
    : m_target(WithoutTrailingSeparator(std::move(target))), m_force(force) {
    RequireWritableOutput(m_target, m_force);
    std::error_code ec;
    if (fs::exists(m_target, ec) && !fs::is_directory(m_target, ec))
        throw IoError("output " + QuotedPath(m_target) + " exists and is not a folder");
    std::string name = StagingTemplate(m_target, "tmp");
    const platform::TerminationSignalsHeld held;
    if (::mkdtemp(name.data()) == nullptr) throw IoFailure("cannot create a folder beside", m_target, errno);
    m_staging = name;
    m_cleanup = platform::RegisterCleanup(CleanupAction::RemoveFolder, name);
}

StagedFolder::~StagedFolder() {
    if (!m_published) {
        std::error_code ec;
        fs::remove_all(m_staging, ec);
    }
    platform::UnregisterCleanup(m_cleanup);
}

void StagedFolder::Publish() {
    // Permissions of a folder made by mkdtemp are 0700; give it the usual ones.
    std::error_code ec;
    fs::permissions(m_staging, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec, ec);
    if (!fs::exists(fs::symlink_status(m_target, ec))) {
        if (::rename(m_staging.c_str(), m_target.c_str()) != 0) throw IoFailure("cannot create", m_target, errno);
        m_published = true;
        return;
    }
    if (!m_force) throw IoError("output " + QuotedPath(m_target) + " exists; use --force to replace it");
    // Move the old folder aside first, so that the target is never missing
    // both the old and the new content if the second rename fails or a signal
    // ends the process in between.
    std::string aside = StagingTemplate(m_target, "old");
    if (::mkdtemp(aside.data()) == nullptr) throw IoFailure("cannot replace", m_target, errno);
    fs::remove(aside, ec);
    const int moveBack = platform::RegisterCleanup(CleanupAction::MoveBack, aside, m_target.string());
    if (::rename(m_target.c_str(), aside.c_str()) != 0) {
        const int error = errno;
        platform::UnregisterCleanup(moveBack);
        throw IoFailure("cannot replace", m_target, error);
    }
    if (::rename(m_staging.c_str(), m_target.c_str()) != 0) {
        const int error = errno;
        ::rename(aside.c_str(), m_target.c_str());
        platform::UnregisterCleanup(moveBack);
        throw IoFailure("cannot replace", m_target, error);
    }
    m_published = true;
    platform::UnregisterCleanup(moveBack);
    // The old folder held only files an earlier unpack wrote: remove those and
    // the folder, and leave anything else that appeared meanwhile.
    if (fs::is_symlink(fs::symlink_status(aside, ec))) {
        fs::remove(aside, ec);  // a link replaced: the folder it leads to is not ours
        return;
    }
    const int removeOld = platform::RegisterCleanup(CleanupAction::RemoveFolder, aside);
    for (const auto& entry : fs::directory_iterator(aside, ec))
        if (entry.is_regular_file(ec) || entry.is_symlink(ec)) fs::remove(entry.path(), ec);
    fs::remove(aside, ec);
    platform::UnregisterCleanup(removeOld);
}

}  // namespace fdipack_cli
