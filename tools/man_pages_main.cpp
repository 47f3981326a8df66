// fdipack_man_pages DIR: writes the tool's man pages (fdipack.1, fdipack-info.1,
// ...) and its completion scripts (fdipack.bash, _fdipack, fdipack.fish) into
// DIR, at build time, from the command line the tool itself parses.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "command_line_model.h"
#include "completion_scripts.h"
#include "man_pages.h"
#include "run.h"

namespace {

bool Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.close();
    if (file) return true;
    std::cerr << "fdipack_man_pages: cannot write " << path.string() << '\n';
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fdipack_man_pages DIR\n";
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    const auto definition = fdipack_cli::DefineCommands();
    const auto model = fdipack_cli::DescribeCommandLine(*definition.app);
    bool written = true;
    for (const auto& page : fdipack_cli::ManPages(model, FDIPACK_VERSION))
        written = Write(directory / page.fileName, page.text) && written;
    for (const auto& [shell, name] : {std::pair{"bash", "fdipack.bash"}, {"zsh", "_fdipack"}, {"fish", "fdipack.fish"}})
        written = Write(directory / name, fdipack_cli::CompletionScript(model, shell).value_or("")) && written;
    return written ? 0 : 1;
}
