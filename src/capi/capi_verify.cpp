// Verify's findings through the C interface: the C++ findings kept whole
// behind the handle, shown one at a time in plain structs.
#include <fdipack/fdipack.h>

#include "capi/capi_error.h"
#include "capi/capi_image.h"

struct fdipack_findings {
    std::vector<Kestrom::Finding> all;
};

using namespace fdipack_capi;

extern "C" {

int32_t fdipack_image_verify(const fdipack_image* image, fdipack_findings** findings, fdipack_error** error) {
    return Guarded(error, [&] {
        auto& fdi = FdiOf(image);
        RequireArgument(findings, "findings");
        *findings = nullptr;
        auto found = std::make_unique<fdipack_findings>();
        found->all = Kestrom::Verify(fdi);
        *findings = found.release();
    });
}

size_t fdipack_findings_count(const fdipack_findings* findings) { return findings ? findings->all.size() : 0; }

int32_t fdipack_findings_entry(const fdipack_findings* findings, size_t index, fdipack_finding* finding,
                               fdipack_error** error) {
    return Guarded(error, [&] {
        RequireArgument(findings, "findings");
        RequireIndex(index, findings->all.size(), "index", "findings");
        RequireArgument(finding, "finding");
        const auto& f = findings->all[index];
        *finding = {static_cast<std::int32_t>(f.severity), 0, f.offset, f.check.c_str(), f.message.c_str()};
    });
}

void fdipack_findings_free(fdipack_findings* findings) { delete findings; }

}  // extern "C"
