/*
 * Builds the what() text once, as identifier, colon, blank and message, from the members because
 * the parameters are already moved from.
 */
#include <fdipack/custom_exception.h>

namespace Korvane::Common::Communication::Brakwell {

CCustomException::CCustomException(std::string errorId, std::string message,
                                   std::exception_ptr innerException)
    : m_errorId(std::move(errorId)), m_message(std::move(message)),
      m_inner(std::move(innerException)), m_what(m_errorId + ": " + m_message) {}

}  // namespace Korvane::Common::Communication::Brakwell
