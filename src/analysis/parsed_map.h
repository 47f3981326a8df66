// The codeplug map of an image parsed once, as the library's read-out parses
// it, for everything of one analysis that reads the map: the read-out, verify's
// codeplug checks and the codeplug layout.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <fdipack/fdi.h>

#include "analysis/codeplug_format.h"
#include "analysis/visit_core.h"
#include "codeplug/codeplug_fdi_pack.h"
#include "codeplug/codeplug_map.h"
#include "core/element_index.h"

namespace Kestrom::Analysis {

template <class T>
struct ImageCodeplugMap {
    ElementIndex index;  // the chain of type 0 the map was fetched by, for the units' look-ups
    ParsedCodeplugMap<CodeplugFormat<T>> parsed;
};

// The map of the image's version; valid while the image is unchanged.
using CodeplugMapParse = std::variant<ImageCodeplugMap<FDI_TYPE_V2>, ImageCodeplugMap<FDI_TYPE_V5>>;

template <class T>
ImageCodeplugMap<T> ParseImageCodeplugMap(FDICore<T>& core) {
    ImageCodeplugMap<T> map{core.Walk().IndexElements(0), {}};
    map.parsed = ParseCodeplugMapUnit<CodeplugFormat<T>>(
        CodeplugFDIPack<CodeplugFormat<T>>(core).GetCodeplugMapUnit(&map.index), core.FDIByteOrder());
    return map;
}

inline CodeplugMapParse ParseImageCodeplugMap(IFDI& image) {
    return VisitCore(image, [](auto& core) { return CodeplugMapParse(ParseImageCodeplugMap(core)); });
}

// The held map of the engine `core` belongs to.
template <class T>
const ImageCodeplugMap<T>& MapOf(const CodeplugMapParse& map, const FDICore<T>&) {
    return std::get<ImageCodeplugMap<T>>(map);
}

inline const MapFault& FaultOf(const CodeplugMapParse& map) {
    return std::visit([](const auto& m) -> const MapFault& { return m.parsed.fault; }, map);
}

// The data sizes of codeplug units 1 to N the map lists; nothing when it does
// not parse.
inline std::optional<std::vector<std::uint64_t>> UnitDataSizes(const CodeplugMapParse& map) {
    return std::visit(
        [](const auto& m) -> std::optional<std::vector<std::uint64_t>> {
            if (!m.parsed.Parsed()) return std::nullopt;
            std::vector<std::uint64_t> sizes;
            for (std::size_t k = 1; k < m.parsed.sizes.size(); ++k) sizes.push_back(static_cast<std::uint64_t>(m.parsed.sizes[k]));
            return sizes;
        },
        map);
}

// The library's read-out of the codeplug from the map held; its failure
// (CCustomException) passes through.
template <class T>
CodeplugBlockList ReadCodeplug(FDICore<T>& core, const ImageCodeplugMap<T>& map) {
    return CodeplugFDIPack<CodeplugFormat<T>>(core).GetCodeplugBlockDataSet(map.parsed, map.index);
}

inline CodeplugBlockList ReadCodeplug(IFDI& image, const CodeplugMapParse& map) {
    return VisitCore(image, [&](auto& core) { return ReadCodeplug(core, MapOf(map, core)); });
}

}  // namespace Kestrom::Analysis
