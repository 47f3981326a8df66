/* The element writer through the C interface, from C: a write of each form
   succeeds, and a refusal gives its status, identifier and message and leaves
   every byte of the image as it was. */
#include <fdipack/fdipack_c.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int g_failures = 0;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++g_failures;                                                            \
        }                                                                            \
    } while (0)

static uint8_t g_bytes[160];
static uint8_t g_record[32];

/* The image's bytes, copied; the caller frees them. */
static uint8_t* CopyOf(const fdipack_image* image, size_t* size) {
    const uint8_t* view = NULL;
    uint8_t* copy;
    CHECK(fdipack_image_view(image, &view, size, NULL) == FDIPACK_OK);
    copy = (uint8_t*)malloc(*size);
    if (copy != NULL) memcpy(copy, view, *size);
    return copy;
}

int main(void) {
    static const fdipack_format v5le = {FDIPACK_VERSION_5, FDIPACK_LITTLE_ENDIAN};
    fdipack_image* image = NULL;
    fdipack_error* error = NULL;
    fdipack_fragment fragments[3];
    fdipack_element_to_write element;
    size_t i, before_size = 0, after_size = 0;
    uint8_t *before, *after;

    for (i = 0; i < sizeof g_bytes; ++i) g_bytes[i] = (uint8_t)(i * 3);
    /* Instance size 6 and 3 instances, little-endian; the first instance valid,
       the others empty (version 5: a status byte each). */
    memset(g_record, 0xFF, sizeof g_record);
    g_record[0] = 6;
    g_record[1] = 0;
    g_record[2] = 3;
    g_record[3] = 0;
    g_record[4] = 0xF0;
    memset(g_record + 7, 0x5A, 6);
    for (i = 0; i < 3; ++i) {
        fragments[i].data = g_bytes + 40 * i;
        fragments[i].size = 40;
    }

    CHECK(fdipack_create(4, 65536, 32, &v5le, &image, NULL) == FDIPACK_OK);
    memset(&element, 0, sizeof element);
    element.type = 1;
    element.id = 0x0100;
    element.form = FDIPACK_ELEMENT_SINGLE_INSTANCE;
    element.data = g_bytes;
    element.size = sizeof g_bytes;
    CHECK(fdipack_element_write(image, &element, &error) == FDIPACK_OK);
    CHECK(error == NULL);

    element.id = 0x0101;
    element.form = FDIPACK_ELEMENT_MULTI_INSTANCE;
    element.data = g_record;
    element.size = sizeof g_record;
    CHECK(fdipack_element_write(image, &element, NULL) == FDIPACK_OK);

    element.id = 0x0102;
    element.form = FDIPACK_ELEMENT_FRAGMENTED;
    element.data = NULL;
    element.size = 0;
    element.fragments = fragments;
    element.fragment_count = 3;
    CHECK(fdipack_element_write(image, &element, NULL) == FDIPACK_OK);

    /* The id of the first is in use in its type. */
    before = CopyOf(image, &before_size);
    element.id = 0x0100;
    CHECK(fdipack_element_write(image, &element, &error) == FDIPACK_ERROR_ALREADY_EXISTS);
    CHECK(error != NULL);
    if (error != NULL) {
        CHECK(fdipack_error_status(error) == FDIPACK_ERROR_ALREADY_EXISTS);
        CHECK(strcmp(fdipack_error_id(error), "RD4251_FDI_AlreadyExists") == 0);
        CHECK(fdipack_error_code(error) == 0x800000u);
        CHECK(strstr(fdipack_error_message(error), "carries id 0x0100 already") != NULL);
        CHECK(strcmp(fdipack_status_name(FDIPACK_ERROR_ALREADY_EXISTS), "already exists") == 0);
        fdipack_error_free(error);
    }
    after = CopyOf(image, &after_size);
    CHECK(before != NULL && after != NULL && before_size == after_size &&
          memcmp(before, after, before_size) == 0);
    free(before);
    free(after);

    /* A form the library does not know. */
    element.id = 0x0200;
    element.form = 7;
    CHECK(fdipack_element_write(image, &element, NULL) == FDIPACK_ERROR_INVALID_ARGUMENT);

    fdipack_image_free(image);
    if (g_failures != 0) fprintf(stderr, "%d checks failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
