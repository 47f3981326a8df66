// The failures the tool reports, each with the exit code it ends the process with.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace fdipack_cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitFindings = 1,  // verify found problems, diff found differences
    kExitUsage = 2,     // the request cannot be carried out as given
    kExitIo = 3,        // a file could not be read or written
    kExitBadImage = 4,  // not a valid image, or the library refused the work
};

// A failure that ends the command. `errorId` is the library's error identifier
// when the library raised it, empty for the tool's own failures.
class CliError : public std::runtime_error {
public:
    CliError(int exitCode, std::string errorId, const std::string& message)
        : std::runtime_error(message), m_exitCode(exitCode), m_errorId(std::move(errorId)) {}

    int ExitCode() const noexcept { return m_exitCode; }
    const std::string& ErrorId() const noexcept { return m_errorId; }

private:
    int m_exitCode;
    std::string m_errorId;
};

inline CliError UsageError(const std::string& message) { return {kExitUsage, "", message}; }
inline CliError IoError(const std::string& message) { return {kExitIo, "", message}; }
inline CliError ImageError(std::string errorId, const std::string& message) {
    return {kExitBadImage, std::move(errorId), message};
}

// The identifier the library gives an image that does not validate.
inline constexpr const char* kFdiFailureId = "RD4005_FDI_FDIFailure";

}  // namespace fdipack_cli
