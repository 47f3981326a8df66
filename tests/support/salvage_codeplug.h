// The codeplug the salvage tests damage, written into an image of three flash
// blocks, and where its pieces lie in that image.
#pragma once

#include <cstdint>
#include <vector>

#include <fdipack/fdipack.h>

#include "support/salvage_oracle.h"

namespace fdipack_test {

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

// Where the map and units 1 to 5 lie in the image.
template <class T>
struct SalvageLayout : CodeplugLayout<T> {
    SalvageLayout(const Kestrom::ByteVector& image, Kestrom::ByteOrder order)
        : CodeplugLayout<T>(image, order, kSalvageUnits) {}
};

}  // namespace fdipack_test
