// Allocation failure through the C interface: every allocation of a call is
// made to fail in turn, once alone and once with every later one. A call that
// fails must return FDIPACK_ERROR_NO_MEMORY with an error object that says so (the
// shared one when not even that could be had), hand out nothing, and leave the
// image as it was; LeakSanitizer, in the asan build, checks that nothing leaks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fdipack/fdipack_c.h>

#include "failing_allocator.h"

using fdipack_test::ArmAllocationFailure;
using fdipack_test::DisarmAllocationFailure;
using fdipack_test::FailMode;

namespace {

// Runs the create, open, read and write calls of the C interface with allocation k failing, k
// rising by one until a run meets no injected failure. Each test gives ForEachFailurePoint() three
// steps: prepare the state, make the call, then check the outcome and free what it left. Reference
// images are built and compared only while no failure is armed, so that the allocations counted
// are those of the call under test.
constexpr fdipack_format kFormats[] = {{FDIPACK_VERSION_2, FDIPACK_LITTLE_ENDIAN},
                                       {FDIPACK_VERSION_2, FDIPACK_BIG_ENDIAN},
                                       {FDIPACK_VERSION_5, FDIPACK_LITTLE_ENDIAN},
                                       {FDIPACK_VERSION_5, FDIPACK_BIG_ENDIAN}};
constexpr FailMode kModes[] = {FailMode::Once, FailMode::FromThenOn};

// Defined ahead of kCodeplug, which keeps pointers into these vectors: objects in one source file
// are initialised in order of definition.
const std::vector<std::uint8_t> kRt(40, 0x11), kAb(2000, 0x22), kCd(300, 0x33);
const fdipack_block kCodeplug[] = {{0x5452, kRt.data(), kRt.size()},
                                   {0x4241, kAb.data(), kAb.size()},
                                   {0x4443, kCd.data(), kCd.size()}};

// Returns a copy, so the bytes stay usable after the image is written to or freed, as
// WrittenImage() needs.
std::vector<std::uint8_t> BytesOf(const fdipack_image* image) {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(fdipack_image_view(image, &data, &size, nullptr), FDIPACK_OK);
    // Pointers do not convert to bytes, so the braces select the iterator-range constructor, not a
    // two-element list.
    return {data, data + size};
}

// The caller owns the image and must free it.
fdipack_image* Blank(const fdipack_format& format) {
    fdipack_image* image = nullptr;
    EXPECT_EQ(fdipack_create(4, 65536, 32, &format, &image, nullptr), FDIPACK_OK);
    return image;
}

// The expected result of a completed write, which WritingIn compares byte for byte.
std::vector<std::uint8_t> WrittenImage(const fdipack_format& format) {
    auto* image = Blank(format);
    EXPECT_EQ(fdipack_codeplug_write(image, kCodeplug, 3, 30000, nullptr), FDIPACK_OK);
    auto bytes = BytesOf(image);
    fdipack_image_free(image);
    return bytes;
}

// Runs `call` with allocation k failing, k = 1, 2, ... until it completes
// without an injected failure; `reset` prepares each run and `after(status)`
// checks and releases what the run left.
void ForEachFailurePoint(FailMode mode, const std::function<void()>& reset,
                         const std::function<std::int32_t(fdipack_error**)>& call,
                         const std::function<void(std::int32_t)>& after) {
    // A call that makes three allocations is run four times: k = 1 to 3 each hit one, and k = 4
    // finds none left to fail and ends the loop.
    for (long k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + (mode == FailMode::Once ? " once" : " on"));
        reset();
        fdipack_error* error = nullptr;
        // Armed after the trace text and reset() have made their own allocations, and disarmed
        // before the first check, which may allocate too.
        ArmAllocationFailure(k, mode);
        const auto status = call(&error);
        const bool injected = DisarmAllocationFailure();
        // An operation may complete in spite of an injected failure.
        if (status != FDIPACK_OK) {
            EXPECT_TRUE(injected);
            EXPECT_EQ(status, FDIPACK_ERROR_NO_MEMORY) << fdipack_error_message(error);
            // Leaves this helper at once, since the identifier below is read from the error
            // object.
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(fdipack_error_status(error), FDIPACK_ERROR_NO_MEMORY);
            const std::string id = fdipack_error_id(error);
            EXPECT_TRUE(id == "RD4002_FDI_OutOfRam" || id == "RD4999_FDI_DotFXException") << id;
        } else {
            EXPECT_EQ(error, nullptr);
        }
        // Reached on success as well, with a null error.
        fdipack_error_free(error);
        after(status);
        if (!injected) {
            // Ending at k = 1 would mean that no failure was ever tried.
            EXPECT_GT(k, 1) << "the call allocated nothing";
            return;
        }
        // Stops a call that meets an injected failure on every run, which would otherwise loop for
        // ever.
        ASSERT_LT(k, 1000000) << "the call never completed";
    }
}

}  // namespace

TEST(CInterfaceAllocationFailure, CreatingAndOpening) {
    for (const auto& format : kFormats) {
        const auto bytes = WrittenImage(format);
        for (const auto mode : kModes) {
            fdipack_image* image = nullptr;
            const auto check = [&](std::int32_t status) {
                // reset() sets the pointer to null before each run, so a non-null value here was
                // handed out by this call.
                EXPECT_EQ(image != nullptr, status == FDIPACK_OK);
                if (image != nullptr) {
                    EXPECT_EQ(BytesOf(image).size(), 4u * 65536);
                }
                fdipack_image_free(image);
            };
            ForEachFailurePoint(
                mode, [&] { image = nullptr; },
                [&](fdipack_error** error) { return fdipack_create(4, 65536, 32, &format, &image, error); }, check);
            // The null entry opens the same bytes with no format given. The cast gives both
            // entries one type, which the braced list needs for deduction.
            for (const auto* given : {&format, static_cast<const fdipack_format*>(nullptr)}) {
                ForEachFailurePoint(
                    mode, [&] { image = nullptr; },
                    [&](fdipack_error** error) { return fdipack_open(bytes.data(), bytes.size(), given, &image, error); },
                    check);
            }
        }
    }
}

TEST(CInterfaceAllocationFailure, ReadingOut) {
    for (const auto& format : kFormats) {
        const auto bytes = WrittenImage(format);
        fdipack_image* image = nullptr;
        // One image serves every run of both modes, so a change made by a failed read would carry
        // over into later runs.
        ASSERT_EQ(fdipack_open(bytes.data(), bytes.size(), &format, &image, nullptr), FDIPACK_OK);
        for (const auto mode : kModes) {
            fdipack_codeplug* codeplug = nullptr;
            ForEachFailurePoint(
                mode, [&] { codeplug = nullptr; },
                [&](fdipack_error** error) { return fdipack_codeplug_read(image, &codeplug, error); },
                [&](std::int32_t status) {
                    EXPECT_EQ(codeplug != nullptr, status == FDIPACK_OK);
                    if (codeplug != nullptr) {
                        // One for each entry of kCodeplug.
                        EXPECT_EQ(fdipack_codeplug_count(codeplug), 3u);
                    }
                    fdipack_codeplug_free(codeplug);
                    EXPECT_TRUE(BytesOf(image) == bytes) << "reading out changed the image";
                });
        }
        fdipack_image_free(image);
    }
}

TEST(CInterfaceAllocationFailure, WritingIn) {
    for (const auto& format : kFormats) {
        const auto written = WrittenImage(format);
        for (const auto mode : kModes) {
            fdipack_image* image = nullptr;
            std::vector<std::uint8_t> blank;
            ForEachFailurePoint(
                mode,
                [&] {
                    // Each run needs a fresh image, because a completed write changes it, and its
                    // bytes are copied before the call for comparison.
                    image = Blank(format);
                    blank = BytesOf(image);
                },
                [&](fdipack_error** error) { return fdipack_codeplug_write(image, kCodeplug, 3, 30000, error); },
                [&](std::int32_t status) {
                    // The status decides, not the injection: a write that completes in spite of a
                    // failed allocation must still give the full result.
                    EXPECT_TRUE(BytesOf(image) == (status == FDIPACK_OK ? written : blank));
                    fdipack_image_free(image);
                });
        }
    }
}
