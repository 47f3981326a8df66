// Format detection through the C interface: the detection of the library,
// held with the strings its candidates point at.
#include <string>
#include <vector>

#include <fdipack/detection.h>
#include <fdipack/fdi_errors.h>

#include "capi/capi_error.h"

struct fdipack_detection {
    Kestrom::Detection detection;
};

namespace {

fdipack_format CFormat(Kestrom::ImageFormat format) {
    return {static_cast<int32_t>(format.version), static_cast<int32_t>(format.byteOrder)};
}

}  // namespace

using namespace fdipack_capi;

extern "C" {

int32_t fdipack_detect(const uint8_t* data, size_t size, fdipack_detection** detection, fdipack_error** error) {
    return Guarded(error, [&] {
        RequireArgument(detection, "detection");
        *detection = nullptr;
        if (data == nullptr && size != 0)
            throw InterfaceError(FDIPACK_ERROR_INVALID_ARGUMENT, "data: NULL for " + std::to_string(size) + " bytes");
        auto made = new fdipack_detection{Kestrom::DetectImageFormat({data, size})};
        *detection = made;
    });
}

size_t fdipack_detection_count(const fdipack_detection* detection) {
    return detection ? detection->detection.candidates.size() : 0;
}

int32_t fdipack_detection_candidate(const fdipack_detection* detection, size_t index,
                                    fdipack_format_candidate* candidate, fdipack_error** error) {
    return Guarded(error, [&] {
        RequireArgument(detection, "detection");
        RequireArgument(candidate, "candidate");
        const auto& candidates = detection->detection.candidates;
        RequireIndex(index, candidates.size(), "index", "formats");
        const auto& c = candidates[index];
        *candidate = fdipack_format_candidate{CFormat(c.format),
                                              c.opens ? 1 : 0,
                                              c.plausibility.headers,
                                              c.plausibility.implausible,
                                              static_cast<uint32_t>(c.failureCode),
                                              c.failure.c_str()};
    });
}

int32_t fdipack_detection_chosen(const fdipack_detection* detection, fdipack_format* format, fdipack_error** error) {
    return Guarded(error, [&] {
        RequireArgument(detection, "detection");
        RequireArgument(format, "format");
        const auto& d = detection->detection;
        if (d.outcome != Kestrom::DetectionOutcome::Opened) throw Kestrom::FDIException(d.errorCode, d.refusal);
        *format = CFormat(d.chosen);
    });
}

const char* fdipack_detection_how(const fdipack_detection* detection) {
    return detection ? detection->detection.how.c_str() : "";
}

void fdipack_detection_free(fdipack_detection* detection) { delete detection; }

}  // extern "C"
