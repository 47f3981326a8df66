// Allocation-failure injection: every allocation of an operation is made to fail
// in turn, once alone and once with every later one, until the operation runs
// through without an injected failure. Each failure must surface as an
// out-of-memory error (OutOfRam, or the generic identifier over std::bad_alloc;
// in the fail-from-then-on mode a bare std::bad_alloc may escape, since the
// error itself cannot be built), never as a wrong result, and a failed write
// leaves the image as it was. LeakSanitizer, in the asan build, checks that
// nothing leaks on any of these paths.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <fdipack/fdipack.h>

#include "analysis/visit_core.h"
#include "core/fdi_core.h"
#include "failing_allocator.h"

using namespace Kestrom;
using Korvane::Common::Communication::Brakwell::CCustomException;
using fdipack_test::ArmAllocationFailure;
using fdipack_test::DisarmAllocationFailure;
using fdipack_test::FailMode;

namespace {

struct Outcome {
    bool injected = false;
    bool succeeded = false;
    bool bareBadAlloc = false;
    std::string errorId;  // of a CCustomException
    bool innerIsOutOfMemory = false;
    std::string other;    // anything else that escaped
};

Outcome RunArmed(long k, FailMode mode, const std::function<void()>& op) {
    Outcome outcome;
    ArmAllocationFailure(k, mode);
    try {
        op();
        outcome.injected = DisarmAllocationFailure();
        outcome.succeeded = true;
    } catch (const CCustomException& e) {
        outcome.injected = DisarmAllocationFailure();
        outcome.errorId = e.ErrorId();
        try {
            std::rethrow_exception(e.InnerException());
        } catch (const std::bad_alloc&) {
            outcome.innerIsOutOfMemory = true;
        } catch (const FDIException& inner) {
            outcome.innerIsOutOfMemory = inner.ErrorCode() == FDIErrorCodes::OutOfRam;
        } catch (...) {
        }
    } catch (const std::bad_alloc&) {
        outcome.injected = DisarmAllocationFailure();
        outcome.bareBadAlloc = true;
    } catch (const std::exception& e) {
        outcome.injected = DisarmAllocationFailure();
        outcome.other = e.what();
    }
    return outcome;
}

constexpr const char* kOutOfRam = "RD4002_FDI_OutOfRam";
constexpr const char* kGeneric = "RD4999_FDI_DotFXException";

// The identifier a failed allocation of `size` bytes must carry in fail-once
// mode: OutOfRam for the allocations the library names for it, the generic one
// for every other; nothing where the allocations are too many and too alike to
// tell apart by size, and either identifier passes.
using ExpectedIdentifier = std::function<std::optional<std::string>(std::size_t size)>;

std::optional<std::string> EitherIdentifier(std::size_t) { return std::nullopt; }

// Runs `op` with allocation k failing, for k = 1, 2, ... until it completes
// without an injected failure. `verify(succeeded)` checks the state afterwards.
void ForEachFailurePoint(FailMode mode, const std::function<void()>& reset, const std::function<void()>& op,
                         const std::function<void(bool)>& verify,
                         const ExpectedIdentifier& expected = EitherIdentifier) {
    for (long k = 1;; ++k) {
        reset();
        const auto outcome = RunArmed(k, mode, op);
        const auto failedSize = fdipack_test::FailedAllocationSize();
        SCOPED_TRACE("allocation " + std::to_string(k) + (mode == FailMode::Once ? " once" : " on") + ", " +
                     std::to_string(failedSize) + " bytes");
        EXPECT_TRUE(outcome.other.empty()) << outcome.other;
        if (!outcome.succeeded) {
            EXPECT_TRUE(outcome.injected);
            if (outcome.bareBadAlloc) {
                EXPECT_EQ(mode, FailMode::FromThenOn);
            } else {
                EXPECT_TRUE(outcome.errorId == kOutOfRam || outcome.errorId == kGeneric) << outcome.errorId;
                EXPECT_TRUE(outcome.innerIsOutOfMemory) << outcome.errorId;
                if (const auto id = expected(failedSize); id && mode == FailMode::Once) {
                    EXPECT_EQ(outcome.errorId, *id);
                }
            }
        }
        verify(outcome.succeeded);
        if (!outcome.injected) {
            EXPECT_TRUE(outcome.succeeded);
            EXPECT_GT(k, 1) << "the operation allocated nothing";
            return;
        }
        ASSERT_LT(k, 1000000) << "the operation never completed";
    }
}

struct Format {
    FDIVersion version;
    ByteOrder order;
};
constexpr Format kFormats[] = {{FDIVersion::V2x, ByteOrder::LittleEndian},
                               {FDIVersion::V2x, ByteOrder::BigEndian},
                               {FDIVersion::V5x, ByteOrder::LittleEndian},
                               {FDIVersion::V5x, ByteOrder::BigEndian}};
constexpr FailMode kModes[] = {FailMode::Once, FailMode::FromThenOn};

CodeplugBlockList SampleCodeplug() {
    CodeplugBlockList blocks;
    blocks.push_back({0x5452, ByteVector(40, 0x11)});    // "RT"
    blocks.push_back({0x4241, ByteVector(2000, 0x22)});  // "AB", three units
    blocks.push_back({0x4443, ByteVector(300, 0x33)});   // "CD"
    return blocks;
}

// The sample codeplug as it reads back: single-unit blocks first.
CodeplugBlockList SampleReadBack() {
    const auto blocks = SampleCodeplug();
    return {blocks[0], blocks[2], blocks[1]};
}

ByteVector WrittenImage(Format format) {
    const auto fdi = FDIEntity::CreateFDI(4, 65536, 32, format.order, format.version);
    CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get())->WriteCodeplug(SampleCodeplug(), 30000);
    return fdi->FDIRawStream();
}

}  // namespace

// The image buffer of a new image is checked: OutOfRam.
TEST(AllocationFailure, Creating) {
    constexpr std::size_t kImageBytes = 4 * 65536;
    for (const auto format : kFormats) {
        for (const auto mode : kModes) {
            std::unique_ptr<IFDI> fdi;
            ForEachFailurePoint(
                mode, [&] { fdi.reset(); },
                [&] { fdi = FDIEntity::CreateFDI(4, 65536, 32, format.order, format.version); },
                [&](bool succeeded) {
                    if (succeeded) {
                        EXPECT_EQ(fdi->FDIRawStream().size(), kImageBytes);
                    }
                },
                [](std::size_t size) { return std::string(size == kImageBytes ? kOutOfRam : kGeneric); });
        }
    }
}

// The scratch table of logical block numbers (one byte per 64 KiB block) is
// checked: OutOfRam; the copy of the caller's bytes is not.
TEST(AllocationFailure, Opening) {
    constexpr std::size_t kScratchTableBytes = 4;
    for (const auto format : kFormats) {
        const auto bytes = WrittenImage(format);
        for (const auto mode : kModes) {
            std::unique_ptr<IFDI> fdi;
            ForEachFailurePoint(
                mode, [&] { fdi.reset(); },
                [&] { fdi = FDIEntity::CreateFDI(bytes, format.version, format.order); },
                [&](bool succeeded) {
                    if (!succeeded) return;
                    EXPECT_TRUE(fdi->FDIRawStream() == bytes);
                    EXPECT_EQ(fdi->BlockSize(), 65536u);
                    EXPECT_EQ(fdi->UnitGranularity(), 32);
                },
                [](std::size_t size) { return std::string(size == kScratchTableBytes ? kOutOfRam : kGeneric); });
        }
    }
}

TEST(AllocationFailure, ReadingOut) {
    for (const auto format : kFormats) {
        const auto bytes = WrittenImage(format);
        const auto fdi = FDIEntity::CreateFDI(bytes, format.version, format.order);
        const auto pack = CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get());
        for (const auto mode : kModes) {
            CodeplugBlockList blocks;
            ForEachFailurePoint(
                mode, [&] { blocks.clear(); }, [&] { blocks = pack->GetCodeplugBlockDataSet(); },
                [&](bool succeeded) {
                    if (succeeded) {
                        EXPECT_EQ(blocks, SampleReadBack());
                    }
                    EXPECT_TRUE(fdi->FDIRawStream() == bytes) << "reading out changed the image";
                });
        }
    }
}

// Writes the sample codeplug, under every failure point of both modes, into
// images that `make` returns as `before`: a failed write must leave the image
// byte for byte as it was, a completed one must pass `check`.
template <class Make, class Check>
void WriteUnderEveryFailure(const Make& make, const ByteVector& before, const Check& check) {
    const auto codeplug = SampleCodeplug();
    for (const auto mode : kModes) {
        std::unique_ptr<IFDI> target;
        std::unique_ptr<ICodeplugFDIPack> targetPack;
        ForEachFailurePoint(
            mode,
            [&] {
                target = make();
                targetPack = CodeplugFDIFactory::CreateCodeplugFDIPack(target.get());
            },
            [&] { targetPack->WriteCodeplug(codeplug, 30000); },
            [&](bool succeeded) {
                if (!succeeded) {
                    EXPECT_TRUE(target->FDIRawStream() == before) << "a failed write changed the image";
                    return;
                }
                check(*target);
            });
    }
}

TEST(AllocationFailure, WritingIn) {
    for (const auto format : kFormats) {
        const auto blank = [&] { return FDIEntity::CreateFDI(4, 65536, 32, format.order, format.version); };
        WriteUnderEveryFailure(blank, blank()->FDIRawStream(), [&](IFDI& written) {
            const auto reopened = FDIEntity::CreateFDI(written.FDIRawStream(), format.version, format.order);
            EXPECT_EQ(CodeplugFDIFactory::CreateCodeplugFDIPack(reopened.get())->GetCodeplugBlockDataSet(),
                      SampleReadBack());
        });
    }
}

// Over bytes that are not erased the write journal keeps what it replaces,
// which allocates as well: here the first bytes of the map's data are stale,
// bytes the write replaces whole.
TEST(AllocationFailure, WritingInOverBytesThatAreNotErased) {
    using Kestrom::Analysis::VisitCore;
    for (const auto format : kFormats) {
        const auto written = WrittenImage(format);
        const auto mapData = VisitCore(*FDIEntity::CreateFDI(written, format.version, format.order),
                                       [](auto& core) { return core.CalculateLocation(0); });
        ASSERT_GT(mapData, 0);
        const auto staleImage = [&] {
            auto fdi = FDIEntity::CreateFDI(4, 65536, 32, format.order, format.version);
            const auto image = VisitCore(*fdi, [](auto& core) { return core.Flash().WritableBytes(); });
            for (int i = 0; i < 4; ++i) image[static_cast<std::size_t>(mapData + i)] = static_cast<std::uint8_t>(i);
            return fdi;
        };
        WriteUnderEveryFailure(staleImage, staleImage()->FDIRawStream(), [&](IFDI& target) {
            EXPECT_TRUE(target.FDIRawStream() == written) << "the write left stale bytes";
        });
    }
}

// A working copy of an engine: its image buffer is checked (OutOfRam), any
// other allocation fails bare; the original stays as it was.
TEST(AllocationFailure, CopyingAnEngine) {
    using Kestrom::Analysis::VisitCore;
    constexpr std::size_t kImageBytes = 4 * 65536;
    for (const auto format : kFormats) {
        const auto bytes = WrittenImage(format);
        const auto fdi = FDIEntity::CreateFDI(bytes, format.version, format.order);
        bool bufferFailed = false;
        VisitCore(*fdi, [&](auto& core) {
            for (long k = 1; k < 100; ++k) {
                SCOPED_TRACE("allocation " + std::to_string(k));
                ArmAllocationFailure(k, FailMode::Once);
                try {
                    const auto copy = core.Clone();
                    EXPECT_FALSE(DisarmAllocationFailure());
                    EXPECT_TRUE(copy->FDIRawStream() == bytes);
                    EXPECT_GT(k, 1);
                    break;
                } catch (const FDIException& e) {
                    EXPECT_TRUE(DisarmAllocationFailure());
                    EXPECT_EQ(e.ErrorCode(), FDIErrorCodes::OutOfRam);
                    EXPECT_EQ(fdipack_test::FailedAllocationSize(), kImageBytes);
                    bufferFailed = true;
                } catch (const std::bad_alloc&) {
                    EXPECT_TRUE(DisarmAllocationFailure());
                    EXPECT_NE(fdipack_test::FailedAllocationSize(), kImageBytes);
                }
                EXPECT_TRUE(fdi->FDIRawStream() == bytes);
            }
        });
        EXPECT_TRUE(bufferFailed);
    }
}

// The salvage raises nothing for damage, only for a failed allocation, and then
// never with a partial result.
TEST(AllocationFailure, Salvaging) {
    for (const auto format : kFormats) {
        const auto bytes = WrittenImage(format);
        const auto fdi = FDIEntity::CreateFDI(bytes, format.version, format.order);
        for (const auto mode : kModes) {
            SalvageResult result;
            ForEachFailurePoint(
                mode, [&] { result = {}; }, [&] { result = SalvageCodeplug(*fdi); },
                [&](bool succeeded) {
                    if (succeeded) {
                        CodeplugBlockList blocks;
                        for (const auto& block : result.blocks) {
                            EXPECT_EQ(block.status, SalvageStatus::Intact);
                            blocks.emplace_back(block.id, block.bytes);
                        }
                        EXPECT_EQ(blocks, SampleReadBack());
                    }
                    EXPECT_TRUE(fdi->FDIRawStream() == bytes) << "salvaging changed the image";
                });
        }
    }
}
