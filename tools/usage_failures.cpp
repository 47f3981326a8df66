#include "usage_failures.h"

#include <algorithm>
#include <vector>

#include "command_names.h"
#include "util/file_io.h"

namespace fdipack_cli {

namespace {

// "--json" and "-o", every name the options of `command` answer to.
std::vector<std::string> OptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        for (const auto& name : option->get_lnames()) names.push_back("--" + name);
        for (const auto& name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

bool IsOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

std::string LeftOver(const std::vector<std::string>& extras, const CLI::App& command) {
    const auto option = std::find_if(extras.begin(), extras.end(), IsOption);
    if (option != extras.end()) {
        const std::string name = option->substr(0, option->find('='));
        std::string text = "unknown option " + Quoted(name);
        if (const auto nearest = NearestName(name, OptionNames(command))) text += ": did you mean '" + *nearest + "'?";
        return text;
    }
    std::string list;
    for (std::size_t i = 0; i < extras.size(); ++i)
        list += (i == 0 ? "" : i + 1 == extras.size() ? " and " : ", ") + Quoted(extras[i]);
    return std::string("unexpected argument") + (extras.size() == 1 ? " " : "s ") + list;
}

// The text after `marker` in `text` up to the next `end` (or the end), or nothing.
std::string Between(const std::string& text, const std::string& marker, const std::string& end = "") {
    const auto at = text.find(marker);
    if (at == std::string::npos) return "";
    const auto from = at + marker.size();
    return text.substr(from, end.empty() ? std::string::npos : text.find(end, from) - from);
}

}  // namespace

std::string UsageFailureText(const CLI::ParseError& error, const CLI::App& app, const CLI::App* command) {
    const CLI::App& chosen = command != nullptr ? *command : app;
    const auto extras = chosen.remaining();
    if (!extras.empty()) return LeftOver(extras, chosen);

    const std::string text = error.what();
    const std::string name = text.substr(0, text.find(':'));
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        if (const auto given = Between(text, "required but received "); !given.empty())
            return name + " is given " + given + " times; give it once";
        if (text.ends_with(" missing")) return name + " needs a value";
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
        const auto other = Between(text, " excludes ");
        if (!other.empty()) return text.substr(0, text.find(' ')) + " and " + other + " cannot be given together";
    }
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
        // "Could not convert: --json = maybe": a flag given a value
        const auto flag = Between(text, "Could not convert: ", " = ");
        if (!flag.empty()) return flag + " is a flag and takes no value, not " + Quoted(Between(text, " = "));
    }
    return text;
}

}  // namespace fdipack_cli
