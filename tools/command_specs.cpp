#include "command_specs.h"

#include <regex>

namespace fdipack_cli {

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// "TEXT:v2le|v2be|v5le|v5be" or "TEXT:{auto,always,never}": the values a
// validator names; none for one that describes a range or a form.
std::vector<std::string> Choices(const std::string& validator) {
    static const std::regex braced(R"(\{([\w-]+(,[\w-]+)+)\})");
    static const std::regex barred(R"([\w-]+(\|[\w-]+)+)");
    std::smatch match;
    if (validator.empty()) return {};
    if (std::regex_match(validator, match, braced)) return Split(match[1].str(), ',');
    if (std::regex_match(validator, barred)) return Split(validator, '|');
    return {};
}

OptionSpec Describe(const CLI::Option& option) {
    OptionSpec spec;
    spec.positional = !option.nonpositional();
    spec.required = option.get_required();
    spec.description = option.get_description();
    spec.defaultValue = option.get_default_str();
    if (spec.positional) {
        spec.names = {option.get_name()};
    } else {
        for (const auto& name : option.get_snames()) spec.names.push_back("-" + name);
        for (const auto& name : option.get_lnames()) spec.names.push_back("--" + name);
    }
    if (option.get_expected_max() == 0) return spec;  // a flag

    const std::string type = option.get_type_name();
    const std::size_t colon = type.find(':');
    const std::string validator = colon == std::string::npos ? "" : type.substr(colon + 1);
    // A validator named in capitals (NUMBER, SIZE) names the value better than its type.
    static const std::regex capitals("[A-Z]+");
    spec.valueName = std::regex_match(validator, capitals) ? validator : type.substr(0, colon);
    spec.choices = Choices(validator);
    if (!spec.choices.empty())
        spec.value = ValueKind::Choice;
    else if (spec.valueName == "FILE")
        spec.value = ValueKind::File;
    else if (spec.valueName == "DIR")
        spec.value = ValueKind::Directory;
    else if (spec.valueName == "PATH")
        spec.value = ValueKind::Path;
    else
        spec.value = ValueKind::Text;
    return spec;
}

CommandSpec DescribeCommand(const CLI::App& command) {
    CommandSpec spec{command.get_name(), command.get_description(), command.get_footer(), {}};
    // Options in the order they were added, positionals last, as --help lists them.
    for (const bool positional : {false, true})
        for (const CLI::Option* option : command.get_options())
            if (!option->nonpositional() == positional)
                spec.options.push_back(Describe(*option));
    return spec;
}

}  // namespace

ToolSpec DescribeCommandLine(const CLI::App& app) {
    ToolSpec spec{DescribeCommand(app), {}};
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        spec.commands.push_back(DescribeCommand(*command));
        names.push_back(command->get_name());
    }
    // "help [COMMAND]" is the tool's own, ahead of CLI11 (RunFdipack).
    OptionSpec topic;
    topic.names = {"COMMAND"};
    topic.positional = true;
    topic.value = ValueKind::Choice;
    topic.valueName = "COMMAND";
    topic.choices = names;
    topic.description = "The command whose options to show; without it, the list of commands";
    spec.commands.push_back({"help", "Show the commands, or one command's options, defaults, examples and exit codes",
                             "", {topic}});
    return spec;
}

}  // namespace fdipack_cli
