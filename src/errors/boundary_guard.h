// The guard around every public entry point that can fail: whatever leaves the
// library leaves as a CCustomException whose inner exception is the original.
#pragma once

#include <exception>
#include <utility>

#include <fdipack/custom_exception.h>
#include <fdipack/fdi_errors.h>

namespace Kestrom {

template <class Body>
decltype(auto) RunGuarded(Body&& body) {
    using Korvane::Common::Communication::Brakwell::CCustomException;
    try {
        return std::forward<Body>(body)();
    } catch (const FDIException& e) {
        throw CCustomException(FDIException::GetCustomErrorCode(e.ErrorCode()), e.Message(),
                               std::current_exception());
    } catch (const std::exception& e) {
        throw CCustomException(FDIException::DotFXExceptionCode(), e.what(),
                               std::current_exception());
    } catch (...) {
        throw CCustomException(FDIException::DotFXExceptionCode(), "unknown failure",
                               std::current_exception());
    }
}

}  // namespace Kestrom
