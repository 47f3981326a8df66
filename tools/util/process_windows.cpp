/*
 * Reads the arguments from the wide command line and turns them into UTF-8, and switches a console
 * on standard output to UTF-8 and colour escapes while a TerminalOutput lives. The constructor
 * notes in g_changes just the settings it managed to change, and the destructor puts those back
 * and then clears the record.
 */
#include <memory>

#include <windows.h>
#include <shellapi.h>

#include "util/platform_process.h"

namespace fdipack_cli::platform {

namespace {

std::string Utf8(const wchar_t* text) {
    // The first call only measures. With a length of -1 the size counts the terminating null, so
    // "ab" gives 3, an empty text 1 and a failure 0.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back();  // the terminating null
    return utf8;
}

// What TerminalOutput changed on the console, to be set back.
struct ConsoleChanges {
    DWORD mode = 0;
    bool modeChanged = false;
    UINT codePage = 0;  // 0: unchanged
};
ConsoleChanges g_changes;

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> wide(::CommandLineToArgvW(::GetCommandLineW(), &count),
                                                              &::LocalFree);
    // Falls back to argv without the program's name; with argc 0 the range is empty.
    if (!wide) return {argv + (argc > 0 ? 1 : 0), argv + argc};
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(Utf8(wide.get()[i]));
    return arguments;
}

TerminalOutput::TerminalOutput() {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || out == nullptr || !::GetConsoleMode(out, &mode)) return;  // not a console
    const UINT codePage = ::GetConsoleOutputCP();
    // The old code page is noted only once the switch has worked, so 0 still means there is
    // nothing to set back.
    if (codePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) g_changes.codePage = codePage;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) {
        m_colour = true;
    } else if (::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        // Consoles older than Windows 10 refuse the mode, and get no colour.
        m_colour = true;
        g_changes.mode = mode;
        g_changes.modeChanged = true;
    }
}

TerminalOutput::~TerminalOutput() {
    if (g_changes.modeChanged) ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), g_changes.mode);
    if (g_changes.codePage != 0) ::SetConsoleOutputCP(g_changes.codePage);
    g_changes = {};
}

}  // namespace fdipack_cli::platform
