#include "capi/capi_error.h"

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

struct Failure {
    fdipack_status status;
    std::string id;
    std::string message;
    std::uint32_t code;
};

fdipack_status StatusOfCode(Kestrom::FDIErrorCodes code) {
    using Kestrom::FDIErrorCodes;
    switch (code) {
        case FDIErrorCodes::OutOfRam: return FDIPACK_ERROR_NO_MEMORY;
        case FDIErrorCodes::FDIFailure: return FDIPACK_ERROR_INVALID_IMAGE;
        case FDIErrorCodes::FlashFull: return FDIPACK_ERROR_FLASH_FULL;
        case FDIErrorCodes::CodeplugFailure: return FDIPACK_ERROR_CODEPLUG;
        case FDIErrorCodes::CodeplugExceedBlockSize: return FDIPACK_ERROR_CODEPLUG_SIZE;
        case FDIErrorCodes::ElementError: return FDIPACK_ERROR_ELEMENT;
        case FDIErrorCodes::Reclaiming: return FDIPACK_ERROR_RECLAIMING;
        case FDIErrorCodes::AlreadyExists: return FDIPACK_ERROR_ALREADY_EXISTS;
        default: return FDIPACK_ERROR_FAILURE;  // GCOVR_EXCL_LINE: the library raises no other code
    }
}

// The status and code of a library failure, from its inner exception: the
// status follows the identifier, and running out of memory is one of its own.
void ClassifyInner(const std::exception_ptr& inner, Failure& failure) {
    try {
        if (inner) std::rethrow_exception(inner);
    } catch (const Kestrom::FDIException& e) {
        failure.code = static_cast<std::uint32_t>(e.ErrorCode());
        failure.status = StatusOfCode(e.ErrorCode());
    } catch (const std::bad_alloc&) {
        failure.status = FDIPACK_ERROR_NO_MEMORY;
    } catch (...) {
    }
}

Failure Classify(const std::exception_ptr& current) {
    const auto generic = Kestrom::FDIException::DotFXExceptionCode();
    try {
        std::rethrow_exception(current);
    } catch (const CCustomException& e) {
        Failure failure{FDIPACK_ERROR_FAILURE, e.ErrorId(), e.Message(), 0};
        ClassifyInner(e.InnerException(), failure);
        return failure;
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

std::int32_t FailWithCurrentException(fdipack_error** error) noexcept {
    try {
        auto failure = Classify(std::current_exception());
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

const char* fdipack_error_id(const fdipack_error* error) { return error ? error->id.c_str() : ""; }

const char* fdipack_error_message(const fdipack_error* error) { return error ? error->message.c_str() : ""; }

uint32_t fdipack_error_code(const fdipack_error* error) { return error ? error->code : 0; }

int32_t fdipack_error_status(const fdipack_error* error) { return error ? error->status : FDIPACK_OK; }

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
