#include "commands/unpack_target.h"

#include <algorithm>
#include <set>
#include <string>
#include <system_error>

#include "manifest.h"
#include "util/cli_errors.h"
#include "util/file_io.h"

namespace fdipack_cli {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kNamesShown = 3;

std::string NameList(const std::vector<std::string>& names) {
    std::string list;
    // Five names a to e give a, b, c and "and 2 more".
    for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) list += (i ? ", " : "") + Quoted(names[i]);
    if (names.size() > kNamesShown) list += " and " + std::to_string(names.size() - kNamesShown) + " more";
    return list;
}

// The folder is written beside its place and renamed into it, which a name
// that reaches it through "." or ".." cannot be: the new folder would be
// made inside the old one, or the rename refused.
void RequireFolderOwnName(const fs::path& folder) {
    const fs::path name = WithoutTrailingSeparator(folder).filename();
    if (name != "." && name != "..") return;
    fs::path suggestion = folder.lexically_normal();
    std::error_code ec;
    const auto last = WithoutTrailingSeparator(suggestion).filename();
    if (last.empty() || last == "." || last == "..") suggestion = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    throw UsageError("output " + Quoted(Utf8Text(folder)) + " ends in " + Quoted(Utf8Text(name)) +
                     ", not in the folder's own name; unpack writes the folder beside its place and renames it "
                     "there, so name it as in -o " + Quoted(Utf8Text(WithoutTrailingSeparator(suggestion))));
}

}  // namespace

std::vector<std::string> RequireReplaceableUnpack(const fs::path& folder, const std::vector<fs::path>& inputs) {
    RequireFolderOwnName(folder);
    std::error_code ec;
    const auto status = fs::symlink_status(folder, ec);
    // Replacing a link would remove the files of the folder it leads to.
    if (fs::is_symlink(status))
        throw IoError("output " + Quoted(Utf8Text(folder)) + " is a symbolic link; name the folder itself");
    if (!fs::is_directory(status)) return {};  // missing, or refused as not a folder
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder, ec)) entries.push_back(entry.path());
    if (ec) throw IoError("cannot read the output folder " + Quoted(Utf8Text(folder)) + ": " + ec.message());
    if (entries.empty()) return {};
    std::sort(entries.begin(), entries.end());

    const std::string refused = "output folder " + Quoted(Utf8Text(folder));
    const std::string never = "; it is not replaced, with or without --force";
    for (const auto& entry : entries) RefuseOutputOverInputs(entry, inputs);
    const fs::path manifestPath = folder / kManifestName;
    if (!fs::is_regular_file(fs::symlink_status(manifestPath, ec)))
        throw IoError(refused + " is not empty and holds no " + kManifestName + " of an earlier unpack" + never);
    Manifest manifest;
    try {
        const auto text = ReadFileBytes(manifestPath, kManifestLimit);
        manifest = ParseManifest(std::string(text.begin(), text.end()), Utf8Text(manifestPath));
    } catch (const CliError& e) {
        throw IoError(refused + " holds a " + kManifestName + " that is not a manifest of an earlier unpack (" +
                      e.what() + ")" + never);
    }
    std::set<std::string> named{kManifestName};
    for (const auto& block : manifest.codeplugBlocks) named.insert(block.file);
    for (const auto& element : manifest.elements) named.insert(element.file);
    std::vector<std::string> foreign;
    for (const auto& entry : entries) {
        const std::string name = Utf8Text(entry.filename());
        if (!named.contains(name) || !fs::is_regular_file(fs::symlink_status(entry, ec))) foreign.push_back(name);
    }
    if (!foreign.empty())
        throw IoError(refused + " holds " + NameList(foreign) + ", which an earlier unpack did not write" + never);
    return {named.begin(), named.end()};
}

}  // namespace fdipack_cli
