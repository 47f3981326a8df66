// fdipack: the command-line tool.
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli_errors.h"
#include "run.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const fdipack_cli::Console console{std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1};
    const int code = fdipack_cli::RunFdipack(args, console);
    std::cout.flush();
    return std::cout.good() ? code : fdipack_cli::kExitIo;
}
