// The sub-commands of the tool. Each Add*Command sets up its own options on
// `app` and registers what runs when it is chosen.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "util/console.h"

namespace fdipack_cli {

using CommandRunner = std::function<int(const Console&)>;

class CommandRegistry {
public:
    void Add(CLI::App* command, CommandRunner run) { m_commands.emplace_back(command, std::move(run)); }
    const std::vector<std::pair<CLI::App*, CommandRunner>>& All() const noexcept { return m_commands; }

private:
    std::vector<std::pair<CLI::App*, CommandRunner>> m_commands;
};

void AddInfoCommand(CLI::App& app, CommandRegistry& registry);
void AddListCommand(CLI::App& app, CommandRegistry& registry);
void AddMapCommand(CLI::App& app, CommandRegistry& registry);
void AddDumpCommand(CLI::App& app, CommandRegistry& registry);
void AddVerifyCommand(CLI::App& app, CommandRegistry& registry);
void AddUnpackCommand(CLI::App& app, CommandRegistry& registry);
void AddPackCommand(CLI::App& app, CommandRegistry& registry);
void AddDiffCommand(CLI::App& app, CommandRegistry& registry);
// `completion bash|zsh|fish`, made from every command on `app` when it runs.
void AddCompletionCommand(CLI::App& app, CommandRegistry& registry);

}  // namespace fdipack_cli
