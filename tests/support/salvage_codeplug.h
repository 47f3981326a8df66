// The codeplug the salvage tests damage, written into an image of three flash
// blocks, and where its pieces lie in that image.
#pragma once

#include <cstdint>
#include <vector>

#include <fdipack/fdipack.h>

#include "core/fdi_core.h"

namespace fdipack_test {

// Bytes [start, end) of an image.
struct ImageRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool Holds(std::int64_t pos) const { return pos >= start && pos < end; }
};

// RT, CD and EF of one codeplug unit each, AB of two (856 and 200 bytes). Each
// unit's data is one odd byte value, so that no run of its bytes sums to 0
// modulo 65536 and no other data size can match its checksum by chance.
inline Kestrom::CodeplugBlockList SalvageBlocks() {
    Kestrom::ByteVector ab(856, 0xA5);
    ab.insert(ab.end(), 200, 0xB3);
    return {{0x5452, Kestrom::ByteVector(30, 0x5B)},
            {0x4443, Kestrom::ByteVector(7, 0x01)},
            {0x4645, Kestrom::ByteVector(20, 0x3D)},
            {0x4241, ab}};
}

// Codeplug units 1 to 5, in map order: RT, CD, EF, then AB's two.
inline constexpr std::int64_t kSalvageUnits = 5;

// A share of 40 data bytes puts RT, CD and EF with the map in flash block 0
// and both units of AB in flash block 1; flash block 2 stays free.
inline Kestrom::ByteVector SalvageImage(Kestrom::FDIVersion version, Kestrom::ByteOrder order) {
    const auto fdi = Kestrom::FDIEntity::CreateFDI(3, 65536, 32, order, version);
    Kestrom::CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get())->WriteCodeplug(SalvageBlocks(), 80);
    return fdi->FDIRawStream();
}

// Where element k (0: the map) lies in an undamaged image.
template <class T>
struct SalvageLayout {
    using Core = Kestrom::FDICore<T>;
    static constexpr std::int64_t kBlock = 65536;
    static constexpr std::int64_t kRecord = T::kVersion == Kestrom::FDIVersion::V2x ? 8 : 12;
    static constexpr std::int64_t kFixedHeader = kRecord;

    std::vector<std::int64_t> slots;  // unit header of element k
    std::vector<ImageRange> data;     // its data, whole granules

    SalvageLayout(const Kestrom::ByteVector& image, Kestrom::ByteOrder order) {
        Core core(image, order);
        const auto index = core.IndexElements(0);
        for (std::int64_t k = 0; k <= kSalvageUnits; ++k) {
            const std::int64_t slot = index.PositionsOf(k)[0];
            const std::int64_t loc = core.CalculateLocation(static_cast<int>(slot));
            slots.push_back(slot);
            data.push_back({loc, loc + static_cast<std::int64_t>(core.UnitHeaderAt(slot)->GetSize(order)) * 32});
        }
    }

    // The map's length field, unit sizes and FF FF.
    ImageRange MapHeader() const { return {data[0].start, data[0].start + 4 + 2 * kSalvageUnits}; }
    // Map record r, from 0.
    ImageRange Record(std::int64_t r) const { return {MapHeader().end + kRecord * r, MapHeader().end + kRecord * (r + 1)}; }
    // The entry of unit k in the map's size list.
    std::int64_t ListedSize(std::int64_t k) const { return data[0].start + 2 * k; }
    std::int64_t FlashBlockOf(std::int64_t k) const { return slots[static_cast<std::size_t>(k)] / kBlock; }
};

}  // namespace fdipack_test
