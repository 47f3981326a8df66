// A codeplug with a map record that joins two blocks of one id, as writers
// that did not refuse such a list stored it: the write-in's own steps, without
// its refusal and its read-back.
#pragma once

#include <fdipack/fdipack.h>

#include "codeplug/codeplug_fdi_pack.h"
#include "codeplug/codeplug_map.h"
#include "codeplug/unit_cutting.h"
#include "codeplug/unit_distribution.h"

namespace fdipack_test {

// RT, AB of 2000 bytes, CD, EF and AB of 10 bytes: stored RT, CD, EF, AB, AB,
// the two AB blocks (units 4 and 5 to 7) sharing map record 4.
inline Kestrom::CodeplugBlockList JoinedBlocks() {
    return {{0x5452, Kestrom::ByteVector(10, 0x11)},
            {0x4241, Kestrom::ByteVector(2000, 0x23)},
            {0x4443, Kestrom::ByteVector(8, 0x35)},
            {0x4645, Kestrom::ByteVector(8, 0x47)},
            {0x4241, Kestrom::ByteVector(10, 0x59)}};
}

// A blank image of four 64 KiB blocks, version 5, little-endian, with JoinedBlocks() written in.
inline std::unique_ptr<Kestrom::IFDI> JoinedCodeplugImage() {
    using CP = Kestrom::CP_FORMAT_TYPE_V5;
    constexpr auto LE = Kestrom::ByteOrder::LittleEndian;
    auto fdi = Kestrom::FDIEntity::CreateFDI(4, 65536, 32, LE, Kestrom::FDIVersion::V5x);
    const auto blocks = JoinedBlocks();
    const auto units = Kestrom::PlanCodeplugUnitsInPlace<CP>(blocks, LE);
    const auto distribution = Kestrom::DistributeUnites<CP>(units, 0, fdi->MaxBlocks(), fdi->BlockSize());
    const auto map = Kestrom::GenerateCodeplugMapUnit<CP>(units, distribution, blocks.size(), LE);
    auto pack = Kestrom::CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get());
    dynamic_cast<Kestrom::CodeplugFDIPack<CP>&>(*pack).WriteToFDI(map, units, distribution);
    return fdi;
}

}  // namespace fdipack_test
