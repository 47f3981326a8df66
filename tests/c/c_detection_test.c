/* Format detection and opening a buffer the library allocates, from C, in
   every format: the format chosen with every candidate's why, the refusal
   with its code and reason, and a buffer handed over whatever the outcome
   (LeakSanitizer checks that none is lost). */
#include <fdipack/fdipack_c.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "c_check.h"

static uint8_t g_rt[40], g_ab[2000];
/* RT and a block of two codeplug units. */
static const fdipack_block kCodeplug[] = {{0x5452, g_rt, sizeof g_rt}, {0x4241, g_ab, sizeof g_ab}};

static int SameFormat(const fdipack_format* a, const fdipack_format* b) {
    return a->version == b->version && a->byte_order == b->byte_order;
}

/* The buffer filled with `size` bytes from `data`. */
static fdipack_buffer* Filled(const uint8_t* data, size_t size) {
    fdipack_buffer* buffer = NULL;
    CHECK(fdipack_buffer_new(size, &buffer, NULL) == FDIPACK_OK && buffer != NULL);
    CHECK(fdipack_buffer_size(buffer) == size);
    memcpy(fdipack_buffer_data(buffer), data, size);
    return buffer;
}

static void TestEveryFormatIsDetectedAndOpensFromABuffer(void) {
    size_t f, c;
    for (f = 0; f < 4; ++f) {
        fdipack_image* written = NULL;
        fdipack_image* opened = NULL;
        fdipack_detection* detection = NULL;
        fdipack_format chosen = {0, 0};
        fdipack_properties properties;
        const uint8_t* view = NULL;
        size_t size = 0;
        g_case = kFormatNames[f];

        CHECK(fdipack_create(4, 65536, 32, &kFormats[f], &written, NULL) == FDIPACK_OK);
        CHECK(fdipack_codeplug_write(written, kCodeplug, 2, 30000, NULL) == FDIPACK_OK);
        CHECK(fdipack_image_view(written, &view, &size, NULL) == FDIPACK_OK);

        CHECK(fdipack_detect(view, size, &detection, NULL) == FDIPACK_OK);
        CHECK(fdipack_detection_chosen(detection, &chosen, NULL) == FDIPACK_OK);
        CHECK(SameFormat(&chosen, &kFormats[f]));
        CHECK(strncmp(fdipack_detection_how(detection), "detected: ", 10) == 0);
        CHECK(fdipack_detection_count(detection) == 4);
        for (c = 0; c < fdipack_detection_count(detection); ++c) {
            fdipack_format_candidate candidate;
            CHECK(fdipack_detection_candidate(detection, c, &candidate, NULL) == FDIPACK_OK);
            CHECK(SameFormat(&candidate.format, &kFormats[c]));
            CHECK(candidate.opens == (candidate.failure[0] == '\0'));
            if (c == f) CHECK(candidate.opens && candidate.unit_headers > 0 && candidate.implausible_unit_headers == 0);
            if (!candidate.opens) CHECK(candidate.failure_code == 0x10 && strstr(candidate.failure, "RD4005_FDI_FDIFailure: ") == candidate.failure);
        }
        fdipack_detection_free(detection);

        /* Detected and given, each from a buffer the image takes over. */
        CHECK(fdipack_open_buffer(Filled(view, size), NULL, &opened, NULL) == FDIPACK_OK);
        CHECK(fdipack_image_properties(opened, &properties, NULL) == FDIPACK_OK);
        CHECK(properties.version == kFormats[f].version && properties.byte_order == kFormats[f].byte_order);
        fdipack_image_free(opened);
        CHECK(fdipack_open_buffer(Filled(view, size), &kFormats[f], &opened, NULL) == FDIPACK_OK);
        {
            const uint8_t* reopened = NULL;
            size_t reopenedSize = 0;
            CHECK(fdipack_image_view(opened, &reopened, &reopenedSize, NULL) == FDIPACK_OK);
            CHECK(reopenedSize == size && memcmp(reopened, view, size) == 0);
        }
        fdipack_image_free(opened);
        fdipack_image_free(written);
    }
}

static void TestRefusals(void) {
    static uint8_t odd[100000];
    fdipack_detection* detection = NULL;
    fdipack_format chosen;
    fdipack_format_candidate candidate;
    fdipack_image* image = NULL;
    fdipack_buffer* buffer = NULL;
    fdipack_error* error = NULL;
    g_case = "refusals";
    memset(odd, 0xFF, sizeof odd);

    CHECK(fdipack_detect(odd, sizeof odd, &detection, NULL) == FDIPACK_OK);
    CHECK(fdipack_detection_chosen(detection, &chosen, &error) == FDIPACK_ERROR_INVALID_IMAGE);
    CHECK(fdipack_error_code(error) == 0x10 && strcmp(fdipack_error_id(error), "RD4005_FDI_FDIFailure") == 0);
    CHECK(strcmp(fdipack_error_message(error),
                 "not a valid image in any format (v2le, v2be, v5le, v5be: the image is 100000 bytes, not a "
                 "multiple of 65536 or 131072)") == 0);
    fdipack_error_free(error);
    CHECK(fdipack_detection_candidate(detection, 3, &candidate, NULL) == FDIPACK_OK);
    CHECK(!candidate.opens && candidate.failure_code == 0x10);
    CHECK(fdipack_detection_candidate(detection, 4, &candidate, &error) == FDIPACK_ERROR_INVALID_ARGUMENT);
    fdipack_error_free(error);
    CHECK(strcmp(fdipack_detection_how(detection), "") == 0);
    fdipack_detection_free(detection);

    /* A buffer that does not open is freed with the call. */
    CHECK(fdipack_open_buffer(Filled(odd, sizeof odd), NULL, &image, NULL) == FDIPACK_ERROR_INVALID_IMAGE);
    CHECK(image == NULL);
    CHECK(fdipack_open_buffer(Filled(odd, sizeof odd), &kFormats[2], &image, NULL) == FDIPACK_ERROR_INVALID_IMAGE);
    CHECK(fdipack_open_buffer(Filled(odd, sizeof odd), NULL, NULL, NULL) == FDIPACK_ERROR_INVALID_ARGUMENT);
    CHECK(fdipack_open_buffer(NULL, NULL, &image, NULL) == FDIPACK_ERROR_INVALID_ARGUMENT);
    CHECK(fdipack_detect(NULL, 4, &detection, NULL) == FDIPACK_ERROR_INVALID_ARGUMENT);
    CHECK(fdipack_detect(odd, 4, NULL, NULL) == FDIPACK_ERROR_INVALID_ARGUMENT);
    CHECK(fdipack_buffer_new(4, NULL, NULL) == FDIPACK_ERROR_INVALID_ARGUMENT);

    /* One never handed over is freed by its owner; NULL reads as nothing. */
    CHECK(fdipack_buffer_new(0, &buffer, NULL) == FDIPACK_OK && fdipack_buffer_size(buffer) == 0);
    fdipack_buffer_free(buffer);
    fdipack_buffer_free(NULL);
    CHECK(fdipack_buffer_data(NULL) == NULL && fdipack_buffer_size(NULL) == 0);
    CHECK(fdipack_detection_count(NULL) == 0 && strcmp(fdipack_detection_how(NULL), "") == 0);
    fdipack_detection_free(NULL);
}

int main(void) {
    size_t i;
    for (i = 0; i < sizeof g_rt; ++i) g_rt[i] = (uint8_t)(0x11 + i);
    for (i = 0; i < sizeof g_ab; ++i) g_ab[i] = (uint8_t)(i * 7);
    TestEveryFormatIsDetectedAndOpensFromABuffer();
    TestRefusals();
    if (g_failures) {
        fprintf(stderr, "%d checks failed\n", g_failures);
        return 1;
    }
    puts("all checks passed");
    return 0;
}
