#include "run.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <variant>

#include <CLI/CLI.hpp>
#include <fdipack/fdipack.h>

#include "command_names.h"
#include "command_options.h"
#include "commands.h"
#include "usage_failures.h"
#include "util/cli_errors.h"

namespace fdipack_cli {

namespace {

using Korvane::Common::Communication::Brakwell::CCustomException;

// A failure as the tool reports it: one line on stderr and, when the command
// was asked for JSON, an error document on stdout.
struct Failure {
    int exitCode;
    std::string errorId;  // the library's, empty for the tool's own failures
    std::string message;
};

int Report(const Console& console, const Failure& failure, bool json, const std::string& command) {
    console.err << "fdipack: error: " << (failure.errorId.empty() ? "" : failure.errorId + ": ") << failure.message
                << '\n';
    if (json) {
        Json doc = JsonDocument(command);
        if (command.empty()) doc["command"] = nullptr;
        doc["error"] = {{"id", failure.errorId.empty() ? Json(nullptr) : Json(failure.errorId)},
                        {"message", failure.message},
                        {"exit_code", failure.exitCode}};
        PrintJson(console, doc);
    }
    return failure.exitCode;
}

// CLI11 messages may span lines; the tool reports every failure on one.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

Failure Usage(const std::string& message) { return {kExitUsage, "", message}; }

// The arguments CLI11 is to parse, or the usage failure that the first
// argument already shows: no command, an unknown one, or an option before the
// command. "help" and "help CMD" become "--help" and "CMD --help".
std::variant<std::vector<std::string>, Failure> CommandLine(const std::vector<std::string>& args,
                                                           const std::vector<std::string>& commands) {
    const std::string list = " (see fdipack --help)";
    if (args.empty()) return Usage("no command given; the commands are " + JoinNames(commands) + list);
    const std::string& first = args[0];
    const bool known = std::find(commands.begin(), commands.end(), first) != commands.end();
    if (first == "help") {
        // "help --json" is help: the help is text only.
        if (args.size() == 1 || args[1].starts_with("-")) return std::vector<std::string>{"--help"};
        if (std::find(commands.begin(), commands.end(), args[1]) == commands.end())
            return Usage(UnknownCommand(args[1], commands) + list);
        return std::vector<std::string>{args[1], "--help"};
    }
    if (first == "--help" || first == "-h" || first == "--version" || known) return args;
    if (first.starts_with("-"))
        return Usage("unknown option '" + first + "': options follow the command, as in fdipack info IMAGE --json" + list);
    return Usage(UnknownCommand(first, commands) + list);
}

}  // namespace

DefinedCommands DefineCommands() {
    DefinedCommands line{std::make_unique<CLI::App>(
                         "Examine, check, unpack and pack FDI flash images and the codeplug they hold.", "fdipack"),
                     {}};
    CLI::App& app = *line.app;
    app.set_version_flag("--version", std::string("fdipack ") + FDIPACK_VERSION);
    app.require_subcommand(1);
    app.fallthrough(false);
    // Options take dashes on every system: on Windows too "/data/radio.img" is
    // a path, not an option (commands made below inherit this).
    app.allow_windows_style_options(false);

    CommandRegistry& registry = line.registry;
    AddInfoCommand(app, registry);
    AddListCommand(app, registry);
    AddMapCommand(app, registry);
    AddDumpCommand(app, registry);
    AddVerifyCommand(app, registry);
    AddUnpackCommand(app, registry);
    AddPackCommand(app, registry);
    AddDiffCommand(app, registry);
    AddCompletionCommand(app, registry);
    app.footer("Run 'fdipack help COMMAND' or 'fdipack COMMAND --help' for a command's options, defaults, examples "
               "and exit codes.");
    return line;
}

int RunFdipack(const std::vector<std::string>& args, const Console& console) {
    DefinedCommands definition = DefineCommands();
    CLI::App& app = *definition.app;
    const CommandRegistry& registry = definition.registry;
    std::vector<std::string> commands;
    for (const auto& [command, run] : registry.All()) commands.push_back(command->get_name());
    commands.emplace_back("help");

    const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
    const auto line = CommandLine(args, commands);
    if (const auto* failure = std::get_if<Failure>(&line)) return Report(console, *failure, json, "");
    const auto& effective = std::get<std::vector<std::string>>(line);
    const std::string command =
        std::find(commands.begin(), commands.end(), effective[0]) != commands.end() ? effective[0] : "";

    try {
        std::vector<std::string> reversed(effective.rbegin(), effective.rend());  // CLI11 consumes from the back
        app.parse(reversed);
    } catch (const CLI::Success& e) {
        return app.exit(e, console.out, console.err);
    } catch (const CLI::ParseError& e) {
        const std::string help = command.empty() ? "fdipack --help" : "fdipack " + command + " --help";
        const CLI::App* chosen = command.empty() ? nullptr : app.get_subcommand(command);
        return Report(console, Usage(OneLine(UsageFailureText(e, app, chosen)) + " (see " + help + ")"), json, command);
    }

    try {
        for (const auto& [parsed, run] : registry.All())
            if (parsed->parsed()) return run(console);
        // Unreachable: CommandLine refuses a line without a command first
        return Report(console, Usage("no command given (see fdipack --help)"), json, command);  // GCOVR_EXCL_LINE
    } catch (const CliError& e) {
        return Report(console, {e.ExitCode(), e.ErrorId(), e.what()}, json, command);
    } catch (const CCustomException& e) {
        return Report(console, {kExitBadImage, e.ErrorId(), e.Message()}, json, command);
    } catch (const std::bad_alloc&) {
        return Report(console, {kExitBadImage, "", "out of memory"}, json, command);
    } catch (const std::exception& e) {
        return Report(console, {kExitBadImage, "", OneLine(e.what())}, json, command);
    }
}

}  // namespace fdipack_cli
