// Small images laid out by hand for the tests of the commands that explain images: four 64 KiB blocks,
// granularity 32, two blocks holding single-instance units of type 0.
#pragma once

#include <cstdint>
#include <vector>

#include "format/fdi_traits.h"
#include "support/image_builder.h"

namespace fdipack_cli_test {

struct PlacedUnit {
    int block;
    std::uint64_t id;
    std::uint64_t bytes;
};

inline const std::vector<PlacedUnit> kSmallUnits{{0, 0, 100}, {0, 1, 40}, {0, 2, 3000}, {1, 3, 500}, {1, 4, 33000}};

template <class T>
std::vector<std::uint8_t> SmallImage(Kestrom::ByteOrder order, const std::vector<PlacedUnit>& units = kSmallUnits) {
    constexpr int kBlockSize = 65536;
    constexpr std::uint64_t kGranularity = 32;
    fdipack_test::ImageBuilder<T> image(4, kBlockSize, order);
    for (int b = 0; b < 3; ++b) image.Block(b, static_cast<std::uint64_t>(b));
    std::vector<int> slots(4, 0);
    std::vector<std::uint64_t> offsets(4, 0);
    for (const auto& u : units) {
        const std::uint64_t size = (u.bytes + kGranularity - 1) / kGranularity;
        offsets[u.block] += size;
        image.Header(u.block, slots[u.block]++, {.id = u.id, .size = size, .offset = offsets[u.block]});
        image.Bytes(image.DataPos(u.block, offsets[u.block], kGranularity),
                    std::vector<std::uint8_t>(u.bytes, static_cast<std::uint8_t>(u.id + 1)));
    }
    return image.bytes();
}

}  // namespace fdipack_cli_test
