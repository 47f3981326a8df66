#include "capi/capi_error.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <string_view>

#include <fdipack/fdipack.h>

namespace fdipack_capi {
namespace {

using Korvane::Common::Communication::Brakwell::CCustomException;

// Handed out when memory runs out, since a new error object may not be had
// then; fdipack_error_free knows it and leaves it alone.
fdipack_error g_outOfMemory{"RD4002_FDI_OutOfRam", "out of memory",
                            static_cast<std::uint32_t>(Kestrom::FDIErrorCodes::OutOfRam),
                            FDIPACK_ERROR_NO_MEMORY};

// Keeps the classified values apart from the error object, so the status is known even when the
// caller wants no object.
struct Failure {
    fdipack_status status;
    std::string id;
    std::string message;
    std::uint32_t code;
};

// The status of each code the library raises; any other is a plain failure.
struct CodeStatus {
    Kestrom::FDIErrorCodes code;
    fdipack_status status;
};
constexpr std::array<CodeStatus, 8> kStatusOfCode{{
    {Kestrom::FDIErrorCodes::OutOfRam, FDIPACK_ERROR_NO_MEMORY},
    {Kestrom::FDIErrorCodes::FDIFailure, FDIPACK_ERROR_INVALID_IMAGE},
    {Kestrom::FDIErrorCodes::FlashFull, FDIPACK_ERROR_FLASH_FULL},
    {Kestrom::FDIErrorCodes::CodeplugFailure, FDIPACK_ERROR_CODEPLUG},
    {Kestrom::FDIErrorCodes::CodeplugExceedBlockSize, FDIPACK_ERROR_CODEPLUG_SIZE},
    {Kestrom::FDIErrorCodes::ElementError, FDIPACK_ERROR_ELEMENT},
    {Kestrom::FDIErrorCodes::Reclaiming, FDIPACK_ERROR_RECLAIMING},
    {Kestrom::FDIErrorCodes::AlreadyExists, FDIPACK_ERROR_ALREADY_EXISTS},
}};

Failure OfCode(Kestrom::FDIErrorCodes code, std::string id, std::string message) {
    const auto found = std::find_if(kStatusOfCode.begin(), kStatusOfCode.end(),
                                    [&](const CodeStatus& entry) { return entry.code == code; });
    const auto status = found != kStatusOfCode.end() ? found->status : FDIPACK_ERROR_FAILURE;
    return {status, std::move(id), std::move(message), static_cast<std::uint32_t>(code)};
}

// A failure at the library's boundary, told by the exception it carries: the
// status follows the code, and running out of memory is one of its own.
Failure OfBoundary(const CCustomException& e) {
    try {
        if (e.InnerException()) std::rethrow_exception(e.InnerException());
    } catch (const Kestrom::FDIException& inner) {
        return OfCode(inner.ErrorCode(), e.ErrorId(), e.Message());
    } catch (const std::bad_alloc&) {
        return {FDIPACK_ERROR_NO_MEMORY, e.ErrorId(), e.Message(), 0};
    } catch (...) {
    }
    return {FDIPACK_ERROR_FAILURE, e.ErrorId(), e.Message(), 0};
}

Failure Classify(const std::exception_ptr& current) {
    const auto generic = Kestrom::FDIException::DotFXExceptionCode();
    try {
        std::rethrow_exception(current);
    } catch (const CCustomException& e) {
        return OfBoundary(e);
    } catch (const Kestrom::FDIException& e) {  // raised by the C layer's own use of the engine
        return OfCode(e.ErrorCode(), Kestrom::FDIException::GetCustomErrorCode(e.ErrorCode()), e.Message());
    } catch (const InterfaceError& e) {
        return {e.Status(), generic, e.what(), 0};
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return {FDIPACK_ERROR_FAILURE, generic, e.what(), 0};
    } catch (...) {  // the library throws std::exceptions only (BoundaryGuard): the last defence
        return {FDIPACK_ERROR_FAILURE, generic, "unknown failure", 0};
    }
}

}  // namespace

// Must be called while an exception is being handled, as Guarded does, for otherwise there is
// nothing to rethrow.
std::int32_t FailWithCurrentException(fdipack_error** error) noexcept {
    try {
        auto failure = Classify(std::current_exception());
        // The strings are moved, the status is a plain value, so it can still be returned below.
        // If the allocation throws, *error has not been assigned yet and the handler below sets
        // it.
        if (error != nullptr)
            *error = new fdipack_error{std::move(failure.id), std::move(failure.message), failure.code,
                                       failure.status};
        return failure.status;
    } catch (...) {
        // Only memory can run out here.
        if (error != nullptr) *error = &g_outOfMemory;
        return FDIPACK_ERROR_NO_MEMORY;
    }
}

}  // namespace fdipack_capi

extern "C" {

// The text belongs to the error object and is gone once that is freed; the same holds for the
// message.
const char* fdipack_error_id(const fdipack_error* error) { return error ? error->id.c_str() : ""; }

const char* fdipack_error_message(const fdipack_error* error) { return error ? error->message.c_str() : ""; }

uint32_t fdipack_error_code(const fdipack_error* error) { return error ? error->code : 0; }

// NULL reads as FDIPACK_OK, in line with Guarded, which sets *error to NULL before each call and
// leaves it so on success.
int32_t fdipack_error_status(const fdipack_error* error) { return error ? error->status : FDIPACK_OK; }

// NULL is fine here, as deleting it does nothing. The shared object was not made with new, so it
// must never reach the delete.
void fdipack_error_free(fdipack_error* error) {
    if (error != &fdipack_capi::g_outOfMemory) delete error;
}

const char* fdipack_status_name(int32_t status) {
    switch (status) {
        case FDIPACK_OK: return "ok";
        case FDIPACK_ERROR_INVALID_ARGUMENT: return "invalid argument";
        case FDIPACK_ERROR_NO_MEMORY: return "out of memory";
        case FDIPACK_ERROR_INVALID_IMAGE: return "invalid image";
        case FDIPACK_ERROR_FLASH_FULL: return "flash full";
        case FDIPACK_ERROR_CODEPLUG: return "codeplug failure";
        case FDIPACK_ERROR_CODEPLUG_SIZE: return "codeplug size too large";
        case FDIPACK_ERROR_BUFFER_TOO_SMALL: return "buffer too small";
        case FDIPACK_ERROR_FAILURE: return "failure";
        case FDIPACK_ERROR_ELEMENT: return "element does not look up";
        case FDIPACK_ERROR_RECLAIMING: return "element being written";
        case FDIPACK_ERROR_ALREADY_EXISTS: return "already exists";
        default: return "unknown status";
    }
}

}  // extern "C"
