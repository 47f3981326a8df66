// Error codes and the exception that carries them inside the library.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <fdipack/export.h>

namespace Kestrom {

// One bit per kind of failure; CodeplugExceedBlockSize is the one composite value.
enum class FDIErrorCodes : std::uint32_t {
    None = 0x0,
    Failure = 0x1,
    OutOfRam = 0x2,
    ChecksumFailure = 0x4,
    FlashFull = 0x8,
    FDIFailure = 0x10,
    Reclaiming = 0x20,
    LogicalBlockBad = 0x40,
    LogicalBlockDup = 0x80,
    ElementError = 0x100,
    FDIWarning = 0x200,
    CodeplugFailure = 0x400,
    CodeplugExceedBlockSize = 0x401,  // CodeplugFailure | Failure
    FileNoExist = 0x800,
    FileFlashFull = 0x1000,
    FileNotFound = 0x2000,
    FileSystemFailure = 0x4000,
    FileSystemWarning = 0x8000,
    BaseFileWarning = 0x10000,
    MaxFilesExceeded = 0x20000,
    DirDuplicatedFile = 0x40000,
    DirNotFound = 0x80000,
    DirNotEmpty = 0x100000,
    MaxNestExceeded = 0x200000,
    OutOfTable = 0x400000,
    AlreadyExists = 0x800000,
    TableFull = 0x1000000,
};

constexpr FDIErrorCodes operator|(FDIErrorCodes a, FDIErrorCodes b) noexcept {
    return static_cast<FDIErrorCodes>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr FDIErrorCodes operator&(FDIErrorCodes a, FDIErrorCodes b) noexcept {
    return static_cast<FDIErrorCodes>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr FDIErrorCodes operator^(FDIErrorCodes a, FDIErrorCodes b) noexcept {
    return static_cast<FDIErrorCodes>(static_cast<std::uint32_t>(a) ^ static_cast<std::uint32_t>(b));
}
constexpr FDIErrorCodes operator~(FDIErrorCodes a) noexcept {
    return static_cast<FDIErrorCodes>(~static_cast<std::uint32_t>(a));
}
constexpr FDIErrorCodes& operator|=(FDIErrorCodes& a, FDIErrorCodes b) noexcept { return a = a | b; }
constexpr FDIErrorCodes& operator&=(FDIErrorCodes& a, FDIErrorCodes b) noexcept { return a = a & b; }
constexpr FDIErrorCodes& operator^=(FDIErrorCodes& a, FDIErrorCodes b) noexcept { return a = a ^ b; }

// A flat key/value record in which an exception stores its state, and a text
// form of it ("key=value" lines, with '\\' and newlines escaped) to keep or send.
class FDIPACK_EXPORT SerializationInfo {
public:
    void AddValue(const std::string& key, std::int32_t value);
    void AddValue(const std::string& key, const std::string& value);
    std::optional<std::int32_t> GetInt32(const std::string& key) const;
    std::optional<std::string> GetString(const std::string& key) const;

    std::string ToText() const;
    static SerializationInfo FromText(std::string_view text);

private:
    std::map<std::string, std::string> m_values;
};

// Why a write found no room, for a caller that chooses what to suggest.
struct NoRoomFault {
    enum class Kind : std::int32_t {
        FreeBytes = 0,   // the blocks in use have fewer free bytes than the write needs
        OneBlock = 1,    // a unit needs more room than any one block in use has
        MapBlock = 2,    // the codeplug map goes into block 0 whole, and no block of this size holds it
    };
    Kind kind = Kind::FreeBytes;
};

class FDIPACK_EXPORT FDIException final : public std::exception {
public:
    static constexpr const char* FDI_ERRORID_PREFIX = "RD4";
    static constexpr const char* FDI_COMPONENT_CODE = "FDI";
    static constexpr const char* ErrorCodeSerializedName = "FDIErrorCodes";

    FDIException();
    explicit FDIException(std::string message);
    FDIException(std::string message, std::exception_ptr innerException);
    explicit FDIException(FDIErrorCodes errorCode);
    FDIException(FDIErrorCodes errorCode, std::string errorMessage);
    // A FlashFull failure that says why there is no room.
    FDIException(FDIErrorCodes errorCode, std::string errorMessage, NoRoomFault noRoom);
    // Restores an exception stored by GetObjectData.
    explicit FDIException(const SerializationInfo& info);

    FDIErrorCodes ErrorCode() const noexcept { return _errorCode; }
    std::exception_ptr InnerException() const noexcept { return m_inner; }
    const std::string& Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }
    // Why a write found no room, when that is the failure and the writer said why.
    std::optional<NoRoomFault> NoRoom() const;

    // Stores the message, then the code as a signed 32-bit value under "FDIErrorCodes".
    void GetObjectData(SerializationInfo& info) const;

    // The error identifier of a code, e.g. "RD4005_FDI_FDIFailure".
    static std::string GetCustomErrorCode(FDIErrorCodes errorCode);
    // The identifier of every failure that is not an FDIException.
    static std::string DotFXExceptionCode();

private:
    FDIErrorCodes _errorCode;
    std::string m_message;
    std::exception_ptr m_inner;
};

}  // namespace Kestrom
