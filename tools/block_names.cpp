#include "block_names.h"

#include <system_error>

#include "analysis/hex_text.h"
#include "util/cli_errors.h"
#include "util/file_io.h"

namespace fdipack_cli {

namespace fs = std::filesystem;

std::string BlockFileNamer::Next(std::uint16_t id) {
    // Built by appending: GCC 12 at -O3 warns falsely on "literal" + std::string.
    std::string stem;
    if (!Kestrom::Analysis::IsBlockIdOfCharacters(id)) stem = "id-";
    stem += Kestrom::Analysis::BlockIdText(id);
    const int n = ++m_seen[id];
    if (n > 1) {
        stem += '-';
        stem += std::to_string(n);
    }
    return stem + ".bin";
}

std::string BlockFileNamer::Element(std::uint32_t type, std::uint32_t id) {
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
    const fs::path file = fs::weakly_canonical(fs::absolute(folder / relative, ec), ec);
    if (ec == std::errc::too_many_symbolic_link_levels)
        throw UsageError(named + ", a symbolic link that loops");
    if (ec || !IsWithinFolder(file, base) || file == base) throw UsageError(named + ", which leads outside its folder");
    return folder / relative;
}

}  // namespace fdipack_cli
