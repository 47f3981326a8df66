// Error codes, identifiers, exceptions and the boundary guard.
#include <gtest/gtest.h>

#include <fdipack/fdipack.h>

#include "errors/boundary_guard.h"
#include "errors/custom_exception_code.h"

using Kestrom::FDIErrorCodes;
using Kestrom::FDIException;
using Korvane::Common::Communication::Brakwell::CCustomException;

// An id is "RD4", a three-digit number and the name of one flag value, even when several are set.
// Code 0 gives the bare "RD4998" without a name. A single undefined bit outweighs the defined
// ones: 0x2000001 contains Failure (0x1) yet reads as InvalidErrorCode.
TEST(ErrorIdentifier, FollowsTheFlagTextRule) {
    struct Case {
        std::uint32_t code;
        const char* id;
    };
    const Case cases[] = {
        {0x0, "RD4998"},
        {0x1, "RD4001_FDI_Failure"},
        {0x2, "RD4002_FDI_OutOfRam"},
        {0x8, "RD4004_FDI_FlashFull"},
        {0x10, "RD4005_FDI_FDIFailure"},
        {0x200, "RD4010_FDI_FDIWarning"},
        {0x400, "RD4201_FDI_CodeplugFailure"},
        {0x401, "RD4202_FDI_CodeplugExceedBlockSize"},  // one defined value, not Failure + CodeplugFailure
        {0x403, "RD4002_FDI_OutOfRam"},                 // OutOfRam, CodeplugExceedBlockSize: lowest first
        {0xA, "RD4002_FDI_OutOfRam"},                   // OutOfRam, FlashFull
        {0x800, "RD4100_FDI_FileNoExist"},
        {0x20000, "RD4150_FDI_MaxFilesExceeded"},
        {0x1000000, "RD4252_FDI_TableFull"},
        {0x2000000, "RD4998_FDI_InvalidErrorCode"},  // a bit no value defines: decimal flag text
        {0x2000001, "RD4998_FDI_InvalidErrorCode"},
    };
    // The codes are kept as raw integers and cast here, so the table can also hold combinations
    // and bits that have no enumerator.
    for (const auto& c : cases)
        EXPECT_EQ(FDIException::GetCustomErrorCode(static_cast<FDIErrorCodes>(c.code)), c.id)
            << std::hex << c.code;
}

// Walks the name table itself, so a newly added code is checked without touching this test. An
// entry for code 0 would fail here, because its id carries no name.
TEST(ErrorIdentifier, EveryNamedCodeGetsItsOwnNumber) {
    for (const auto& entry : Kestrom::kErrorCodeNames) {
        const auto id = FDIException::GetCustomErrorCode(entry.code);
        EXPECT_EQ(id.substr(id.size() - entry.name.size()), entry.name);
        const auto number = Kestrom::CustomCodeFromName(entry.name);
        // Must be an ASSERT: the optional is dereferenced below, which is undefined when it is
        // empty.
        ASSERT_TRUE(number.has_value()) << entry.name;
        char digits[8];
        // Zero padding keeps the number three digits wide, so 2 becomes "002" and the id starts
        // with "RD4002".
        std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(*number));
        EXPECT_EQ(id.substr(0, 6), std::string("RD4") + digits);
    }
    // This id belongs to no entry of the table; the boundary guard gives it to exceptions that are
    // not an FDIException.
    EXPECT_EQ(FDIException::DotFXExceptionCode(), "RD4999_FDI_DotFXException");
}

TEST(FDIExceptionTest, ConstructorsSetCodeAndMessage) {
    EXPECT_EQ(FDIException().ErrorCode(), FDIErrorCodes::Failure);
    // Only that there is a default text is fixed here, not its wording.
    EXPECT_FALSE(FDIException().Message().empty());
    EXPECT_EQ(FDIException("m").ErrorCode(), FDIErrorCodes::Failure);
    EXPECT_EQ(FDIException("m").Message(), "m");
    const auto inner = std::make_exception_ptr(std::runtime_error("inner"));
    const FDIException withInner("outer", inner);
    EXPECT_EQ(withInner.ErrorCode(), FDIErrorCodes::Failure);
    // Two exception_ptr compare equal when they refer to the same exception object, so this shows
    // that the inner exception is kept, not rebuilt.
    EXPECT_EQ(withInner.InnerException(), inner);
    EXPECT_EQ(FDIException(FDIErrorCodes::FlashFull).ErrorCode(), FDIErrorCodes::FlashFull);
    const FDIException coded(FDIErrorCodes::OutOfRam, "no memory");
    EXPECT_EQ(coded.ErrorCode(), FDIErrorCodes::OutOfRam);
    EXPECT_STREQ(coded.what(), "no memory");
}

TEST(FDIExceptionTest, SerialisesTheCodeAsSigned32BitUnderItsKey) {
    // The last code has the top bit set, which makes it negative as a signed number: 0x80000001 is
    // stored as -2147483647 and must come back as the same bits.
    for (auto code : {FDIErrorCodes::CodeplugExceedBlockSize, FDIErrorCodes::TableFull,
                      static_cast<FDIErrorCodes>(0x80000001u)}) {
        Kestrom::SerializationInfo info;
        // The text form puts one key on each line, so a newline inside the message has to be
        // escaped, and therefore the backslash too. This message holds both.
        FDIException(code, "line one\nline two \\ end").GetObjectData(info);
        EXPECT_EQ(info.GetInt32("FDIErrorCodes"),
                  static_cast<std::int32_t>(static_cast<std::uint32_t>(code)));
        const auto restored = FDIException(Kestrom::SerializationInfo::FromText(info.ToText()));
        EXPECT_EQ(restored.ErrorCode(), code);
        EXPECT_EQ(restored.Message(), "line one\nline two \\ end");
    }
}

// A serialised form from elsewhere may lack a field or hold one that is no
// 32-bit number: what cannot be read restores as no code and the default
// message, and lines without a key are passed over. Its last line may lack
// its newline, and a backslash that escapes nothing stands for itself.
TEST(FDIExceptionTest, RestoresWhatItCanReadOfADamagedSerialisedForm) {
    // Taken from an exception built with a code alone, so the rows below follow the default text
    // if it changes.
    const std::string defaultMessage = FDIException(FDIErrorCodes::None).Message();
    // A number must be readable to its last character: "8x" is rejected whole, not read as 8.
    // 4294967296 is 2^32 and does not fit, while -2147483648 is the smallest signed value and
    // restores as 0x80000000. A bad code does not cost the message, as the "8x" row shows.
    const struct {
        const char* text;
        FDIErrorCodes code;
        std::string message;
    } cases[] = {
        {"", FDIErrorCodes::None, defaultMessage},
        {"FDIErrorCodes=8\nMessage=full\n", FDIErrorCodes::FlashFull, "full"},
        {"a line without a key\nFDIErrorCodes=8\n", FDIErrorCodes::FlashFull, defaultMessage},
        {"FDIErrorCodes=8x\nMessage=m\n", FDIErrorCodes::None, "m"},
        {"FDIErrorCodes=x8\n", FDIErrorCodes::None, defaultMessage},
        {"FDIErrorCodes=4294967296\n", FDIErrorCodes::None, defaultMessage},
        {"FDIErrorCodes=-2147483648\n", static_cast<FDIErrorCodes>(0x80000000u), defaultMessage},
        {"FDIErrorCodes=8\nMessage=no newline at the end", FDIErrorCodes::FlashFull, "no newline at the end"},
        {"Message=a lone \\", FDIErrorCodes::None, "a lone \\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const FDIException restored(Kestrom::SerializationInfo::FromText(c.text));
        EXPECT_EQ(restored.ErrorCode(), c.code);
        EXPECT_EQ(restored.Message(), c.message);
    }
}

TEST(FDIErrorCodesTest, BitwiseOperators) {
    // In numbers: 0x400 | 0x1 = 0x401, and the two lines below take that value apart again.
    EXPECT_EQ(FDIErrorCodes::CodeplugFailure | FDIErrorCodes::Failure, FDIErrorCodes::CodeplugExceedBlockSize);
    EXPECT_EQ(FDIErrorCodes::CodeplugExceedBlockSize & FDIErrorCodes::Failure, FDIErrorCodes::Failure);
    EXPECT_EQ(FDIErrorCodes::CodeplugExceedBlockSize ^ FDIErrorCodes::Failure, FDIErrorCodes::CodeplugFailure);
    // The complement flips all 32 bits and is not masked to the defined flags.
    EXPECT_EQ(static_cast<std::uint32_t>(~FDIErrorCodes::None), 0xFFFFFFFFu);
}

TEST(BoundaryGuard, TurnsEveryFailureIntoACustomExceptionWithItsInner) {
    try {
        // The return type is spelled out because a lambda that only throws would otherwise deduce
        // void.
        Kestrom::RunGuarded([]() -> int { throw FDIException(FDIErrorCodes::FlashFull); });
        // Reached only when nothing was thrown; FAIL ends the test here.
        FAIL();
    } catch (const CCustomException& e) {
        EXPECT_EQ(e.ErrorId(), "RD4004_FDI_FlashFull");
        // An exception_ptr cannot be inspected directly, so it is rethrown to get the typed object
        // back. Any other type escapes this handler and fails the test.
        try {
            std::rethrow_exception(e.InnerException());
        } catch (const FDIException& inner) {
            EXPECT_EQ(inner.ErrorCode(), FDIErrorCodes::FlashFull);
        }
    }
    try {
        Kestrom::RunGuarded([]() -> int { throw std::out_of_range("blockIndex"); });
        FAIL();
    } catch (const CCustomException& e) {
        EXPECT_EQ(e.ErrorId(), "RD4999_FDI_DotFXException");
        EXPECT_EQ(e.Message(), "blockIndex");
        // what() joins id and message with a colon and a space, so a caller that only knows
        // std::exception still sees both.
        EXPECT_STREQ(e.what(), "RD4999_FDI_DotFXException: blockIndex");
        EXPECT_THROW(std::rethrow_exception(e.InnerException()), std::out_of_range);
    }
    try {  // a callback may throw what is no std::exception
        Kestrom::RunGuarded([]() -> int { throw 42; });
        FAIL();
    } catch (const CCustomException& e) {
        EXPECT_EQ(e.ErrorId(), "RD4999_FDI_DotFXException");
        // An int has no text to take over, so a fixed message stands in, while the thrown value
        // itself still travels as the inner exception.
        EXPECT_EQ(e.Message(), "unknown failure");
        EXPECT_THROW(std::rethrow_exception(e.InnerException()), int);
    }
    // Without an exception the guard hands back the result of the callable.
    EXPECT_EQ(Kestrom::RunGuarded([] { return 7; }), 7);
}
