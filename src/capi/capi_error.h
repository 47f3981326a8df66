// The error objects of the C interface and the guard that turns whatever a
// call throws into a status and an error object, so that no exception crosses
// the interface.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include <fdipack/fdipack_c.h>

struct fdipack_error {
    std::string id;
    std::string message;
    std::uint32_t code = 0;
    std::int32_t status = FDIPACK_ERROR_FAILURE;
};

namespace fdipack_capi {

// A refusal of the C interface itself: the status it stands for, under the
// library's generic identifier.
class InterfaceError : public std::runtime_error {
public:
    InterfaceError(fdipack_status status, const std::string& message)
        : std::runtime_error(message), m_status(status) {}
    fdipack_status Status() const noexcept { return m_status; }

private:
    fdipack_status m_status;
};

// Requires a non-NULL pointer argument.
template <class P>
void RequireArgument(P* pointer, const char* name) {
    if (pointer == nullptr) throw InterfaceError(FDIPACK_ERROR_INVALID_ARGUMENT, std::string(name) + ": NULL");
}

// Requires index < count of `what` ("index: 4 of 4 blocks").
inline void RequireIndex(std::size_t index, std::size_t count, const char* name, const std::string& what) {
    if (index >= count)
        throw InterfaceError(FDIPACK_ERROR_INVALID_ARGUMENT, std::string(name) + ": " + std::to_string(index) +
                                                                 " of " + std::to_string(count) + " " + what);
}

// The status and error object of the exception being handled; stores the
// object in *error when error is not NULL.
std::int32_t FailWithCurrentException(fdipack_error** error) noexcept;

template <class Body>
std::int32_t Guarded(fdipack_error** error, Body&& body) noexcept {
    if (error != nullptr) *error = nullptr;
    try {
        body();
        return FDIPACK_OK;
    } catch (...) {
        return FailWithCurrentException(error);
    }
}

}  // namespace fdipack_capi
