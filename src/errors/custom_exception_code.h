// The three-digit numbers of the error identifiers, and the names of both enums.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <fdipack/fdi_errors.h>

namespace Kestrom {

enum class CustomExceptionCode : std::int32_t {
    Failure = 1,
    OutOfRam = 2,
    ChecksumFailure = 3,
    FlashFull = 4,
    FDIFailure = 5,
    Reclaiming = 6,
    LogicalBlockBad = 7,
    LogicalBlockDup = 8,
    ElementError = 9,
    FDIWarning = 10,
    FileNoExist = 100,
    FileFlashFull = 101,
    FileNotFound = 102,
    FileSystemFailure = 103,
    FileSystemWarning = 104,
    BaseFileWarning = 105,
    MaxFilesExceeded = 150,
    DirDuplicatedFile = 151,
    DirNotFound = 152,
    DirNotEmpty = 153,
    MaxNestExceeded = 154,
    CodeplugFailure = 201,
    CodeplugExceedBlockSize = 202,
    OutOfTable = 250,
    AlreadyExists = 251,
    TableFull = 252,
    InvalidErrorCode = 998,
    DotFXException = 999,
};

struct ErrorCodeName {
    FDIErrorCodes code;
    std::string_view name;
};

// Every FDIErrorCodes value but None, in ascending order of value.
inline constexpr std::array<ErrorCodeName, 26> kErrorCodeNames{{
    {FDIErrorCodes::Failure, "Failure"},
    {FDIErrorCodes::OutOfRam, "OutOfRam"},
    {FDIErrorCodes::ChecksumFailure, "ChecksumFailure"},
    {FDIErrorCodes::FlashFull, "FlashFull"},
    {FDIErrorCodes::FDIFailure, "FDIFailure"},
    {FDIErrorCodes::Reclaiming, "Reclaiming"},
    {FDIErrorCodes::LogicalBlockBad, "LogicalBlockBad"},
    {FDIErrorCodes::LogicalBlockDup, "LogicalBlockDup"},
    {FDIErrorCodes::ElementError, "ElementError"},
    {FDIErrorCodes::FDIWarning, "FDIWarning"},
    {FDIErrorCodes::CodeplugFailure, "CodeplugFailure"},
    {FDIErrorCodes::CodeplugExceedBlockSize, "CodeplugExceedBlockSize"},
    {FDIErrorCodes::FileNoExist, "FileNoExist"},
    {FDIErrorCodes::FileFlashFull, "FileFlashFull"},
    {FDIErrorCodes::FileNotFound, "FileNotFound"},
    {FDIErrorCodes::FileSystemFailure, "FileSystemFailure"},
    {FDIErrorCodes::FileSystemWarning, "FileSystemWarning"},
    {FDIErrorCodes::BaseFileWarning, "BaseFileWarning"},
    {FDIErrorCodes::MaxFilesExceeded, "MaxFilesExceeded"},
    {FDIErrorCodes::DirDuplicatedFile, "DirDuplicatedFile"},
    {FDIErrorCodes::DirNotFound, "DirNotFound"},
    {FDIErrorCodes::DirNotEmpty, "DirNotEmpty"},
    {FDIErrorCodes::MaxNestExceeded, "MaxNestExceeded"},
    {FDIErrorCodes::OutOfTable, "OutOfTable"},
    {FDIErrorCodes::AlreadyExists, "AlreadyExists"},
    {FDIErrorCodes::TableFull, "TableFull"},
}};

struct CustomCodeName {
    CustomExceptionCode code;
    std::string_view name;
};

inline constexpr std::array<CustomCodeName, 28> kCustomCodeNames{{
    {CustomExceptionCode::Failure, "Failure"},
    {CustomExceptionCode::OutOfRam, "OutOfRam"},
    {CustomExceptionCode::ChecksumFailure, "ChecksumFailure"},
    {CustomExceptionCode::FlashFull, "FlashFull"},
    {CustomExceptionCode::FDIFailure, "FDIFailure"},
    {CustomExceptionCode::Reclaiming, "Reclaiming"},
    {CustomExceptionCode::LogicalBlockBad, "LogicalBlockBad"},
    {CustomExceptionCode::LogicalBlockDup, "LogicalBlockDup"},
    {CustomExceptionCode::ElementError, "ElementError"},
    {CustomExceptionCode::FDIWarning, "FDIWarning"},
    {CustomExceptionCode::FileNoExist, "FileNoExist"},
    {CustomExceptionCode::FileFlashFull, "FileFlashFull"},
    {CustomExceptionCode::FileNotFound, "FileNotFound"},
    {CustomExceptionCode::FileSystemFailure, "FileSystemFailure"},
    {CustomExceptionCode::FileSystemWarning, "FileSystemWarning"},
    {CustomExceptionCode::BaseFileWarning, "BaseFileWarning"},
    {CustomExceptionCode::MaxFilesExceeded, "MaxFilesExceeded"},
    {CustomExceptionCode::DirDuplicatedFile, "DirDuplicatedFile"},
    {CustomExceptionCode::DirNotFound, "DirNotFound"},
    {CustomExceptionCode::DirNotEmpty, "DirNotEmpty"},
    {CustomExceptionCode::MaxNestExceeded, "MaxNestExceeded"},
    {CustomExceptionCode::CodeplugFailure, "CodeplugFailure"},
    {CustomExceptionCode::CodeplugExceedBlockSize, "CodeplugExceedBlockSize"},
    {CustomExceptionCode::OutOfTable, "OutOfTable"},
    {CustomExceptionCode::AlreadyExists, "AlreadyExists"},
    {CustomExceptionCode::TableFull, "TableFull"},
    {CustomExceptionCode::InvalidErrorCode, "InvalidErrorCode"},
    {CustomExceptionCode::DotFXException, "DotFXException"},
}};

constexpr std::optional<CustomExceptionCode> CustomCodeFromName(std::string_view name) {
    for (const auto& entry : kCustomCodeNames)
        if (entry.name == name) return entry.code;
    return std::nullopt;
}

constexpr std::string_view CustomCodeName(CustomExceptionCode code) {
    for (const auto& entry : kCustomCodeNames)
        if (entry.code == code) return entry.name;
    return {};
}

}  // namespace Kestrom
