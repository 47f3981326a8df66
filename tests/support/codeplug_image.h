// An image with a codeplug packer bound to it, and the failure a guarded call
// ends in, for the read-out and write-in tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <fdipack/fdipack.h>

#include "analysis/visit_core.h"

namespace fdipack_test {

struct PackedImage {
    std::unique_ptr<Kestrom::IFDI> image;
    std::unique_ptr<Kestrom::ICodeplugFDIPack> pack;
};

inline PackedImage Packed(std::unique_ptr<Kestrom::IFDI> image) {
    auto pack = Kestrom::CodeplugFDIFactory::CreateCodeplugFDIPack(image.get());
    return {std::move(image), std::move(pack)};
}

// A blank image of the given geometry with its packer.
inline PackedImage BlankPacked(Kestrom::FDIVersion version, Kestrom::ByteOrder order, std::uint64_t blocks = 4,
                               std::uint64_t blockSize = 65536, std::uint64_t granularity = 32) {
    return Packed(Kestrom::FDIEntity::CreateFDI(blocks, blockSize, granularity, order, version));
}

// Stores bytes as element (id, 0) in a flash block, as the write-in would.
inline void StoreElement(Kestrom::IFDI& image, int blockIndex, int id, const Kestrom::ByteVector& bytes) {
    const auto code = Kestrom::Analysis::VisitCore(image, [&](auto& core) {
        return core.InsertElementOnCertainBlock(blockIndex, bytes.data(), static_cast<int>(bytes.size()), 0, id);
    });
    ASSERT_EQ(code, Kestrom::FDIErrorCodes::None);
}

struct GuardedFailure {
    std::string id;  // "" when the call raised nothing
    std::string message;
};

inline GuardedFailure FailureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Korvane::Common::Communication::Brakwell::CCustomException& e) {
        return {e.ErrorId(), e.Message()};
    }
    return {};
}

}  // namespace fdipack_test
