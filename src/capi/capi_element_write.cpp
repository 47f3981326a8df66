// The element writers through the C interface: the plain struct turned into
// the library's ElementToWrite.
#include <string>

#include <fdipack/fdipack.h>

#include "capi/capi_error.h"
#include "capi/capi_image.h"

using namespace fdipack_capi;

namespace {

// Bytes at `data`, of which there are `size`; `what` names them in a refusal.
Kestrom::ByteVector BytesOf(const uint8_t* data, size_t size, const std::string& what) {
    if (data == nullptr && size != 0)
        throw InterfaceError(FDIPACK_ERROR_INVALID_ARGUMENT, what + ": no data for " + std::to_string(size) + " bytes");
    return size == 0 ? Kestrom::ByteVector() : Kestrom::ByteVector(data, data + size);
}

}  // namespace

extern "C" {

int32_t fdipack_element_write(fdipack_image* image, const fdipack_element_to_write* element, fdipack_error** error) {
    return Guarded(error, [&] {
        auto& fdi = FdiOf(image);
        RequireArgument(element, "element");
        if (element->form < FDIPACK_ELEMENT_SINGLE_INSTANCE || element->form > FDIPACK_ELEMENT_FRAGMENTED)
            throw InterfaceError(FDIPACK_ERROR_INVALID_ARGUMENT,
                                 "element.form: " + std::to_string(element->form) + " is not one of 0 to 2");
        Kestrom::ElementToWrite toWrite;
        toWrite.type = element->type;
        toWrite.id = element->id;
        toWrite.form = static_cast<Kestrom::ElementForm>(element->form);
        if (element->form == FDIPACK_ELEMENT_FRAGMENTED) {
            if (element->fragment_count != 0) RequireArgument(element->fragments, "element.fragments");
            toWrite.fragments.reserve(element->fragment_count);
            for (size_t k = 0; k < element->fragment_count; ++k)
                toWrite.fragments.push_back(BytesOf(element->fragments[k].data, element->fragments[k].size,
                                                    "element.fragments[" + std::to_string(k) + "]"));
        } else {
            toWrite.bytes = BytesOf(element->data, element->size, "element.data");
        }
        Kestrom::WriteElement(fdi, toWrite);
    });
}

}  // extern "C"
