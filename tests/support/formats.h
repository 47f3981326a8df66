// The four on-flash formats (version 2 or 5, either byte order) as types, for
// suites that must hold in every one of them, and the fixture they share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fdipack/fdi.h>

#include "format/fdi_traits.h"
#include "support/image_builder.h"

namespace fdipack_test {

template <class T, Kestrom::ByteOrder BO>
struct Format {
    using Traits = T;
    static constexpr Kestrom::ByteOrder kByteOrder = BO;
};

using AllFormats = ::testing::Types<Format<Kestrom::FDI_TYPE_V2, Kestrom::ByteOrder::LittleEndian>,
                                    Format<Kestrom::FDI_TYPE_V2, Kestrom::ByteOrder::BigEndian>,
                                    Format<Kestrom::FDI_TYPE_V5, Kestrom::ByteOrder::LittleEndian>,
                                    Format<Kestrom::FDI_TYPE_V5, Kestrom::ByteOrder::BigEndian>>;

struct FormatName {
    template <class F>
    static std::string GetName(int) {
        const std::string version = F::Traits::kVersion == Kestrom::FDIVersion::V2x ? "V2" : "V5";
        return version + (F::kByteOrder == Kestrom::ByteOrder::BigEndian ? "BigEndian" : "LittleEndian");
    }
};

// What a suite over the formats needs of its format: the traits, the image
// builder and the record sizes.
template <class F>
class FormatTest : public ::testing::Test {
protected:
    using T = typename F::Traits;
    using Builder = ImageBuilder<T>;
    using Unit = typename Builder::Unit;
    using Entry = typename Builder::Entry;
    using State = typename Builder::State;
    static constexpr Kestrom::ByteOrder kOrder = F::kByteOrder;
    static constexpr int H = Builder::kHeaderSize;
    static constexpr int E = Builder::kEntrySize;
    static constexpr int kBlockSize = 65536;
    // Version 2 headers have no Table field: every fragment reads table number 0.
    static constexpr bool kHasTableNumbers = T::kVersion == Kestrom::FDIVersion::V5x;

    // Whether every sequence table of a fragmented layout (Builder::FragmentedElement)
    // fits its one granule in this format.
    static bool SequenceTablesHold(const std::vector<std::vector<std::uint64_t>>& fragments, int granule) {
        const auto room = static_cast<std::size_t>(granule / E);
        return std::all_of(fragments.begin(), fragments.end(), [&](const auto& table) { return table.size() <= room; });
    }

    // Blocks of 64 KiB, 0 .. n-1 in use, each carrying its own number as logical block.
    static Builder InUse(int blocks = 2, int granule = 32) {
        return Builder(blocks, kBlockSize, kOrder, granule).BlocksInUse(blocks);
    }
};

}  // namespace fdipack_test
