// fdipack completion bash|zsh|fish: the shell completion script, written from
// the commands and options the tool parses.
#include <memory>

#include "command_line_model.h"
#include "commands.h"
#include "completion_scripts.h"
#include "util/cli_errors.h"

namespace fdipack_cli {

void AddCompletionCommand(CLI::App& app, CommandRegistry& registry) {
    auto shell = std::make_shared<std::string>();
    auto* command = app.add_subcommand("completion", "Print the shell completion script for bash, zsh or fish");
    command->add_option("SHELL", *shell, "The shell: bash, zsh or fish")
        ->required()
        ->check(CLI::IsMember(CompletionShells()));
    command->footer(
        "Examples:\n"
        "  source <(fdipack completion bash)\n"
        "  fdipack completion zsh > \"${fpath[1]}/_fdipack\"\n"
        "  fdipack completion fish > ~/.config/fish/completions/fdipack.fish\n"
        "\n"
        "Exit codes:\n"
        "  0  done\n"
        "  2  the request cannot be carried out as given (a usage error)\n");
    const CLI::App* tool = &app;
    registry.Add(command, [shell, tool](const Console& console) {
        console.out << CompletionScript(DescribeCommandLine(*tool), *shell).value_or("");
        return static_cast<int>(kExitOk);
    });
}

}  // namespace fdipack_cli
