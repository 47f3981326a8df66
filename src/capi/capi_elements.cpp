// The element directory and the read of any element through the C interface:
// the C++ listing kept whole behind the handle, shown element by element in
// plain structs.
#include <algorithm>
#include <cstring>
#include <string>

#include <fdipack/fdipack.h>

#include "capi/capi_error.h"
#include "capi/capi_image.h"

struct fdipack_elements {
    std::vector<Kestrom::ElementEntry> entries;
};

using namespace fdipack_capi;

namespace {

const Kestrom::ElementEntry& EntryOf(const fdipack_elements* elements, std::size_t index) {
    RequireArgument(elements, "elements");
    RequireIndex(index, elements->entries.size(), "index", "elements");
    return elements->entries[index];
}

}  // namespace

extern "C" {

int32_t fdipack_image_elements(const fdipack_image* image, fdipack_elements** elements, fdipack_error** error) {
    return Guarded(error, [&] {
        auto& fdi = FdiOf(image);
        RequireArgument(elements, "elements");
        *elements = nullptr;
        auto listing = std::make_unique<fdipack_elements>();
        listing->entries = Kestrom::ListElements(fdi);
        *elements = listing.release();
    });
}

size_t fdipack_elements_count(const fdipack_elements* elements) { return elements ? elements->entries.size() : 0; }

int32_t fdipack_elements_entry(const fdipack_elements* elements, size_t index, fdipack_element* element,
                               fdipack_error** error) {
    return Guarded(error, [&] {
        const auto& entry = EntryOf(elements, index);
        RequireArgument(element, "element");
        *element = {entry.type,
                    entry.id,
                    static_cast<std::int32_t>(entry.form),
                    entry.fault ? 0 : 1,
                    entry.sizeBytes,
                    entry.units.size(),
                    entry.fragmentSizeBytes.size(),
                    entry.instanceCount,
                    entry.instanceSizeBytes,
                    entry.currentInstance,
                    entry.recordSizeBytes,
                    entry.fault ? entry.fault->message.c_str() : ""};
    });
}

int32_t fdipack_elements_unit(const fdipack_elements* elements, size_t index, size_t unit,
                              fdipack_element_unit* record, fdipack_error** error) {
    return Guarded(error, [&] {
        const auto& entry = EntryOf(elements, index);
        RequireArgument(record, "record");
        RequireIndex(unit, entry.units.size(), "unit", "units of element " + std::to_string(index));
        const auto& found = entry.units[unit];
        *record = {static_cast<std::int32_t>(found.role), 0, found.flashBlock, found.headerPosition,
                   found.dataPosition, found.sizeBytes};
    });
}

int32_t fdipack_elements_fragment_sizes(const fdipack_elements* elements, size_t index, size_t table,
                                        const uint64_t** sizes, size_t* count, fdipack_error** error) {
    return Guarded(error, [&] {
        const auto& entry = EntryOf(elements, index);
        RequireArgument(sizes, "sizes");
        RequireArgument(count, "count");
        RequireIndex(table, entry.fragmentSizeBytes.size(), "table",
                     "sequence tables of element " + std::to_string(index));
        const auto& found = entry.fragmentSizeBytes[table];
        *sizes = found.data();
        *count = found.size();
    });
}

void fdipack_elements_free(fdipack_elements* elements) { delete elements; }

int32_t fdipack_element_read(const fdipack_image* image, uint32_t type, uint32_t id, uint8_t* buffer,
                             size_t capacity, size_t* size, fdipack_error** error) {
    return Guarded(error, [&] {
        auto& fdi = FdiOf(image);
        // Out-of-range values are the library's to refuse, with their names.
        const auto bytes = Kestrom::ReadElement(fdi, static_cast<int>(std::min<std::uint32_t>(id, 0x7FFFFFFF)),
                                                static_cast<int>(std::min<std::uint32_t>(type, 0x7FFFFFFF)));
        if (size != nullptr) *size = bytes.size();
        if (capacity < bytes.size())
            throw InterfaceError(FDIPACK_ERROR_BUFFER_TOO_SMALL, "buffer: " + std::to_string(capacity) +
                                                                     " bytes for an element of " +
                                                                     std::to_string(bytes.size()));
        if (bytes.empty()) return;
        RequireArgument(buffer, "buffer");
        std::memcpy(buffer, bytes.data(), bytes.size());
    });
}

}  // extern "C"
