#include "run.h"

#include <algorithm>
#include <exception>
#include <new>

#include <CLI/CLI.hpp>
#include <fdipack/fdipack.h>

#include "cli_errors.h"
#include "commands.h"

namespace fdipack_cli {

namespace {

using Korvane::Common::Communication::Brakwell::CCustomException;

void ReportError(const Console& console, const std::string& errorId, const std::string& message) {
    console.err << "fdipack: error: " << (errorId.empty() ? "" : errorId + ": ") << message << '\n';
}

// CLI11 messages may span lines; the tool reports every failure on one.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

int RunFdipack(const std::vector<std::string>& args, const Console& console) {
    CLI::App app{"Inspect, check, unpack and pack FDI flash images and the codeplug they hold.", "fdipack"};
    app.set_version_flag("--version", std::string("fdipack ") + FDIPACK_VERSION);
    app.require_subcommand(1);
    app.fallthrough(false);

    CommandRegistry registry;
    AddInfoCommand(app, registry);
    AddListCommand(app, registry);
    AddMapCommand(app, registry);
    AddDumpCommand(app, registry);
    AddVerifyCommand(app, registry);
    AddUnpackCommand(app, registry);
    AddPackCommand(app, registry);
    AddDiffCommand(app, registry);

    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 consumes from the back
        app.parse(reversed);
    } catch (const CLI::Success& e) {
        return app.exit(e, console.out, console.err);
    } catch (const CLI::ParseError& e) {
        ReportError(console, "", OneLine(e.what()) + " (see fdipack --help)");
        return kExitUsage;
    }

    try {
        for (const auto& [command, run] : registry.All())
            if (command->parsed()) return run(console);
        ReportError(console, "", "no command given (see fdipack --help)");
        return kExitUsage;
    } catch (const CliError& e) {
        ReportError(console, e.ErrorId(), e.what());
        return e.ExitCode();
    } catch (const CCustomException& e) {
        ReportError(console, e.ErrorId(), e.Message());
        return kExitBadImage;
    } catch (const std::bad_alloc&) {
        ReportError(console, "", "out of memory");
        return kExitBadImage;
    } catch (const std::exception& e) {
        ReportError(console, "", OneLine(e.what()));
        return kExitBadImage;
    }
}

}  // namespace fdipack_cli
