// A replacement of the global operator new that fails on request, for the
// allocation-failure tests: arm it to fail the k-th allocation from now, either
// that one alone or every one from it on.
#pragma once

#include <cstddef>

namespace fdipack_test {

enum class FailMode { Once, FromThenOn };

// Arms the allocator: allocation number k (from 1) after this call fails.
void ArmAllocationFailure(long k, FailMode mode);
// Disarms it; returns whether an allocation was made to fail since arming.
bool DisarmAllocationFailure();
// The size asked for by the first allocation made to fail since arming.
std::size_t FailedAllocationSize();

}  // namespace fdipack_test
