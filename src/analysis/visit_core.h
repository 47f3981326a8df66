// The one way the analysis layer reaches the engine behind an IFDI: call a
// function with the FDICore of the image's version.
#pragma once

#include <stdexcept>
#include <type_traits>

#include <fdipack/fdi.h>

#include "core/fdi_core.h"

namespace Kestrom::Analysis {

using CoreV2 = FDICore<FDI_TYPE_V2>;
using CoreV5 = FDICore<FDI_TYPE_V5>;

namespace detail {

// Only the library's own image of the version it reports has an engine to visit.
template <class Core, class Fdi>
auto& CoreOf(Fdi& fdi) {
    using Target = std::conditional_t<std::is_const_v<Fdi>, const Core, Core>;
    auto* core = dynamic_cast<Target*>(&fdi);
    if (core == nullptr) throw std::invalid_argument("fdi: not an image of this library of the version it reports");
    return *core;
}

}  // namespace detail

// Calls `f` with the engine of the image's version (CoreV2& or CoreV5&, const
// when `fdi` is); both calls must return the same type.
template <class Fdi, class F>
    requires std::is_base_of_v<IFDI, std::remove_const_t<Fdi>>
decltype(auto) VisitCore(Fdi& fdi, F&& f) {
    switch (fdi.Version()) {
        case FDIVersion::V2x: return f(detail::CoreOf<CoreV2>(fdi));
        case FDIVersion::V5x: return f(detail::CoreOf<CoreV5>(fdi));
        default: break;
    }
    throw std::invalid_argument("fdi: an image of unknown version");
}

}  // namespace Kestrom::Analysis
