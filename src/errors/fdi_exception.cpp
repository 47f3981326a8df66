#include <fdipack/fdi_errors.h>

#include <cstdio>
#include <string>
#include <vector>

#include "errors/custom_exception_code.h"

namespace Kestrom {
namespace {

constexpr const char* kDefaultMessage = "Exception of type 'Kestrom::FDIException' was thrown.";
constexpr const char* kMessageKey = "Message";

// The names of the flags a code is made of, joined by ", " in ascending order of
// value; the code in decimal when bits remain that no defined value covers.
std::string FlagText(std::uint32_t code) {
    std::uint32_t remaining = code;
    std::vector<std::string_view> taken;
    // Highest value first, so that a value of several bits is taken before its parts: 0x401 gives
    // CodeplugExceedBlockSize and leaves nothing for CodeplugFailure (0x400) or Failure (0x1).
    for (auto it = kErrorCodeNames.rbegin(); it != kErrorCodeNames.rend(); ++it) {
        const auto bits = static_cast<std::uint32_t>(it->code);
        if ((remaining & bits) == bits) {
            taken.push_back(it->name);
            remaining &= ~bits;
        }
    }
    // One uncovered bit discards the names found: 0x2000001 gives "33554433", not "Failure".
    if (remaining != 0) return std::to_string(code);
    std::string text;
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        if (!text.empty()) text += ", ";
        text += *it;
    }
    return text;
}

}  // namespace

FDIException::FDIException() : FDIException(FDIErrorCodes::Failure) {}

FDIException::FDIException(std::string message)
    : _errorCode(FDIErrorCodes::Failure), m_message(std::move(message)) {}

FDIException::FDIException(std::string message, std::exception_ptr innerException)
    : _errorCode(FDIErrorCodes::Failure), m_message(std::move(message)),
      m_inner(std::move(innerException)) {}

FDIException::FDIException(FDIErrorCodes errorCode)
    : _errorCode(errorCode), m_message(kDefaultMessage) {}

FDIException::FDIException(FDIErrorCodes errorCode, std::string errorMessage)
    : _errorCode(errorCode), m_message(std::move(errorMessage)) {}

// The fault is kept as the inner exception, so that the class keeps its layout.
FDIException::FDIException(FDIErrorCodes errorCode, std::string errorMessage, NoRoomFault noRoom)
    : _errorCode(errorCode), m_message(std::move(errorMessage)), m_inner(std::make_exception_ptr(noRoom)) {}

std::optional<NoRoomFault> FDIException::NoRoom() const {
    if (!m_inner) return std::nullopt;
    try {
        std::rethrow_exception(m_inner);
    } catch (const NoRoomFault& fault) {
        return fault;
    } catch (...) {
        return std::nullopt;
    }
}

// A missing or unreadable code becomes 0 and a missing message the default one.
FDIException::FDIException(const SerializationInfo& info)
    : _errorCode(static_cast<FDIErrorCodes>(
          static_cast<std::uint32_t>(info.GetInt32(ErrorCodeSerializedName).value_or(0)))),
      m_message(info.GetString(kMessageKey).value_or(kDefaultMessage)) {}

// The inner exception is not stored. The code goes out as a signed number with the same bits,
// which the constructor above casts back.
void FDIException::GetObjectData(SerializationInfo& info) const {
    info.AddValue(kMessageKey, m_message);
    info.AddValue(ErrorCodeSerializedName,
                  static_cast<std::int32_t>(static_cast<std::uint32_t>(_errorCode)));
}

std::string FDIException::GetCustomErrorCode(FDIErrorCodes errorCode) {
    std::string id = FDI_ERRORID_PREFIX;
    const auto code = static_cast<std::uint32_t>(errorCode);
    // Code 0 has no flags to name and gets a short form without component and name.
    if (code == 0) return id + "998";

    // Each comma-separated piece of the flag text that names a CustomExceptionCode
    // sets the number; pieces after the first start with a blank, so in effect the
    // flag of lowest value decides.
    const std::string flags = FlagText(code);
    // Stays when no piece is a known name, as with FlagText's decimal text.
    auto number = CustomExceptionCode::InvalidErrorCode;
    std::size_t start = 0;
    while (start <= flags.size()) {
        const std::size_t comma = flags.find(',', start);
        const std::size_t end = comma == std::string::npos ? flags.size() : comma;
        // For 0x14 the text is "ChecksumFailure, FDIFailure"; the second piece, " FDIFailure",
        // matches nothing, so the number stays 3 and prints as 003.
        if (auto named = CustomCodeFromName(std::string_view(flags).substr(start, end - start)))
            number = *named;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }

    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(number));
    id += digits;
    id += '_';
    id += FDI_COMPONENT_CODE;
    id += '_';
    id += CustomCodeName(number);
    return id;
}

// Same layout as GetCustomErrorCode, for exceptions that carry no FDIErrorCodes value.
std::string FDIException::DotFXExceptionCode() {
    return std::string(FDI_ERRORID_PREFIX) + "999_" + FDI_COMPONENT_CODE + "_" +
           std::string(CustomCodeName(CustomExceptionCode::DotFXException));
}

}  // namespace Kestrom
