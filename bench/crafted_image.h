// Crafted images: every header slot of every block in use holds a valid unit
// header of type 1, every byte of it set, and the block headers' erase counts, which no walk reads,
// are 0, so that no header list ends, not even at a block header. A walk for
// type 0 then runs from each block's first byte to the end of the image, and
// the codeplug read-out finds no map: the look-up a hostile image forces.
#pragma once

#include <fdipack/fdi.h>

#include "analysis/visit_core.h"
#include "core/fdi_core.h"

namespace fdipack_bench {

// Valid headers of `type` in every slot, ids counting up modulo `ids`; with
// `listsRunOn`, the block headers' erase counts 0 as well.
template <class T>
void FillEveryHeaderSlot(Kestrom::FDICore<T>& core, std::uint64_t type = 1, std::uint64_t ids = 65536,
                         bool listsRunOn = true) {
    const auto order = core.FDIByteOrder();
    const auto blockSize = static_cast<std::int64_t>(core.BlockSize());
    constexpr auto H = Kestrom::FDICore<T>::kUnitHeaderSize;
    constexpr auto I = Kestrom::FDICore<T>::kBlockInfoSize;
    for (std::int64_t block = 0; block < static_cast<std::int64_t>(core.Blocks()); ++block) {
        if (!core.Flash().IsBlockInUse(block)) continue;
        if (listsRunOn) {
            core.Flash().WritableBlockInfoOf(block)->SetEraseCount(0, order);
            core.Flash().WritableBlockInfoOf(block)->SetPhysicalEraseCount(0, order);
        }
        for (std::int64_t p = block * blockSize; p + H <= (block + 1) * blockSize - I; p += H) {
            const auto header = core.Flash().WritableUnitHeaderAt(p);
            header->SetId(static_cast<std::uint64_t>(p / H) % ids, order);
            header->SetTable(0, order);
            header->SetPad(order);
            header->SetSize(1, order);
            header->SetOffset(1, order);
            header->SetAttribute(T::UNIT_ATTR_SINGLE_INSTANCE, order);
            header->SetType(type, order);
            header->SetStatusValid(order);
        }
    }
}

inline void FillEveryHeaderSlot(Kestrom::IFDI& fdi) {
    Kestrom::Analysis::VisitCore(fdi, [](auto& core) { FillEveryHeaderSlot(core); });
}

}  // namespace fdipack_bench
