/*
 * Opens an image from bytes in memory and turns the library's refusals into ImageError texts that
 * begin with the label. OpenImage works on the bytes themselves, RequireOpenableLength on a length
 * alone; both pass a refused Detection to RequireOpened, so the same refusal reads the same from
 * either.
 */
#include "opened_image.h"

#include <utility>

#include "util/cli_errors.h"

namespace fdipack_cli {

using Kestrom::Analysis::Detection;
using Kestrom::Analysis::ImageFormat;

OpenedImage::OpenedImage(std::unique_ptr<Kestrom::IFDI> fdi, Detection detection)
    : m_fdi(std::move(fdi)), m_detection(std::move(detection)) {}

namespace {

std::string IdOf(const Detection& detection) {
    return Kestrom::FDIException::GetCustomErrorCode(detection.errorCode);
}

void RequireOpened(const Detection& detection, const std::string& label) {
    using Kestrom::Analysis::DetectionOutcome;
    switch (detection.outcome) {
        case DetectionOutcome::Opened: return;
        case DetectionOutcome::Ambiguous:
            throw ImageError(IdOf(detection), label + ": " + detection.refusal + "; name one with --format");
        case DetectionOutcome::GivenRefused:
        case DetectionOutcome::NoneOpens: throw ImageError(IdOf(detection), label + ": " + detection.refusal);
    }
}

}  // namespace

OpenedImage OpenImage(std::vector<std::uint8_t>&& bytes, std::optional<ImageFormat> given,
                      const std::string& label) {
    if (bytes.empty()) throw ImageError(kFdiFailureId, label + ": the file is empty");
    auto detected = [&] {
        try {
            // The bytes are handed over here, so nothing after this call may use them; the test
            // for an empty file therefore comes first.
            return Kestrom::Analysis::DetectAndAdopt(std::move(bytes), given);
        } catch (const Kestrom::FDIException& e) {  // only memory fails once the bytes are read
            throw ImageError(Kestrom::FDIException::GetCustomErrorCode(e.ErrorCode()), label + ": " + e.Message());
        }
    }();
    auto& [fdi, detection] = detected;
    RequireOpened(detection, label);
    // Replaced only once the image is known to have opened.
    if (detection.given) detection.how = "given with --format";
    return {std::move(fdi), std::move(detection)};
}

void RequireOpenableLength(std::uint64_t length, std::optional<ImageFormat> given, const std::string& label) {
    // No value means only that the length rules nothing out; OpenImage can still refuse the bytes.
    if (const auto refused = Kestrom::Analysis::RefusedByLength(length, given)) RequireOpened(*refused, label);
}

}  // namespace fdipack_cli
