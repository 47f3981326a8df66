// The exception every guarded entry point of the library throws.
#pragma once

#include <exception>
#include <string>

#include <fdipack/export.h>

namespace Korvane::Common::Communication::Brakwell {

// Carries an error identifier ("RD4005_FDI_FDIFailure", ...), a message and the
// failure that caused it. For a library failure the inner exception is the
// Kestrom::FDIException with its error code; otherwise it is the standard
// exception that was caught.
class FDIPACK_EXPORT CCustomException : public std::exception {
public:
    CCustomException(std::string errorId, std::string message,
                     std::exception_ptr innerException);

    const std::string& ErrorId() const noexcept { return m_errorId; }
    const std::string& Message() const noexcept { return m_message; }
    std::exception_ptr InnerException() const noexcept { return m_inner; }
    // "<identifier>: <message>"
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::string m_errorId;
    std::string m_message;
    std::exception_ptr m_inner;
    std::string m_what;
};

}  // namespace Korvane::Common::Communication::Brakwell
