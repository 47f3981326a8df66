// The error names in one table: each kind of failure with its FDIErrorCodes
// flag and the three-digit number of its identifier ("RD4005_FDI_FDIFailure").
// The enum of numbers and both name lists are made from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <fdipack/fdi_errors.h>

namespace Kestrom {

// X(name, FDIErrorCodes value, identifier number), in ascending order of value.
#define FDIPACK_ERROR_TABLE(X) \
    X(Failure, 0x1, 1) \
    X(OutOfRam, 0x2, 2) \
    X(ChecksumFailure, 0x4, 3) \
    X(FlashFull, 0x8, 4) \
    X(FDIFailure, 0x10, 5) \
    X(Reclaiming, 0x20, 6) \
    X(LogicalBlockBad, 0x40, 7) \
    X(LogicalBlockDup, 0x80, 8) \
    X(ElementError, 0x100, 9) \
    X(FDIWarning, 0x200, 10) \
    X(CodeplugFailure, 0x400, 201) \
    X(CodeplugExceedBlockSize, 0x401, 202) \
    X(FileNoExist, 0x800, 100) \
    X(FileFlashFull, 0x1000, 101) \
    X(FileNotFound, 0x2000, 102) \
    X(FileSystemFailure, 0x4000, 103) \
    X(FileSystemWarning, 0x8000, 104) \
    X(BaseFileWarning, 0x10000, 105) \
    X(MaxFilesExceeded, 0x20000, 150) \
    X(DirDuplicatedFile, 0x40000, 151) \
    X(DirNotFound, 0x80000, 152) \
    X(DirNotEmpty, 0x100000, 153) \
    X(MaxNestExceeded, 0x200000, 154) \
    X(OutOfTable, 0x400000, 250) \
    X(AlreadyExists, 0x800000, 251) \
    X(TableFull, 0x1000000, 252)

// Identifier numbers without an FDIErrorCodes value.
#define FDIPACK_NUMBER_ONLY_TABLE(X) \
    X(InvalidErrorCode, 998) \
    X(DotFXException, 999)

enum class CustomExceptionCode : std::int32_t {
#define FDIPACK_NUMBER(name, flag, number) name = number,
#define FDIPACK_NUMBER_ONLY(name, number) name = number,
    FDIPACK_ERROR_TABLE(FDIPACK_NUMBER) FDIPACK_NUMBER_ONLY_TABLE(FDIPACK_NUMBER_ONLY)
#undef FDIPACK_NUMBER
#undef FDIPACK_NUMBER_ONLY
};

// The public enum keeps its own list; the table must agree with it.
#define FDIPACK_SAME_FLAG(name, flag, number) \
    static_assert(static_cast<std::uint32_t>(FDIErrorCodes::name) == (flag), #name);
FDIPACK_ERROR_TABLE(FDIPACK_SAME_FLAG)
#undef FDIPACK_SAME_FLAG

struct ErrorCodeName {
    FDIErrorCodes code;
    std::string_view name;
};

// Every FDIErrorCodes value but None, in ascending order of value.
inline constexpr std::array kErrorCodeNames{
#define FDIPACK_FLAG_NAME(name, flag, number) ErrorCodeName{FDIErrorCodes::name, #name},
    FDIPACK_ERROR_TABLE(FDIPACK_FLAG_NAME)
#undef FDIPACK_FLAG_NAME
};

static_assert(
    [] {
        for (std::size_t k = 1; k < kErrorCodeNames.size(); ++k)
            if (kErrorCodeNames[k - 1].code >= kErrorCodeNames[k].code) return false;
        return true;
    }(),
    "kErrorCodeNames must ascend in value");

struct CustomCodeEntry {
    CustomExceptionCode code;
    std::string_view name;
};

inline constexpr std::array kCustomCodeNames{
#define FDIPACK_NUMBER_NAME(name, flag, number) CustomCodeEntry{CustomExceptionCode::name, #name},
#define FDIPACK_NUMBER_ONLY_NAME(name, number) CustomCodeEntry{CustomExceptionCode::name, #name},
    FDIPACK_ERROR_TABLE(FDIPACK_NUMBER_NAME) FDIPACK_NUMBER_ONLY_TABLE(FDIPACK_NUMBER_ONLY_NAME)
#undef FDIPACK_NUMBER_NAME
#undef FDIPACK_NUMBER_ONLY_NAME
};

constexpr std::optional<CustomExceptionCode> CustomCodeFromName(std::string_view name) {
    for (const auto& entry : kCustomCodeNames)
        if (entry.name == name) return entry.code;
    return std::nullopt;
}

constexpr std::string_view CustomCodeName(CustomExceptionCode code) {
    for (const auto& entry : kCustomCodeNames)
        if (entry.code == code) return entry.name;
    return {};  // GCOVR_EXCL_LINE: every code asked for is one of the table's
}

}  // namespace Kestrom
