/*
 * Builds the roff text of the man pages from the command line model. ManPages calls ToolPage once
 * and CommandPage for each command; both begin with Header, since .TH has to open a page, and then
 * append their sections in reading order. Synopsis, Options and Footer return roff that is empty
 * or ends in a newline, so the pieces can simply be joined. Model text goes through Roff once,
 * where it is placed between the macros, because a second pass would escape the escapes.
 */
#include "man_pages.h"

#include <cctype>
#include <sstream>

namespace fdipack_cli {

namespace {

// Text as roff shows it literally: backslashes and hyphens escaped, and no
// line taken for a request.
std::string Roff(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (const char c : text) {
        // The mark \& has no width: ".5 MB" becomes "\&.5 MB", which prints the same but is no
        // request. The start of the text counts as a line start even if the caller places it
        // mid-line, where the mark prints nothing.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        lineStart = c == '\n';
    }
    return out;
}

// Has to run before Roff, not after it: uppercasing the escape \e would give \E, a different
// escape. The cast to unsigned char is there because toupper is undefined for negative values
// other than EOF.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Sentence(std::string text) {
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

std::string PageName(const CommandModel* command) { return command == nullptr ? "fdipack" : "fdipack-" + command->name; }

std::string Synopsis(const std::string& program, const CommandModel& command) {
    std::string line = ".B " + Roff(program) + "\n[\\fIOPTIONS\\fR]";
    // An option that is neither positional nor required gets no entry of its own; [OPTIONS] stands
    // for it.
    for (const auto& option : command.options) {
        if (option.positional)
            line += option.required ? " \\fI" + Roff(option.names.front()) + "\\fR"
                                    : " [\\fI" + Roff(option.names.front()) + "\\fR]";
        else if (option.required)
            line += " \\fB" + Roff(option.names.back()) + "\\fR \\fI" + Roff(option.valueName) + "\\fR";
    }
    return line + "\n";
}

std::string Options(const CommandModel& command) {
    std::string text;
    // Two passes over one list, arguments first. The heading waits for the first match of its
    // pass, so a command without arguments or options gets no empty section.
    for (const bool positional : {true, false}) {
        bool first = true;
        for (const auto& option : command.options) {
            if (option.positional != positional) continue;
            if (first) text += positional ? ".SH ARGUMENTS\n" : ".SH OPTIONS\n";
            first = false;
            text += ".TP\n";
            if (positional) {
                text += "\\fI" + Roff(option.names.front()) + "\\fR\n";
            } else {
                std::string names;
                for (const auto& name : option.names) names += (names.empty() ? "" : ", ") + ("\\fB" + Roff(name) + "\\fR");
                if (option.value != ValueKind::None) names += " \\fI" + Roff(option.valueName) + "\\fR";
                text += names + "\n";
            }
            std::string about = Sentence(option.description);
            if (!option.choices.empty()) {
                about += " One of";
                // Choices a, b and c come out as "One of a, b or c."; a single choice gets neither
                // a comma nor an "or".
                for (std::size_t i = 0; i < option.choices.size(); ++i)
                    about += (i == 0 ? " " : i + 1 == option.choices.size() ? " or " : ", ") + option.choices[i];
                about += ".";
            }
            if (!option.defaultValue.empty()) about += " Default: " + option.defaultValue + ".";
            if (option.required && !positional) about += " Required.";
            // Escaped here as a whole, which is why the choices and the default are added raw
            // above.
            text += Roff(about) + "\n";
        }
    }
    return text;
}

// The end of --help, paragraph by paragraph: "Examples:" and "Exit codes:"
// with their indented lines become sections shown as they are; other text is
// a paragraph of the description.
std::string Footer(const std::string& footer) {
    std::string text;
    std::istringstream lines(footer);
    std::string line;
    bool literal = false;
    const auto endLiteral = [&] {
        if (literal) text += ".fi\n";
        literal = false;
    };
    while (std::getline(lines, line)) {
        // Tested first because back() and front() below need at least one character.
        if (line.empty()) {
            endLiteral();
        } else if (line.back() == ':' && line.front() != ' ') {
            endLiteral();
            text += ".SH " + Roff(Upper(line.substr(0, line.size() - 1))) + "\n";
        } else if (line.starts_with("  ")) {
            // Only the first indented line opens the unfilled block. Two spaces are dropped from
            // each line, and deeper indentation stays.
            if (!literal) text += ".nf\n";
            literal = true;
            text += Roff(line.substr(2)) + "\n";
        } else {
            endLiteral();
            text += ".PP\n" + Roff(line) + "\n";
        }
    }
    // A footer can end inside an indented block; without this the rest of the page would stay
    // unfilled.
    endLiteral();
    return text;
}

std::string Header(const std::string& page, const std::string& version, const std::string& summary) {
    return ".TH " + Roff(Upper(page)) + " 1 \"\" \"fdipack " + Roff(version) + "\" \"User Commands\"\n" +
           ".nh\n.SH NAME\n" + Roff(page) + " \\- " + Roff(summary) + "\n";
}

std::string ToolPage(const ToolModel& model, const std::string& version) {
    std::string text = Header("fdipack", version, model.tool.description);
    text += ".SH SYNOPSIS\n.B fdipack\n\\fICOMMAND\\fR [\\fIOPTIONS\\fR] [\\fIARGUMENTS\\fR]\n.br\n"
            ".B fdipack\n[\\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR]\n";
    text += ".SH DESCRIPTION\n" + Roff(Sentence(model.tool.description)) + "\n";
    // Directly after the description, so that plain paragraphs ahead of the first footer heading
    // still belong to that section.
    text += Footer(model.tool.footer);
    text += ".SH COMMANDS\n";
    for (const auto& command : model.commands)
        text += ".TP\n\\fB" + Roff(command.name) + "\\fR\n" + Roff(Sentence(command.description)) + " See \\fB" +
                Roff(PageName(&command)) + "\\fR(1).\n";
    text += Options(model.tool);
    text += ".SH SEE ALSO\n";
    for (std::size_t i = 0; i < model.commands.size(); ++i)
        text += "\\fB" + Roff(PageName(&model.commands[i])) + "\\fR(1)" + (i + 1 < model.commands.size() ? ",\n" : "\n");
    return text;
}

std::string CommandPage(const CommandModel& command, const std::string& version) {
    const std::string page = PageName(&command);
    std::string text = Header(page, version, command.description);
    text += ".SH SYNOPSIS\n" + Synopsis("fdipack " + command.name, command);
    text += ".SH DESCRIPTION\n" + Roff(Sentence(command.description)) + "\n";
    text += Options(command);
    text += Footer(command.footer);
    text += ".SH SEE ALSO\n\\fBfdipack\\fR(1)\n";
    return text;
}

}  // namespace

std::vector<ManPage> ManPages(const ToolModel& model, const std::string& version) {
    std::vector<ManPage> pages{{"fdipack.1", ToolPage(model, version)}};
    for (const auto& command : model.commands) pages.push_back({PageName(&command) + ".1", CommandPage(command, version)});
    return pages;
}

}  // namespace fdipack_cli
