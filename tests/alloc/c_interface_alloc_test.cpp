// Allocation failure through the C interface: every allocation of a call is
// made to fail in turn, once alone and once with every later one. A call that
// fails must return FDIPACK_ERROR_NO_MEMORY with an error object that says so (the
// shared one when not even that could be had), hand out nothing, and leave the
// image as it was; LeakSanitizer, in the asan build, checks that nothing leaks.
#include <gtest/gtest.h>

#include <algorithm>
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

// Both versions in both byte orders; the tests below go through all four.
constexpr fdipack_format kFormats[] = {{FDIPACK_VERSION_2, FDIPACK_LITTLE_ENDIAN},
                                       {FDIPACK_VERSION_2, FDIPACK_BIG_ENDIAN},
                                       {FDIPACK_VERSION_5, FDIPACK_LITTLE_ENDIAN},
                                       {FDIPACK_VERSION_5, FDIPACK_BIG_ENDIAN}};
constexpr FailMode kModes[] = {FailMode::Once, FailMode::FromThenOn};

// Each block has its own fill byte, so its data can be found again in an image: the salvage test
// searches for a run of 0x22. The sizes add up to 2340 bytes.
const std::vector<std::uint8_t> kRt(40, 0x11), kAb(2000, 0x22), kCd(300, 0x33);
// The entries point into the vectors above, which must be defined first in this file and never
// resized, or the pointers would dangle.
const fdipack_block kCodeplug[] = {{0x5452, kRt.data(), kRt.size()},
                                   {0x4241, kAb.data(), kAb.size()},
                                   {0x4443, kCd.data(), kCd.size()}};

// Returns a copy rather than the view, so the bytes can be kept after the image is written to or
// freed and compared later.
std::vector<std::uint8_t> BytesOf(const fdipack_image* image) {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(fdipack_image_view(image, &data, &size, nullptr), FDIPACK_OK);
    return {data, data + size};
}

// The caller owns the image and releases it with fdipack_image_free.
fdipack_image* Blank(const fdipack_format& format) {
    fdipack_image* image = nullptr;
    EXPECT_EQ(fdipack_create(4, 65536, 32, &format, &image, nullptr), FDIPACK_OK);
    return image;
}

// The reference image for a format. The bytes are copied out before the image that holds them is
// freed.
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
    // A call that makes three allocations is run four times: k = 1, 2 and 3 each hit one of them,
    // and k = 4 finds nothing left to fail, so nothing is injected and the loop ends.
    for (long k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + (mode == FailMode::Once ? " once" : " on"));
        // Runs before arming, so that allocations made while preparing are neither counted nor
        // failed.
        reset();
        fdipack_error* error = nullptr;
        ArmAllocationFailure(k, mode);
        const auto status = call(&error);
        // Disarmed straight after the call, before the checks below, which allocate strings and
        // messages of their own.
        const bool injected = DisarmAllocationFailure();
        // An operation may complete in spite of an injected failure.
        if (status != FDIPACK_OK) {
            EXPECT_TRUE(injected);
            EXPECT_EQ(status, FDIPACK_ERROR_NO_MEMORY) << fdipack_error_message(error);
            // Asserted, not expected, because the lines after it read from the error object.
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(fdipack_error_status(error), FDIPACK_ERROR_NO_MEMORY);
            // Either identifier passes here, since this loop does not look at which allocation
            // failed.
            const std::string id = fdipack_error_id(error);
            EXPECT_TRUE(id == "RD4002_FDI_OutOfRam" || id == "RD4999_FDI_DotFXException") << id;
        } else {
            EXPECT_EQ(error, nullptr);
        }
        fdipack_error_free(error);
        // Runs after the last, uninjected run too, so whatever that run handed out is checked and
        // released before the return.
        after(status);
        if (!injected) {
            // Finishing at k = 1 would mean no failure was ever injected and the test had shown
            // nothing.
            EXPECT_GT(k, 1) << "the call allocated nothing";
            return;
        }
        // Keeps a call that goes on allocating from looping without end.
        ASSERT_LT(k, 1000000) << "the call never completed";
    }
}

}  // namespace

TEST(CInterfaceAllocationFailure, CreatingAndOpening) {
    for (const auto& format : kFormats) {
        const auto bytes = WrittenImage(format);
        for (const auto mode : kModes) {
            fdipack_image* image = nullptr;
            // An image must be handed out exactly when the status is OK. The check also frees it,
            // which is why the resets below only have to set the pointer to null.
            const auto check = [&](std::int32_t status) {
                EXPECT_EQ(image != nullptr, status == FDIPACK_OK);
                if (image != nullptr) {
                    EXPECT_EQ(BytesOf(image).size(), 4u * 65536);
                }
                fdipack_image_free(image);
            };
            ForEachFailurePoint(
                mode, [&] { image = nullptr; },
                [&](fdipack_error** error) { return fdipack_create(4, 65536, 32, &format, &image, error); }, check);
            // Opens once with the format given and once with none. The cast gives both list
            // entries the same pointer type, without which the list's type could not be deduced.
            for (const auto* given : {&format, static_cast<const fdipack_format*>(nullptr)}) {
                ForEachFailurePoint(
                    mode, [&] { image = nullptr; },
                    [&](fdipack_error** error) { return fdipack_open(bytes.data(), bytes.size(), given, &image, error); },
                    check);
            }
        }
    }
}

// A call that only reads `bytes` and hands out an object of three blocks
// through `read(image, &object, error)`, counted by `count` and released by `release`.
template <class Object, class Read, class Count, class Release>
void CheckReadOnly(const fdipack_format& format, const std::vector<std::uint8_t>& bytes, Read read, Count count,
                   Release release) {
    // Opened once, unarmed, and shared by the runs of both modes, so a change made by one run
    // would show in the comparison after it.
    fdipack_image* image = nullptr;
    ASSERT_EQ(fdipack_open(bytes.data(), bytes.size(), &format, &image, nullptr), FDIPACK_OK);
    for (const auto mode : kModes) {
        Object* object = nullptr;
        ForEachFailurePoint(
            mode, [&] { object = nullptr; }, [&](fdipack_error** error) { return read(image, &object, error); },
            [&](std::int32_t status) {
                EXPECT_EQ(object != nullptr, status == FDIPACK_OK);
                if (object != nullptr) {
                    EXPECT_EQ(count(object), 3u);
                }
                release(object);
                EXPECT_TRUE(BytesOf(image) == bytes) << "the call changed the image";
            });
    }
    fdipack_image_free(image);
}

TEST(CInterfaceAllocationFailure, ReadingOut) {
    for (const auto& format : kFormats) {
        // The object type is spelled out because it appears in no parameter and cannot be deduced.
        CheckReadOnly<fdipack_codeplug>(format, WrittenImage(format), fdipack_codeplug_read, fdipack_codeplug_count,
                                        fdipack_codeplug_free);
    }
}

// Into the caller's memory: nothing is handed out, and a failure leaves the image as it was.
TEST(CInterfaceAllocationFailure, ReadingOutJoined) {
    for (const auto& format : kFormats) {
        const auto bytes = WrittenImage(format);
        fdipack_image* image = nullptr;
        ASSERT_EQ(fdipack_open(bytes.data(), bytes.size(), &format, &image, nullptr), FDIPACK_OK);
        // Sized to the exact total, 40 + 2000 + 300 = 2340 bytes, and allocated before any failure
        // is armed.
        std::vector<std::uint8_t> joined(kRt.size() + kAb.size() + kCd.size());
        fdipack_joined_block blocks[3];
        for (const auto mode : kModes) {
            ForEachFailurePoint(
                mode, [] {},
                [&](fdipack_error** error) {
                    return fdipack_codeplug_read_joined(image, joined.data(), joined.size(), blocks, 3, nullptr,
                                                        nullptr, error);
                },
                [&](std::int32_t status) {
                    if (status == FDIPACK_OK) {
                        // The last block must end exactly where the buffer does. The entries are
                        // read only on success, as a failed call may not have filled them.
                        EXPECT_EQ(blocks[2].offset + blocks[2].size, joined.size());
                    }
                    EXPECT_TRUE(BytesOf(image) == bytes) << "the call changed the image";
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
                    // A completed write changes the image, so each run starts from a new one, with
                    // its bytes noted before the call.
                    image = Blank(format);
                    blank = BytesOf(image);
                },
                [&](fdipack_error** error) { return fdipack_codeplug_write(image, kCodeplug, 3, 30000, error); },
                [&](std::int32_t status) {
                    // All or nothing: the image equals the reference, written with the same
                    // arguments, or is still blank, with nothing in between.
                    EXPECT_TRUE(BytesOf(image) == (status == FDIPACK_OK ? written : blank));
                    fdipack_image_free(image);
                });
        }
    }
}

TEST(CInterfaceAllocationFailure, Salvaging) {
    for (const auto& format : kFormats) {
        auto damaged = WrittenImage(format);
        // Finds the first 32 bytes in a row of AB's fill; raising the first of them turns 0x22
        // into 0x23.
        const std::vector<std::uint8_t> run(32, 0x22);
        const auto at = std::search(damaged.begin(), damaged.end(), run.begin(), run.end());
        ASSERT_NE(at, damaged.end());
        ++*at;  // a checksum of AB's differs
        // The damaged image must pass the same check as the intact one: status OK and three blocks
        // counted, with only a failed allocation making the call fail.
        for (const auto& bytes : {WrittenImage(format), damaged}) {
            CheckReadOnly<fdipack_salvage>(format, bytes, fdipack_salvage_codeplug, fdipack_salvage_count,
                                           fdipack_salvage_free);
        }
    }
}
