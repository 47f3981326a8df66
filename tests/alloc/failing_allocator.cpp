/*
 * Replaces the global operator new and delete, so that a test can make a chosen allocation fail.
 * The replaced forms of new go through Allocate, which asks ShouldFail before it takes memory from
 * malloc; the deletes hand it back to free. Arming sets a countdown that ShouldFail runs down, and
 * the first failure is noted for the test to read afterwards.
 */
#include "failing_allocator.h"

#include <cstdlib>
#include <new>

namespace fdipack_test {
namespace {

// Single-threaded by design: the library starts no threads.
long g_countdown = 0;  // 0: disarmed
bool g_fromThenOn = false;
bool g_failed = false;
std::size_t g_failedSize = 0;

// Armed with k = 3, two calls take the countdown to 2 and 1, and the third fails.
bool ShouldFail(std::size_t size) {
    if (g_countdown == 0) return false;
    if (g_countdown > 1) {
        --g_countdown;
        return false;
    }
    if (!g_failed) g_failedSize = size;
    g_failed = true;
    // Otherwise the countdown stays at 1, and later calls fail too.
    if (!g_fromThenOn) g_countdown = 0;
    return true;
}

void* Allocate(std::size_t size) {
    if (ShouldFail(size)) throw std::bad_alloc();
    // malloc(0) may return null, which would pass for exhausted memory.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void ArmAllocationFailure(long k, FailMode mode) {
    g_countdown = k;
    g_fromThenOn = mode == FailMode::FromThenOn;
    g_failed = false;
    g_failedSize = 0;
}

bool DisarmAllocationFailure() {
    // The failure flag and size stay readable until the next arming.
    g_countdown = 0;
    return g_failed;
}

std::size_t FailedAllocationSize() { return g_failedSize; }

}  // namespace fdipack_test

void* operator new(std::size_t size) { return fdipack_test::Allocate(size); }
void* operator new[](std::size_t size) { return fdipack_test::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return fdipack_test::Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return fdipack_test::Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
