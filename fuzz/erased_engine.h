// An erased engine of an elements plan's geometry, as a new one would be.
// Engines that only ever have bytes laid into them are kept from run to run:
// an image of 64 KiB blocks is larger than what ASan's allocator serves from
// its pools, so each new one would be a fresh mapping whose pages the kernel
// fills on first touch and unmaps on release.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

#include "core/fdi_core.h"
#include "element_plan.h"

namespace fdipack_fuzz {

template <class T>
Kestrom::FDICore<T>& ErasedEngine(const ImagePlan& plan, Kestrom::ByteOrder order) {
    using Shape = std::tuple<std::size_t, std::uint64_t, std::uint64_t, Kestrom::ByteOrder>;
    static std::map<Shape, std::unique_ptr<Kestrom::FDICore<T>>> engines;
    auto& engine = engines[Shape{plan.blocks.size(), plan.BlockSize(), plan.Granularity(), order}];
    if (!engine) {
        engine = std::make_unique<Kestrom::FDICore<T>>(plan.blocks.size(), plan.BlockSize(), plan.Granularity(), order);
    } else {
        const auto bytes = engine->Flash().WritableBytes();
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0xFF});
        engine->InitializeBlocksInfo();
    }
    return *engine;
}

}  // namespace fdipack_fuzz
