// The guard of the C interface, driven with each kind of exception a call could
// let through: each becomes a status and an error object that say what failed,
// and none crosses the interface.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include <fdipack/fdipack.h>

#include "capi/capi_error.h"

using Korvane::Common::Communication::Brakwell::CCustomException;
using namespace Kestrom;

namespace {

// Runs Guarded over a table of callables that throw, and compares the status it returns and the
// error object it hands out with the values each row expects. A CCustomException keeps its own
// identifier and message, while its inner exception decides the status and code. A second test
// reads a null error through the same accessors.
const std::string kGeneric = "RD4999_FDI_DotFXException";

TEST(CInterfaceGuard, EachExceptionBecomesAStatusAndAnErrorThatSayWhatFailed) {
    // One row: body throws, and the fields after it are what Guarded must make of that. The code
    // is 0 where no FDIErrorCodes value is expected, and name only labels a failure.
    struct Case {
        const char* name;
        std::function<void()> body;
        std::int32_t status;
        std::string id, message;
        std::uint32_t code;
    };
    // The first four rows differ only in the inner exception: FlashFull gives its own status and
    // code, bad_alloc gives the no-memory status with code 0, and a null or a runtime_error gives
    // the plain failure status with code 0. Capturing by copy keeps inner alive after this lambda
    // returns.
    const auto custom = [](std::exception_ptr inner) {
        return [=] { throw CCustomException("RD4201_FDI_CodeplugFailure", "the map is damaged", inner); };
    };
    const Case cases[] = {
        {"a library failure with its cause", custom(std::make_exception_ptr(FDIException(FDIErrorCodes::FlashFull))),
         FDIPACK_ERROR_FLASH_FULL, "RD4201_FDI_CodeplugFailure", "the map is damaged",
         static_cast<std::uint32_t>(FDIErrorCodes::FlashFull)},
        {"a library failure without a cause", custom(nullptr), FDIPACK_ERROR_FAILURE, "RD4201_FDI_CodeplugFailure",
         "the map is damaged", 0},
        {"a library failure caused by running out of memory", custom(std::make_exception_ptr(std::bad_alloc())),
         FDIPACK_ERROR_NO_MEMORY, "RD4201_FDI_CodeplugFailure", "the map is damaged", 0},
        {"a library failure of another cause", custom(std::make_exception_ptr(std::runtime_error("inner"))),
         FDIPACK_ERROR_FAILURE, "RD4201_FDI_CodeplugFailure", "the map is damaged", 0},
        {"a refused argument",
         [] { throw fdipack_capi::InterfaceError(FDIPACK_ERROR_INVALID_ARGUMENT, "image: NULL"); },
         FDIPACK_ERROR_INVALID_ARGUMENT, kGeneric, "image: NULL", 0},
        {"a standard failure", [] { throw std::length_error("vector too long"); }, FDIPACK_ERROR_FAILURE, kGeneric,
         "vector too long", 0},
        {"something that is no exception", [] { throw 42; }, FDIPACK_ERROR_FAILURE, kGeneric, "unknown failure", 0},
        {"memory running out", [] { throw std::bad_alloc(); }, FDIPACK_ERROR_NO_MEMORY, "RD4002_FDI_OutOfRam",
         "out of memory", static_cast<std::uint32_t>(FDIErrorCodes::OutOfRam)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fdipack_error* error = nullptr;
        EXPECT_EQ(fdipack_capi::Guarded(&error, c.body), c.status);
        // Ends the whole test when no object was made, as the accessors would then only describe a
        // null error.
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(fdipack_error_status(error), c.status);
        // The expected side is a std::string, so the text is compared and not the addresses. The
        // strings are read before the error is freed.
        EXPECT_EQ(fdipack_error_id(error), c.id);
        EXPECT_EQ(fdipack_error_message(error), c.message);
        EXPECT_EQ(fdipack_error_code(error), c.code);
        fdipack_error_free(error);
        // Without an error object the status is the same.
        EXPECT_EQ(fdipack_capi::Guarded(nullptr, c.body), c.status);
    }
}

// The accessors of an error object read a NULL one as no error at all.
TEST(CInterfaceGuard, NoErrorObjectReadsAsSuccess) {
    EXPECT_EQ(fdipack_error_status(nullptr), FDIPACK_OK);
    // EXPECT_STREQ tells an empty string from a null pointer, so a caller can print the result
    // without testing it.
    EXPECT_STREQ(fdipack_error_id(nullptr), "");
    EXPECT_STREQ(fdipack_error_message(nullptr), "");
    EXPECT_EQ(fdipack_error_code(nullptr), 0u);
}

}  // namespace
