/*
 * Reads whole files and puts outputs in place through a temporary sibling and a rename.
 * WriteFileAtomically does this for one file in a single call. StagedFolder spreads it over its
 * lifetime: the constructor makes the temporary folder, the caller fills Path(), and Publish()
 * renames it to the target. Both share StagingTemplate for names and RequireWritableOutput for the
 * rule on existing outputs.
 */
#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include "cli_errors.h"

namespace fdipack_cli {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const fs::path& path) {
    std::string quoted = "'";
    quoted += path.string();
    quoted += '\'';
    return quoted;
}

// Builds the error without throwing it; `error` is an errno value that the caller took.
CliError IoFailure(const std::string& what, const fs::path& path, int error) {
    return IoError(what + " " + Quoted(path) + ": " + std::strerror(error));
}

// A name beside `target` for work in progress: same folder, so that the final
// rename does not cross file systems; hidden, so that it is not mistaken for output.
std::string StagingTemplate(const fs::path& target, const char* kind) {
    // A bare name has no parent: "out.bin" with kind "tmp" gives "./.out.bin.tmp-XXXXXX". mkstemp
    // and mkdtemp need the six X at the end and overwrite them in place.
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
    // write may take fewer bytes than asked. If 4096 of 10000 go out, the next call starts at byte
    // 4096 with 5904 left.
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // Interrupted before anything was written, so the same range is tried again.
            if (errno == EINTR) continue;
            throw IoFailure("cannot write", path, errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

// mkstemp makes files readable by their owner only; outputs get the usual
// permissions of a new file instead.
mode_t CurrentUmask() {
    // The mask can be read only by setting it, so it is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const fs::path& path) {
    std::error_code ec;
    // Opening a folder as a stream can succeed on POSIX systems and fail only at the read, hence
    // the separate check.
    if (fs::is_directory(path, ec)) throw IoError("cannot read " + Quoted(path) + ": it is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw IoFailure("cannot open", path, errno != 0 ? errno : ENOENT);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw IoFailure("cannot read", path, errno != 0 ? errno : EIO);
    return bytes;
}

void RequireWritableOutput(const fs::path& path, bool force) {
    std::error_code ec;
    // The link itself is examined, so a dangling symbolic link also counts as existing.
    if (!force && fs::exists(fs::symlink_status(path, ec)))
        throw IoError("output " + Quoted(path) + " exists; use --force to replace it");
}

void WriteFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes, bool force) {
    RequireWritableOutput(path, force);
    std::error_code ec;
    // Refused even with `force`, since a file cannot be renamed over a folder.
    if (fs::is_directory(path, ec)) throw IoError("output " + Quoted(path) + " is a folder");
    std::string name = StagingTemplate(path, "tmp");
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw IoFailure("cannot create a file beside", path, errno);
    try {
        WriteAll(fd, bytes, name);
        // A umask of 022 gives 0644. fsync comes before the rename so that the final name does not
        // reach the disk ahead of the content.
        if (::fchmod(fd, 0666 & ~CurrentUmask()) != 0 || ::fsync(fd) != 0)
            throw IoFailure("cannot write", name, errno);
        if (::close(fd) != 0) {
            ::unlink(name.c_str());
            throw IoFailure("cannot write", name, errno);
        }
    } catch (...) {
        ::close(fd);
        ::unlink(name.c_str());
        throw;
    }
    if (::rename(name.c_str(), path.c_str()) != 0) {
        // Saved first, because unlink may change errno.
        const int error = errno;
        ::unlink(name.c_str());
        throw IoFailure("cannot write", path, error);
    }
}

void WriteTextAtomically(const fs::path& path, const std::string& text, bool force) {
    WriteFileAtomically(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, force);
}

// The folder is made after the checks: a constructor that throws does not run the destructor, so
// an earlier one would be left behind.
StagedFolder::StagedFolder(fs::path target, bool force) : m_target(std::move(target)), m_force(force) {
    RequireWritableOutput(m_target, m_force);
    std::error_code ec;
    if (fs::exists(m_target, ec) && !fs::is_directory(m_target, ec))
        throw IoError("output " + Quoted(m_target) + " exists and is not a folder");
    std::string name = StagingTemplate(m_target, "tmp");
    if (::mkdtemp(name.data()) == nullptr) throw IoFailure("cannot create a folder beside", m_target, errno);
    m_staging = name;
}

StagedFolder::~StagedFolder() {
    if (m_published) return;
    std::error_code ec;
    fs::remove_all(m_staging, ec);
}

void StagedFolder::Publish() {
    // Permissions of a folder made by mkdtemp are 0700; give it the usual ones.
    std::error_code ec;
    fs::permissions(m_staging, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec, ec);
    // Checked again, as the target may have appeared since the constructor ran.
    if (fs::exists(fs::symlink_status(m_target, ec))) {
        if (!m_force) throw IoError("output " + Quoted(m_target) + " exists; use --force to replace it");
        // Move the old folder aside first, so that the target is never missing
        // both the old and the new content if the second rename fails.
        std::string aside = StagingTemplate(m_target, "old");
        if (::mkdtemp(aside.data()) == nullptr) throw IoFailure("cannot replace", m_target, errno);
        // mkdtemp served to find an unused name; its empty folder makes way for the old one.
        fs::remove(aside, ec);
        if (::rename(m_target.c_str(), aside.c_str()) != 0) throw IoFailure("cannot replace", m_target, errno);
        if (::rename(m_staging.c_str(), m_target.c_str()) != 0) {
            const int error = errno;
            ::rename(aside.c_str(), m_target.c_str());
            throw IoFailure("cannot replace", m_target, error);
        }
        // The new folder is already in place, so a failure to remove the old one is not reported.
        fs::remove_all(aside, ec);
    } else if (::rename(m_staging.c_str(), m_target.c_str()) != 0) {
        throw IoFailure("cannot create", m_target, errno);
    }
    // Set last: after any throw above, the destructor still removes the staging folder.
    m_published = true;
}

}  // namespace fdipack_cli
