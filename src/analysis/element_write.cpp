// WriteElement: the element writers of the engine (ElementFormWriter) behind
// the public boundary.
#include <fdipack/elements.h>

#include "analysis/visit_core.h"
#include "core/element_form_writer.h"
#include "errors/boundary_guard.h"

namespace Kestrom {

void WriteElement(IFDI& fdi, const ElementToWrite& element) {
    RunGuarded([&] { Analysis::VisitCore(fdi, [&](auto& core) { ElementFormWriter(core).Write(element); }); });
}

}  // namespace Kestrom
