// The public element directory and the read of any element.
#include <stdexcept>
#include <string>
#include <type_traits>

#include <fdipack/elements.h>

#include "analysis/element_directory.h"
#include "analysis/visit_core.h"
#include "errors/boundary_guard.h"

namespace Kestrom {

namespace {

template <class Core>
void RequireLive(const Core& core) {
    if (core.Flash().IsReleased()) throw std::logic_error("fdi: the image has been released");
}

}  // namespace

std::vector<ElementEntry> ListElements(IFDI& fdi) {
    return RunGuarded([&]() -> std::vector<ElementEntry> {
        if (fdi.Version() != FDIVersion::V2x && fdi.Version() != FDIVersion::V5x) return {};
        return Analysis::VisitCore(fdi, [](auto& core) {
            RequireLive(core);
            using T = typename std::remove_reference_t<decltype(core)>::Traits;
            return Analysis::ElementDirectory<T>(core).List();
        });
    });
}

ByteVector ReadElement(IFDI& fdi, int id, int type) {
    return RunGuarded([&]() -> ByteVector {
        if (type < 0 || type >= Analysis::kElementTypes)
            throw std::invalid_argument("type: " + std::to_string(type) + " is not an element type (0 to 15)");
        if (id < 0 || id > 0xFFFF) throw std::invalid_argument("id: " + std::to_string(id) + " is not an element id (0 to 65535)");
        return Analysis::VisitCore(fdi, [&](auto& core) {
            RequireLive(core);
            ElementLookupResult lookedUp;
            auto read = core.Reader().ReadElement(id, type, nullptr, lookedUp);
            if (read) return std::move(*read).TakeBytes();
            const auto code = lookedUp.fault.kind == ElementFault::Kind::Reclaiming ? FDIErrorCodes::Reclaiming
                                                                                     : FDIErrorCodes::ElementError;
            throw FDIException(code, ElementName(static_cast<std::uint64_t>(id), static_cast<std::uint64_t>(type)) +
                                         " fails look-up: " + DescribeElementFault(lookedUp.fault));
        });
    });
}

}  // namespace Kestrom
