#include "util/file_io.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <system_error>
#include <utility>

#include "util/cli_errors.h"
#include "util/platform.h"
#include "util/platform_file.h"

namespace fdipack_cli {

namespace fs = std::filesystem;
using platform::CleanupAction;
using platform::File;

namespace {

std::string QuotedPath(const fs::path& path) { return Quoted(Utf8Text(path)); }

CliError IoFailure(const std::string& what, const fs::path& path, const std::error_code& error) {
    return IoError(what + " " + QuotedPath(path) + ": " + error.message());
}

// A name beside `target` for work in progress, completed by the platform
// layer: same folder, so that the final rename does not cross file systems;
// hidden (on POSIX), so that it is not mistaken for output; and short, not
// made from the target's name, so that a target whose name is as long as the
// file system allows can still be staged.
fs::path StagingPrefix(const fs::path& target, const char* kind) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    return folder / (std::string(".fdipack-") + kind + "-");
}

const char* KindOf(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory: return "a folder";
        case fs::file_type::fifo: return "a pipe";
        case fs::file_type::character: return "a character device";
        case fs::file_type::block: return "a block device";
        case fs::file_type::socket: return "a socket";
        default: return "not a regular file";  // GCOVR_EXCL_LINE: no other kind is left
    }
}

CliError TooLarge(const std::string& name, std::uint64_t size, const InputLimit& limit) {
    return IoError(name + " is " + std::to_string(size) + " bytes, more than " + limit.what + " (" +
                   std::to_string(limit.bytes) + " bytes)");
}

// Reads until end of file, at most `limit` bytes, into `bytes` from its current size on.
void ReadUntilEnd(File& file, std::vector<std::uint8_t>& bytes, std::size_t limit, const std::string& name) {
    std::size_t done = bytes.size();
    bytes.resize(limit);
    while (done < limit) {
        std::size_t n = 0;
        if (const auto error = file.Read({bytes.data() + done, limit - done}, n))
            throw IoError("cannot read " + name + ": " + error.message());
        if (n == 0) break;
        done += n;
    }
    bytes.resize(done);
}

// A character device or a pipe (/dev/null, /dev/stdout, a FIFO) takes an
// output as it is written: there is nothing to stage, and renaming over it
// would replace it instead.
bool IsStream(fs::file_type type) { return type == fs::file_type::character || type == fs::file_type::fifo; }

// The file an output named by a symbolic link leads to, where it is then
// written (staged beside it), so that the link itself is never replaced; a
// link that leads nowhere is refused.
fs::path ThroughLinks(const fs::path& output) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(output, ec))) return output;
    fs::path target = fs::canonical(output, ec);
    if (ec)
        throw IoError("output " + QuotedPath(output) + " is a symbolic link that leads to no file (" + ec.message() +
                      "); name the file itself");
    return target;
}

std::optional<platform::FileIdentity> IdentityOf(const fs::path& path) {
    return path == kStandardStream ? platform::IdentityOfStandardInput() : platform::IdentityOf(path);
}

}  // namespace

fs::path PathFromUtf8(const std::string& text) {
    try {
        return fs::path(std::u8string(text.begin(), text.end()));
    } catch (const fs::filesystem_error&) {
        // Only where paths are wide: POSIX takes any bytes.
        throw UsageError("the path " + Quoted(text) + " is not valid UTF-8");
    }
}

std::string Utf8Text(const fs::path& path) {
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

std::string Quoted(const std::string& path) {
    std::string quoted = "'";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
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
    File file;
    if (const auto error = File::OpenToRead(path, file)) throw IoFailure("cannot open", path, error);
    platform::FileStatus status;
    if (const auto error = file.Status(status)) throw IoFailure("cannot read", path, error);
    if (status.type != fs::file_type::regular)
        throw IoError("cannot read " + QuotedPath(path) + ": it is " + KindOf(status.type) + ", not a regular file");
    if (status.bytesLeft > limit.bytes) throw TooLarge(QuotedPath(path), status.bytesLeft, limit);
    // A file that grows while it is read is read as far as its size then.
    std::vector<std::uint8_t> bytes;
    ReadUntilEnd(file, bytes, static_cast<std::size_t>(status.bytesLeft), QuotedPath(path));
    return bytes;
}

std::vector<std::uint8_t> ReadStandardInput(const InputLimit& limit) {
    const std::string name = "standard input";
    File input = File::StandardInput();
    platform::FileStatus status;
    if (const auto error = input.Status(status)) throw IoError("cannot read " + name + ": " + error.message());
    if (status.type != fs::file_type::regular && status.type != fs::file_type::fifo && status.type != fs::file_type::socket)
        throw IoError("cannot read " + name + ": it is " + KindOf(status.type) + ", not a regular file or a pipe");
    if (status.type == fs::file_type::regular && status.bytesLeft > limit.bytes) throw TooLarge(name, status.bytesLeft, limit);
    // Grown in steps up to one byte past the limit, which tells a longer input apart.
    std::vector<std::uint8_t> bytes;
    const std::size_t cap = static_cast<std::size_t>(limit.bytes) + 1;
    for (std::size_t step = std::size_t{1} << 20; bytes.size() < cap; step *= 2) {
        const std::size_t before = bytes.size();
        ReadUntilEnd(input, bytes, std::min(cap, before + step), name);
        if (bytes.size() < std::min(cap, before + step)) break;  // end of input
    }
    if (bytes.size() > limit.bytes) throw IoError(name + " holds more than " + limit.what + " (" +
                                                  std::to_string(limit.bytes) + " bytes)");
    return bytes;
}

void RequireWritableOutput(const fs::path& path, bool force) {
    std::error_code ec;
    if (force || !fs::exists(fs::symlink_status(path, ec))) return;
    if (IsStream(fs::status(path, ec).type())) return;  // written to, nothing replaced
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
    const auto packed = platform::IdentityOf(folder);
    if (!packed) return;
    // Compared by identity, not by name, so that no other name for the folder
    // passes: another case or other separators where names ignore them, a
    // bind mount, a link. A link at the output's name is written through.
    std::error_code ec;
    fs::path named = fs::absolute(WithoutTrailingSeparator(output), ec);
    if (fs::is_symlink(fs::symlink_status(named, ec))) {
        if (auto target = fs::canonical(named, ec); !ec) named = std::move(target);
    }
    bool inside = platform::IdentityOf(named) == packed;
    fs::path above = fs::weakly_canonical(named.parent_path(), ec);
    if (ec) above = named.parent_path();
    for (; !inside && !above.empty(); above = above.parent_path()) {
        inside = platform::IdentityOf(above) == packed;
        if (above == above.parent_path()) break;  // the root
    }
    if (inside)
        throw UsageError("output " + QuotedPath(output) + " lies inside the folder being packed, " + QuotedPath(folder));
}

StagedFile::StagedFile(fs::path target, bool force) : m_target(std::move(target)) {
    RequireWritableOutput(m_target, force);
    std::error_code ec;
    // What a link at the name leads to decides, and is written: a link is
    // never replaced.
    const auto type = fs::status(m_target, ec).type();
    if (IsStream(type)) {
        OpenStream(type);
        return;
    }
    if (type != fs::file_type::regular && type != fs::file_type::not_found && type != fs::file_type::none)
        throw IoError("output " + QuotedPath(m_target) + " is " + KindOf(type) + ", not a regular file");
    m_target = ThroughLinks(m_target);
    const platform::TerminationSignalsHeld held;
    if (const auto error = File::CreateUnique(StagingPrefix(m_target, "tmp"), m_file, m_staging))
        throw IoFailure("cannot create a file beside", m_target, error);
    m_cleanup = platform::RegisterCleanup(CleanupAction::RemoveFile, m_staging);
}

void StagedFile::OpenStream(fs::file_type type) {
    const std::string name = "output " + QuotedPath(m_target);
    if (const auto error = File::OpenToWrite(m_target, m_file)) {
        if (type == fs::file_type::fifo && error == std::errc::no_such_device_or_address)
            throw IoError(name + " is a pipe with no reader; start its reader first");
        throw IoFailure("cannot open", m_target, error);
    }
    // Opened without following anything but the name: check what was opened.
    platform::FileStatus status;
    if (const auto error = m_file.Status(status)) throw IoFailure("cannot write", m_target, error);
    if (!IsStream(status.type))
        throw IoError(name + " changed while it was opened: it is now " + KindOf(status.type) +
                      ", not a device or a pipe");
    m_stream = true;
}

StagedFile::~StagedFile() {
    m_file.Close();
    std::error_code ec;
    if (!m_staging.empty()) fs::remove(m_staging, ec);
    platform::UnregisterCleanup(m_cleanup);
}

void StagedFile::Write(std::span<const std::uint8_t> bytes) {
    if (const auto error = m_file.WriteAll(bytes)) throw IoFailure("cannot write", m_stream ? m_target : m_staging, error);
}

void StagedFile::Commit() {
    if (m_stream) {
        if (const auto error = m_file.Close()) throw IoFailure("cannot write", m_target, error);
        return;
    }
    if (const auto error = m_file.Persist()) throw IoFailure("cannot write", m_staging, error);
    if (const auto error = m_file.Close()) throw IoFailure("cannot write", m_staging, error);
    if (const auto error = platform::Rename(m_staging, m_target)) throw IoFailure("cannot write", m_target, error);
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
    {
        const platform::TerminationSignalsHeld held;
        if (const auto error = platform::CreateUniqueFolder(StagingPrefix(m_target, "tmp"), m_staging))
            throw IoFailure("cannot create a folder beside", m_target, error);
        m_cleanup = platform::RegisterCleanup(CleanupAction::RemoveFolder, m_staging);
    }
    if (const auto error = File::OpenToRead(m_staging, m_folder)) throw IoFailure("cannot open", m_staging, error);
}

StagedFolder::~StagedFolder() {
    m_folder.Close();
    if (!m_published) {
        std::error_code ec;
        fs::remove_all(m_staging, ec);
    }
    platform::UnregisterCleanup(m_cleanup);
}

bool StagedFolder::AddFile(const fs::path& name, std::span<const std::uint8_t> bytes) {
    const fs::path path = m_staging / name;
    File file;
    if (const auto error = File::CreateNew(path, file)) {
        if (error == std::errc::file_exists) return false;
        throw IoFailure("cannot create", path, error);
    }
    m_files.push_back(name);
    if (const auto error = file.WriteAll(bytes)) throw IoFailure("cannot write", path, error);
    if (const auto error = file.Close()) throw IoFailure("cannot write", path, error);
    return true;
}

fs::path StagedFolder::Publish(const std::vector<std::string>& oldFiles) {
    // A folder made unique is its owner's alone; give it the usual permissions.
    if (const auto error = platform::GiveNewFolderPermissions(m_staging)) throw IoFailure("cannot write", m_staging, error);
    std::error_code ec;
    // Every file is on disk before the folder takes its place.
    if (const auto error = platform::PersistFolder(m_folder, m_staging, m_files))
        throw IoFailure("cannot write", m_staging, error);
    m_folder.Close();  // Windows renames no folder a handle is open on
    fs::path aside;
    if (!fs::exists(fs::symlink_status(m_target, ec))) {
        const platform::TerminationSignalsHeld held;
        if (const auto error = platform::Rename(m_staging, m_target)) throw IoFailure("cannot create", m_target, error);
        m_published = true;
        platform::UnregisterCleanup(std::exchange(m_cleanup, -1));
    } else {
        if (!m_force) throw IoError("output " + QuotedPath(m_target) + " exists; use --force to replace it");
        aside = Replace();
    }
    const fs::path parent = m_target.parent_path().empty() ? fs::path(".") : m_target.parent_path();
    if (const auto error = platform::SyncFolder(parent)) throw IoFailure("cannot write", parent, error);
    if (aside.empty()) return {};
    if (fs::is_symlink(fs::symlink_status(aside, ec))) {
        fs::remove(aside, ec);  // a link replaced: the folder it leads to is not ours
        return {};
    }
    // Of the old folder only the regular files the earlier unpack wrote go, as
    // found now: anything that appeared in it meanwhile stays, and so does the
    // folder then. No clean-up is registered: a signal here leaves it all.
    const std::set<std::string> written(oldFiles.begin(), oldFiles.end());
    std::vector<fs::path> ours;
    for (const auto& entry : fs::directory_iterator(aside, ec)) {
        const bool named = written.contains(Utf8Text(entry.path().filename()));
        if (named && fs::is_regular_file(entry.symlink_status(ec))) ours.push_back(entry.path());
    }
    for (const auto& file : ours) fs::remove(file, ec);
    if (fs::remove(aside, ec)) return {};
    return aside;
}

// Puts the new folder at the target's name and returns where the old one went.
fs::path StagedFolder::Replace() {
    {
        // The staged name holds the old folder once swapped, which the
        // clean-up of the staged folder must no longer remove.
        const platform::TerminationSignalsHeld held;
        const auto error = platform::Exchange(m_staging, m_target);
        if (!error) {
            m_published = true;
            platform::UnregisterCleanup(std::exchange(m_cleanup, -1));
            return m_staging;
        }
        if (error != std::errc::operation_not_supported) throw IoFailure("cannot replace", m_target, error);
    }
    // Move the old folder aside first, so that the target is never missing
    // both the old and the new content if the second rename fails or a signal
    // ends the process in between.
    fs::path aside;
    std::error_code ec;
    if (const auto error = platform::CreateUniqueFolder(StagingPrefix(m_target, "old"), aside))
        throw IoFailure("cannot replace", m_target, error);
    fs::remove(aside, ec);
    const int moveBack = platform::RegisterCleanup(CleanupAction::MoveBack, aside, m_target);
    if (const auto error = platform::Rename(m_target, aside)) {
        platform::UnregisterCleanup(moveBack);
        throw IoFailure("cannot replace", m_target, error);
    }
    if (const auto error = platform::Rename(m_staging, m_target)) {
        platform::Rename(aside, m_target);
        platform::UnregisterCleanup(moveBack);
        throw IoFailure("cannot replace", m_target, error);
    }
    m_published = true;
    platform::UnregisterCleanup(moveBack);
    return aside;
}

}  // namespace fdipack_cli
