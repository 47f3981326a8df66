#include "block_names.h"

#include <map>
#include <set>
#include <system_error>

#include "analysis/hex_text.h"
#include "util/cli_errors.h"
#include "util/file_io.h"
#include "util/platform_file.h"

namespace fdipack_cli {

namespace fs = std::filesystem;

std::string BlockFileName(std::uint16_t id) {
    // Built by appending: GCC 12 at -O3 warns falsely on "literal" + std::string.
    std::string name;
    if (!Kestrom::Analysis::IsBlockIdOfCharacters(id)) name = "id-";
    name += Kestrom::Analysis::BlockIdText(id);
    name += ".bin";
    return name;
}

namespace {

std::string Folded(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

// "RT.bin" with the number n: "RT-2.bin".
std::string Numbered(const std::string& name, std::size_t n) {
    const auto dot = name.rfind('.');
    const auto stem = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, stem) + "-" + std::to_string(n) + name.substr(stem);
}

}  // namespace

std::vector<std::string> DistinctFileNames(const std::vector<std::string>& wanted) {
    std::set<std::string> asWanted;
    for (const auto& name : wanted) asWanted.insert(Folded(name));
    std::set<std::string> given;
    // The next number to try for a name, so that many blocks of one id are
    // numbered in one pass: a number passed over stays taken.
    std::map<std::string, std::size_t> next;
    std::vector<std::string> names;
    names.reserve(wanted.size());
    for (const auto& name : wanted) {
        std::string chosen = name;
        auto& n = next.try_emplace(Folded(name), 2).first->second;
        while (given.contains(Folded(chosen))) {
            chosen = Numbered(name, n++);
            if (asWanted.contains(Folded(chosen))) chosen = name;  // kept for the block that wants it
        }
        given.insert(Folded(chosen));
        names.push_back(std::move(chosen));
    }
    return names;
}

void RequireFileOfItsOwn(const fs::path& folder, const std::vector<std::string>& names, std::size_t i,
                         const std::function<std::string(std::size_t)>& label) {
    const fs::path path = folder / PathFromUtf8(names[i]);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return;
    const auto identity = platform::IdentityOf(path);
    std::size_t other = 0;
    while (other < i && !(identity && platform::IdentityOf(folder / PathFromUtf8(names[other])) == identity)) ++other;
    if (other == i) throw IoError(label(i) + ": its file " + Quoted(names[i]) + " is in the new folder already");
    throw IoError(label(i) + " and " + label(other) + " would share one file: " + Quoted(names[i]) + " and " +
                  Quoted(names[other]) + " name the same file on this file system");
}

std::string ElementFileName(std::uint32_t type, std::uint32_t id) {
    std::string name = "element-";
    name += std::to_string(type);
    name += '-';
    name += Kestrom::Analysis::HexText(id, 4);
    return name + ".bin";
}

fs::path FileInsideFolder(const fs::path& folder, const std::string& name) {
    const fs::path relative = PathFromUtf8(name);
    const std::string named = "manifest names the file " + Quoted(name);
    const bool plain = !name.empty() && name != "." && name != ".." &&
                       name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
                       name.find('\0') == std::string::npos && relative.is_relative();
    if (!plain) throw UsageError(named + ", which is not a plain file name in its folder");
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    // weakly_canonical follows links in whatever part of the path exists, so a file yet to be
    // written passes and a link is judged by its target.
    const fs::path file = fs::weakly_canonical(fs::absolute(folder / relative, ec), ec);
    if (ec == std::errc::too_many_symbolic_link_levels)
        throw UsageError(named + ", a symbolic link that loops");
    if (ec || !IsWithinFolder(file, base) || file == base) throw UsageError(named + ", which leads outside its folder");
    return folder / relative;
}

}  // namespace fdipack_cli
