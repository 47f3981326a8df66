#include "command_line_model.h"

#include <algorithm>
#include <cctype>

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

// Two or more words of letters, digits, '_' and '-', each separator apart.
bool IsWordList(const std::string& text, char separator) {
    if (text.find(separator) == std::string::npos) return false;
    const auto parts = Split(text, separator);
    return std::all_of(parts.begin(), parts.end(), [](const std::string& part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](unsigned char c) {
            return std::isalnum(c) != 0 || c == '_' || c == '-';
        });
    });
}

// "TEXT:v2le|v2be|v5le|v5be" or "TEXT:{auto,always,never}": the values a
// validator names; none for one that describes a range or a form.
std::vector<std::string> Choices(const std::string& validator) {
    if (validator.size() > 2 && validator.front() == '{' && validator.back() == '}') {
        const auto inner = validator.substr(1, validator.size() - 2);
        if (IsWordList(inner, ',')) return Split(inner, ',');
    }
    if (IsWordList(validator, '|')) return Split(validator, '|');
    return {};
}

OptionModel Describe(const CLI::Option& option) {
    OptionModel model;
    model.positional = !option.nonpositional();
    model.required = option.get_required();
    model.description = option.get_description();
    model.defaultValue = option.get_default_str();
    if (model.positional) {
        model.names = {option.get_name()};
    } else {
        for (const auto& name : option.get_snames()) model.names.push_back("-" + name);
        for (const auto& name : option.get_lnames()) model.names.push_back("--" + name);
    }
    if (option.get_expected_max() == 0) return model;  // a flag

    const std::string type = option.get_type_name();
    const std::size_t colon = type.find(':');
    const std::string validator = colon == std::string::npos ? "" : type.substr(colon + 1);
    // A validator named in capitals (NUMBER, SIZE) names the value better than its type.
    const bool capitals = !validator.empty() && std::all_of(validator.begin(), validator.end(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z';
    });
    model.valueName = capitals ? validator : type.substr(0, colon);
    model.choices = Choices(validator);
    if (!model.choices.empty())
        model.value = ValueKind::Choice;
    else if (model.valueName == "FILE")
        model.value = ValueKind::File;
    else if (model.valueName == "DIR")
        model.value = ValueKind::Directory;
    else if (model.valueName == "PATH")
        model.value = ValueKind::Path;
    else
        model.value = ValueKind::Text;
    return model;
}

CommandModel DescribeCommand(const CLI::App& command) {
    CommandModel model{command.get_name(), command.get_description(), command.get_footer(), {}};
    // Options in the order they were added, positionals last, as --help lists them.
    for (const bool positional : {false, true})
        for (const CLI::Option* option : command.get_options())
            if (!option->nonpositional() == positional)
                model.options.push_back(Describe(*option));
    return model;
}

}  // namespace

ToolModel DescribeCommandLine(const CLI::App& app) {
    ToolModel model{DescribeCommand(app), {}};
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        model.commands.push_back(DescribeCommand(*command));
        names.push_back(command->get_name());
    }
    // "help [COMMAND]" is the tool's own, ahead of CLI11 (RunFdipack).
    OptionModel topic;
    topic.names = {"COMMAND"};
    topic.positional = true;
    topic.value = ValueKind::Choice;
    topic.valueName = "COMMAND";
    topic.choices = names;
    topic.description = "The command whose options to show; without it, the list of commands";
    model.commands.push_back({"help", "Show the commands, or one command's options, defaults, examples and exit codes",
                             "", {topic}});
    return model;
}

}  // namespace fdipack_cli
