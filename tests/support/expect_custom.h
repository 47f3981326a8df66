// Runs a call that must fail at the library boundary and returns what it threw.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <fdipack/fdipack.h>

namespace fdipack_test {

using Korvane::Common::Communication::Brakwell::CCustomException;

// The error identifier of the CCustomException the call throws, or "" if it
// throws nothing (or something else, which the test then reports).
inline std::string ErrorIdOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const CCustomException& e) {
        return e.ErrorId();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a CCustomException: " << e.what();
        return "<other>";
    }
    return "";
}

// The FDIException code carried as the inner exception, if there is one.
inline std::optional<Kestrom::FDIErrorCodes> InnerCodeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const CCustomException& e) {
        try {
            std::rethrow_exception(e.InnerException());
        } catch (const Kestrom::FDIException& inner) {
            return inner.ErrorCode();
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace fdipack_test
