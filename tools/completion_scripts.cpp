#include "completion_scripts.h"

#include <functional>
#include <map>

namespace fdipack_cli {

namespace {

std::string Join(const std::vector<std::string>& words, const std::string& separator = " ") {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : separator) + word;
    return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::vector<const OptionModel*> Options(const CommandModel& command, bool positional) {
    std::vector<const OptionModel*> found;
    for (const auto& option : command.options)
        if (option.positional == positional) found.push_back(&option);
    return found;
}

std::vector<std::string> CommandNames(const ToolModel& model) {
    std::vector<std::string> names;
    for (const auto& command : model.commands) names.push_back(command.name);
    return names;
}

// --- bash ------------------------------------------------------------------

// The compgen call that offers a value of this kind; empty for free text.
std::string BashValues(const OptionModel& option) {
    switch (option.value) {
        case ValueKind::Choice: return "compgen -W \"" + Join(option.choices) + "\" -- \"$cur\"";
        case ValueKind::Directory: return "compgen -d -- \"$cur\"";
        case ValueKind::File:
        case ValueKind::Path: return "compgen -f -- \"$cur\"";
        case ValueKind::None:
        case ValueKind::Text: break;
    }
    return "";
}

std::string Bash(const ToolModel& model) {
    const std::string commands = Join(CommandNames(model), "|");
    std::vector<std::string> top = CommandNames(model);
    for (const auto& option : model.tool.options) top.insert(top.end(), option.names.begin(), option.names.end());

    std::string script =
        "# bash completion for fdipack, written by `fdipack completion bash`\n"
        "_fdipack() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command= i\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case ${COMP_WORDS[i]} in\n"
        "            " + commands + ") command=${COMP_WORDS[i]}; break ;;\n"
        "        esac\n"
        "    done\n"
        "    COMPREPLY=()\n"
        "    case $command in\n"
        "        '')\n"
        "            mapfile -t COMPREPLY < <(compgen -W \"" + Join(top) + "\" -- \"$cur\") ;;\n";
    for (const auto& command : model.commands) {
        script += "        " + command.name + ")\n            case $prev in\n";
        std::vector<std::string> names;
        for (const OptionModel* option : Options(command, false)) {
            names.insert(names.end(), option->names.begin(), option->names.end());
            if (option->value == ValueKind::None) continue;
            const std::string values = BashValues(*option);
            script += "                " + Join(option->names, "|") + ") " +
                      (values.empty() ? "" : "mapfile -t COMPREPLY < <(" + values + "); ") + "return ;;\n";
        }
        script += "            esac\n"
                  "            if [[ $cur == -* ]]; then\n"
                  "                mapfile -t COMPREPLY < <(compgen -W \"" + Join(names) + "\" -- \"$cur\")\n";
        const auto positionals = Options(command, true);
        if (!positionals.empty() && !BashValues(*positionals.front()).empty())
            script += "            else\n"
                      "                mapfile -t COMPREPLY < <(" + BashValues(*positionals.front()) + ")\n";
        script += "            fi ;;\n";
    }
    script += "    esac\n"
              "}\n"
              "complete -o filenames -F _fdipack fdipack\n";
    return script;
}

// --- zsh -------------------------------------------------------------------

// Text inside '...' and inside the [...] of an _arguments entry.
std::string ZshDescription(const std::string& text) {
    std::string quoted = Replaced(Replaced(Replaced(text, "'", "'\\''"), "[", "\\["), "]", "\\]");
    return Replaced(quoted, "\n", " ");
}

std::string ZshAction(const OptionModel& option) {
    switch (option.value) {
        case ValueKind::Choice: return "(" + Join(option.choices) + ")";
        case ValueKind::Directory: return "_files -/";
        case ValueKind::File:
        case ValueKind::Path: return "_files";
        case ValueKind::None:
        case ValueKind::Text: break;
    }
    return " ";
}

// The _arguments entries of one command's (or the tool's) options and positionals.
std::vector<std::string> ZshArguments(const CommandModel& command) {
    std::vector<std::string> entries;
    for (const OptionModel* option : Options(command, false)) {
        const std::string excluded = option->names.size() > 1 ? "(" + Join(option->names) + ")" : "";
        for (const auto& name : option->names) {
            std::string entry = "'" + excluded + name;
            if (option->value != ValueKind::None) entry += name.starts_with("--") ? "=" : "+";
            entry += "[" + ZshDescription(option->description) + "]";
            if (option->value != ValueKind::None) entry += ":" + option->valueName + ":" + ZshAction(*option);
            entries.push_back(entry + "'");
        }
    }
    int position = 0;
    for (const OptionModel* option : Options(command, true))
        entries.push_back("'" + std::to_string(++position) + ":" + option->names.front() + ":" + ZshAction(*option) +
                          "'");
    return entries;
}

std::string Zsh(const ToolModel& model) {
    std::string script =
        "#compdef fdipack\n"
        "# zsh completion for fdipack, written by `fdipack completion zsh`\n"
        "_fdipack() {\n"
        "    local state line\n"
        "    local -a commands\n"
        "    commands=(\n";
    for (const auto& command : model.commands)
        script += "        '" + command.name + ":" + ZshDescription(command.description) + "'\n";
    script += "    )\n"
              "    _arguments -C";
    for (const auto& option : ZshArguments(model.tool)) script += " \\\n        " + option;
    script += " \\\n        '1: :->command' \\\n        '*:: :->arguments' && return\n"
              "    case $state in\n"
              "        command) _describe -t commands 'fdipack command' commands ;;\n"
              "        arguments)\n"
              "            case $words[1] in\n";
    for (const auto& command : model.commands) {
        script += "                " + command.name + ")\n                    _arguments";
        for (const auto& option : ZshArguments(command)) script += " \\\n                        " + option;
        script += " ;;\n";
    }
    script += "            esac ;;\n"
              "    esac\n"
              "}\n"
              "if [[ $funcstack[1] == _fdipack ]]; then\n"
              "    _fdipack \"$@\"\n"
              "else\n"
              "    compdef _fdipack fdipack\n"
              "fi\n";
    return script;
}

// --- fish ------------------------------------------------------------------

std::string FishQuoted(const std::string& text) {
    return "'" + Replaced(Replaced(Replaced(text, "\\", "\\\\"), "'", "\\'"), "\n", " ") + "'";
}

// The complete(1) arguments that offer a value of this kind.
std::string FishValues(const OptionModel& option) {
    switch (option.value) {
        case ValueKind::Choice: return " -x -a " + FishQuoted(Join(option.choices));
        case ValueKind::Directory: return " -x -a '(__fish_complete_directories (commandline -ct))'";
        case ValueKind::File:
        case ValueKind::Path: return " -r -F";
        case ValueKind::Text: return " -x";
        case ValueKind::None: break;
    }
    return "";
}

std::string FishOptions(const CommandModel& command, const std::string& condition) {
    std::string lines;
    for (const OptionModel* option : Options(command, false)) {
        std::string line = "complete -c fdipack -n " + condition;
        for (const auto& name : option->names)
            line += (name.starts_with("--") ? " -l " + name.substr(2) : " -s " + name.substr(1));
        lines += line + FishValues(*option) + " -d " + FishQuoted(option->description) + "\n";
    }
    const auto positionals = Options(command, true);
    if (!positionals.empty() && positionals.front()->value != ValueKind::Text) {
        std::string values = FishValues(*positionals.front());
        if (values == " -r -F") values = " -F";
        lines += "complete -c fdipack -n " + condition + values + "\n";
    }
    return lines;
}

std::string Fish(const ToolModel& model) {
    std::string script =
        "# fish completion for fdipack, written by `fdipack completion fish`\n"
        "complete -c fdipack -f\n" + FishOptions(model.tool, "__fish_use_subcommand");
    for (const auto& command : model.commands)
        script += "complete -c fdipack -n __fish_use_subcommand -a " + command.name + " -d " +
                  FishQuoted(command.description) + "\n";
    for (const auto& command : model.commands)
        script += FishOptions(command, FishQuoted("__fish_seen_subcommand_from " + command.name));
    return script;
}

const std::map<std::string, std::function<std::string(const ToolModel&)>>& Writers() {
    static const std::map<std::string, std::function<std::string(const ToolModel&)>> writers{
        {"bash", Bash}, {"zsh", Zsh}, {"fish", Fish}};
    return writers;
}

}  // namespace

const std::vector<std::string>& CompletionShells() {
    static const std::vector<std::string> shells{"bash", "zsh", "fish"};
    return shells;
}

std::optional<std::string> CompletionScript(const ToolModel& model, const std::string& shell) {
    const auto writer = Writers().find(shell);
    if (writer == Writers().end()) return std::nullopt;
    return writer->second(model);
}

}  // namespace fdipack_cli
