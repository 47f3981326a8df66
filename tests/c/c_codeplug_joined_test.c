/* The codeplug read out into one buffer of the caller's, from C, in every
   format: the same blocks as the read-out into a handle, the sizes asked for
   with no room, nothing written when either room falls short, and the
   read-out's own failure. */
#include <fdipack/fdipack_c.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_check.h"

static uint8_t g_rt[40], g_ab[2000], g_cd[300];

/* RT, a block cut into three codeplug units, one of one unit and one of no
   bytes; it reads back as RT, CD, EF, AB: the blocks of one unit first. */
static const fdipack_block kCodeplug[] = {
    {0x5452, g_rt, sizeof g_rt}, {0x4241, g_ab, sizeof g_ab}, {0x4443, g_cd, sizeof g_cd}, {0x4645, NULL, 0}};
enum { kBlocks = 4, kBytes = sizeof g_rt + sizeof g_ab + sizeof g_cd };

static fdipack_image* Written(const fdipack_format* format) {
    fdipack_image* image = NULL;
    CHECK(fdipack_create(4, 65536, 32, format, &image, NULL) == FDIPACK_OK);
    CHECK(fdipack_codeplug_write(image, kCodeplug, kBlocks, 30000, NULL) == FDIPACK_OK);
    return image;
}

/* Every block where the index puts it, one after the other, and each as the
   read-out into a handle gives it. */
static void CheckJoined(fdipack_image* image, const uint8_t* bytes, const fdipack_joined_block* blocks) {
    fdipack_codeplug* codeplug = NULL;
    uint64_t offset = 0;
    size_t i;
    CHECK(fdipack_codeplug_read(image, &codeplug, NULL) == FDIPACK_OK);
    CHECK(fdipack_codeplug_count(codeplug) == kBlocks);
    for (i = 0; i < kBlocks && i < fdipack_codeplug_count(codeplug); ++i) {
        fdipack_block expected;
        CHECK(fdipack_codeplug_block(codeplug, i, &expected, NULL) == FDIPACK_OK);
        CHECK(blocks[i].id == expected.id && blocks[i].size == expected.size && blocks[i].offset == offset);
        CHECK(blocks[i].reserved[0] == 0 && blocks[i].reserved[1] == 0 && blocks[i].reserved[2] == 0);
        CHECK(expected.size == 0 || memcmp(bytes + offset, expected.data, expected.size) == 0);
        offset += blocks[i].size;
    }
    CHECK(offset == kBytes);
    fdipack_codeplug_free(codeplug);
}

static void TestEveryFormat(void) {
    size_t f;
    for (f = 0; f < 4; ++f) {
        fdipack_image* image = Written(&kFormats[f]);
        fdipack_joined_block blocks[kBlocks + 1];
        uint8_t* bytes = malloc(kBytes + 1);
        fdipack_error* error = NULL;
        size_t size = 0, count = 0;
        g_case = kFormatNames[f];
        if (bytes == NULL) return;

        /* No room: the sizes, asked for. */
        CHECK(fdipack_codeplug_read_joined(image, NULL, 0, NULL, 0, &size, &count, &error) ==
              FDIPACK_ERROR_BUFFER_TOO_SMALL);
        CHECK(size == kBytes && count == kBlocks);
        CHECK(error != NULL && strcmp(fdipack_error_message(error),
                                      "buffer: 0 bytes and room for 0 blocks, for a codeplug of 2340 bytes in "
                                      "4 blocks") == 0);
        fdipack_error_free(error);

        /* One room short and the other not: nothing is written. */
        memset(bytes, 0xA5, kBytes + 1);
        memset(blocks, 0xA5, sizeof blocks);
        CHECK(fdipack_codeplug_read_joined(image, bytes, kBytes + 1, blocks, kBlocks - 1, &size, &count, NULL) ==
              FDIPACK_ERROR_BUFFER_TOO_SMALL);
        CHECK(fdipack_codeplug_read_joined(image, bytes, kBytes - 1, blocks, kBlocks + 1, &size, &count, NULL) ==
              FDIPACK_ERROR_BUFFER_TOO_SMALL);
        CHECK(bytes[0] == 0xA5 && bytes[kBytes] == 0xA5 && blocks[0].id == 0xA5A5);

        /* Room to spare: the bytes and the index, the rest left alone. */
        CHECK(fdipack_codeplug_read_joined(image, bytes, kBytes + 1, blocks, kBlocks + 1, &size, &count, NULL) ==
              FDIPACK_OK);
        CHECK(size == kBytes && count == kBlocks && bytes[kBytes] == 0xA5 && blocks[kBlocks].id == 0xA5A5);
        CheckJoined(image, bytes, blocks);
        /* The sizes are optional. */
        CHECK(fdipack_codeplug_read_joined(image, bytes, kBytes, blocks, kBlocks, NULL, NULL, NULL) == FDIPACK_OK);
        free(bytes);
        fdipack_image_free(image);
    }
}

/* An image without a codeplug fails as the read-out into a handle does, with
   the sizes left as they were; a NULL image is refused by name. */
static void TestFailures(void) {
    fdipack_image* blank = NULL;
    fdipack_codeplug* codeplug = NULL;
    fdipack_error* joined = NULL;
    fdipack_error* handle = NULL;
    size_t size = 7, count = 7;
    g_case = "failures";
    CHECK(fdipack_create(4, 65536, 32, &kFormats[2], &blank, NULL) == FDIPACK_OK);
    CHECK(fdipack_codeplug_read(blank, &codeplug, &handle) == FDIPACK_ERROR_FAILURE);
    CHECK(fdipack_codeplug_read_joined(blank, NULL, 0, NULL, 0, &size, &count, &joined) == FDIPACK_ERROR_FAILURE);
    CHECK(size == 7 && count == 7);
    CHECK(joined != NULL && handle != NULL);
    if (joined != NULL && handle != NULL) {
        CHECK(strcmp(fdipack_error_message(joined), fdipack_error_message(handle)) == 0);
        CHECK(strcmp(fdipack_error_id(joined), fdipack_error_id(handle)) == 0);
    }
    fdipack_error_free(joined);
    fdipack_error_free(handle);
    fdipack_image_free(blank);

    joined = NULL;
    CHECK(fdipack_codeplug_read_joined(NULL, NULL, 0, NULL, 0, &size, &count, &joined) ==
          FDIPACK_ERROR_INVALID_ARGUMENT);
    CHECK(joined != NULL && strstr(fdipack_error_message(joined), "image: NULL") != NULL);
    fdipack_error_free(joined);
}

int main(void) {
    size_t i;
    for (i = 0; i < sizeof g_rt; ++i) g_rt[i] = (uint8_t)(0x11 + i);
    for (i = 0; i < sizeof g_ab; ++i) g_ab[i] = (uint8_t)(i * 7);
    for (i = 0; i < sizeof g_cd; ++i) g_cd[i] = (uint8_t)(0xC0 ^ i);
    TestEveryFormat();
    TestFailures();
    if (g_failures) {
        fprintf(stderr, "%d checks failed\n", g_failures);
        return 1;
    }
    puts("all checks passed");
    return 0;
}
