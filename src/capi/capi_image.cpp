// Opening and creating images, their properties and their bytes.
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>
#include <string>

#include <fdipack/custom_exception.h>
#include <fdipack/fdi_errors.h>

#include "capi/capi_error.h"
#include "capi/capi_image.h"
#include "analysis/format_detection.h"
#include "analysis/visit_core.h"
#include "core/image_geometry.h"

namespace fdipack_capi {
namespace {

namespace Analysis = Kestrom::Analysis;

// An unknown version or byte order is refused rather than opening nothing.
Analysis::ImageFormat FormatOf(const fdipack_format& format) {
    // Checked before the cast below, which would turn any number into an enum value without
    // complaint.
    if (format.version != FDIPACK_VERSION_2 && format.version != FDIPACK_VERSION_5)
        throw InterfaceError(FDIPACK_ERROR_INVALID_ARGUMENT,
                             "format: version " + std::to_string(format.version) + " is neither 2 nor 5");
    if (format.byte_order != FDIPACK_LITTLE_ENDIAN && format.byte_order != FDIPACK_BIG_ENDIAN)
        throw InterfaceError(FDIPACK_ERROR_INVALID_ARGUMENT,
                             "format: byte order " + std::to_string(format.byte_order) + " is neither 0 nor 1");
    // The casts rely on the C constants having the same numbers as the library's enums; a change
    // on either side must be made on both.
    return {static_cast<Kestrom::FDIVersion>(format.version), static_cast<Kestrom::ByteOrder>(format.byte_order)};
}

// Wraps the library's image in a handle that the caller of the C interface then owns. Until the
// release, both are held by smart pointers, so a failed allocation leaks neither.
fdipack_image* Adopt(std::unique_ptr<Kestrom::IFDI> fdi) {
    if (!fdi) throw std::logic_error("the library returned no image");
    auto image = std::make_unique<fdipack_image>();
    image->fdi = std::move(fdi);
    return image.release();
}

// The image in the format its unit headers make the most plausible: a copy
// of a span, or a vector taken over.
template <class Bytes>
std::unique_ptr<Kestrom::IFDI> OpenDetected(Bytes&& bytes) {
    auto detected = [&] {
        if constexpr (std::is_same_v<std::remove_cvref_t<Bytes>, std::vector<std::uint8_t>>)
            return Analysis::DetectAndAdopt(std::move(bytes));
        else
            return Analysis::DetectFormat(bytes);
    }();
    const auto& detection = detected.detection;
    if (detection.outcome != Analysis::DetectionOutcome::Opened)
        throw Kestrom::FDIException(detection.errorCode, detection.refusal);
    return std::move(detected.fdi);
}

// NULL with size 0 passes as an empty span, and it is left to the opening code to judge it. The
// span copies nothing, so the caller's bytes must last through the call.
std::span<const std::uint8_t> Bytes(const uint8_t* data, size_t size) {
    if (data == nullptr && size != 0)
        throw InterfaceError(FDIPACK_ERROR_INVALID_ARGUMENT, "data: NULL for " + std::to_string(size) + " bytes");
    return {data, size};
}

}  // namespace

// Gives a non-const image even for a const handle, since the constness of a unique_ptr does not
// extend to what it points to. Functions that take a const handle can thus still call non-const
// library code.
Kestrom::IFDI& FdiOf(const fdipack_image* image) {
    RequireArgument(image, "image");
    return *image->fdi;
}

std::span<const std::uint8_t> RawBytes(const fdipack_image& image) {
    // Bound as const so that VisitCore passes a const engine to the lambda. The lambda names its
    // return type as a span, which gives both versions the same one.
    const auto& fdi = *image.fdi;
    const auto bytes =
        Analysis::VisitCore(fdi, [](const auto& core) { return std::span<const std::uint8_t>(core.Flash().Bytes()); });
    // The accessors throw once the image is released, as FDIRawStream does.
    const auto length = std::min<std::uint64_t>(fdi.MaxBlocks() * fdi.BlockSize(), bytes.size());
    // The smaller of the two sizes keeps first() within the buffer. With 4 blocks of 1024 bytes
    // the limit is 4096: a buffer of 4100 bytes is cut to 4096, one of 4000 is shown whole.
    return bytes.first(static_cast<std::size_t>(length));
}

}  // namespace fdipack_capi

using namespace fdipack_capi;

extern "C" {

const char* fdipack_version(void) { return Kestrom::LibraryVersion(); }

uint32_t fdipack_version_number(void) { return Kestrom::LibraryVersionNumber(); }

// The value this library was built with, which a caller can compare with the constant in the
// header it was compiled against.
int32_t fdipack_c_api_version(void) { return FDIPACK_C_API_VERSION; }

// Without a format the image is opened in the one detected from its bytes; with a format that one
// is used as given and nothing is detected. *image is NULL after any failure that follows the
// check of `image` itself.
int32_t fdipack_open(const uint8_t* data, size_t size, const fdipack_format* format, fdipack_image** image,
                     fdipack_error** error) {
    return Guarded(error, [&] {
        RequireArgument(image, "image");
        *image = nullptr;
        const auto bytes = Bytes(data, size);
        if (format == nullptr) {
            *image = Adopt(OpenDetected(bytes));
            return;
        }
        const auto f = FormatOf(*format);
        *image = Adopt(Kestrom::FDIEntity::CreateFDI(bytes, f.version, f.byteOrder));
    });
}

int32_t fdipack_create(uint64_t block_count, uint64_t block_size, uint64_t granularity,
                       const fdipack_format* format, fdipack_image** image, fdipack_error** error) {
    return Guarded(error, [&] {
        RequireArgument(image, "image");
        *image = nullptr;
        RequireArgument(format, "format");
        const auto f = FormatOf(*format);
        if (const auto why = Kestrom::GranularityRefusal(granularity))
            throw InterfaceError(FDIPACK_ERROR_INVALID_ARGUMENT, "granularity: " + *why);
        *image = Adopt(Kestrom::FDIEntity::CreateFDI(block_count, block_size, granularity, f.byteOrder, f.version));
    });
}

// Also destroys the library's image, so pointers from fdipack_image_view must not be used
// afterwards. NULL is allowed.
void fdipack_image_free(fdipack_image* image) { delete image; }

int32_t fdipack_buffer_new(size_t size, fdipack_buffer** buffer, fdipack_error** error) {
    return Guarded(error, [&] {
        RequireArgument(buffer, "buffer");
        *buffer = nullptr;
        auto made = std::make_unique<fdipack_buffer>();
        made->bytes.resize(size);
        *buffer = made.release();
    });
}

uint8_t* fdipack_buffer_data(fdipack_buffer* buffer) { return buffer ? buffer->bytes.data() : nullptr; }

size_t fdipack_buffer_size(const fdipack_buffer* buffer) { return buffer ? buffer->bytes.size() : 0; }

void fdipack_buffer_free(fdipack_buffer* buffer) { delete buffer; }

int32_t fdipack_open_buffer(fdipack_buffer* buffer, const fdipack_format* format, fdipack_image** image,
                            fdipack_error** error) {
    const std::unique_ptr<fdipack_buffer> handed(buffer);
    return Guarded(error, [&] {
        RequireArgument(image, "image");
        *image = nullptr;
        RequireArgument(buffer, "buffer");
        if (format == nullptr) {
            *image = Adopt(OpenDetected(std::move(handed->bytes)));
            return;
        }
        const auto f = FormatOf(*format);
        *image = Adopt(Kestrom::FDIEntity::AdoptFDI(std::move(handed->bytes), f.version, f.byteOrder));
    });
}

// The struct is filled in one assignment after all getters have returned, so a failed call leaves
// *properties as it was.
int32_t fdipack_image_properties(const fdipack_image* image, fdipack_properties* properties,
                                 fdipack_error** error) {
    return Guarded(error, [&] {
        const auto& fdi = FdiOf(image);
        RequireArgument(properties, "properties");
        *properties = fdipack_properties{static_cast<int32_t>(fdi.Version()),
                                         static_cast<int32_t>(fdi.FDIByteOrder()),
                                         fdi.BlockSize(),
                                         fdi.Blocks(),
                                         fdi.UnitGranularity(),
                                         0};
    });
}

// Lends the engine's own buffer without a copy. The pointer is good at most until the image is
// freed, and a caller that goes on to write to the image should ask for a new view.
int32_t fdipack_image_view(const fdipack_image* image, const uint8_t** data, size_t* size, fdipack_error** error) {
    return Guarded(error, [&] {
        // Called only for its NULL check, which must come before *image is used below.
        FdiOf(image);
        RequireArgument(data, "data");
        RequireArgument(size, "size");
        const auto bytes = RawBytes(*image);
        *data = bytes.data();
        *size = bytes.size();
    });
}

// Can be called twice: first with a capacity of 0 and a NULL buffer to learn the size, then with a
// buffer of that size. For an image of 4096 bytes the first call sets *size to 4096 and returns
// FDIPACK_ERROR_BUFFER_TOO_SMALL.
int32_t fdipack_image_copy(const fdipack_image* image, uint8_t* buffer, size_t capacity, size_t* size,
                           fdipack_error** error) {
    return Guarded(error, [&] {
        FdiOf(image);
        const auto bytes = RawBytes(*image);
        // Written before the capacity check, so that a call refused for its capacity still reports
        // the size needed.
        if (size != nullptr) *size = bytes.size();
        if (capacity < bytes.size())
            throw InterfaceError(FDIPACK_ERROR_BUFFER_TOO_SMALL, "buffer: " + std::to_string(capacity) +
                                                                     " bytes for an image of " +
                                                                     std::to_string(bytes.size()));
        // Comes after the capacity check, or asking for the size with a NULL buffer would fail as
        // an invalid argument.
        RequireArgument(buffer, "buffer");
        std::memcpy(buffer, bytes.data(), bytes.size());
    });
}

// *block is set only on success and not cleared beforehand, so after a failure it still holds the
// caller's old value.
int32_t fdipack_image_low_space_block(fdipack_image* image, int64_t* block, fdipack_error** error) {
    return Guarded(error, [&] {
        auto& fdi = FdiOf(image);
        RequireArgument(block, "block");
        *block = fdi.ValidateFreeSpace();
    });
}

}  // extern "C"
