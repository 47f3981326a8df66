/* The C interface from C: round trips and salvage in every format, every failure status
   with its identifier and message, the raw view's lifetime, and the free
   functions. Built twice, against the shared and the static library; under
   the sanitizers LeakSanitizer checks that everything handed out is freed. */
#include <fdipack/fdipack_c.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_check.h"

#define RT 0x5452 /* "RT": the low byte is the first letter */
#define AB 0x4241
#define CD 0x4443

/* The sizes decide how the blocks are stored and the contents are zero until FillSample runs.
   kCodeplug and kReadBack hold pointers to these arrays, not copies, so filling the arrays once
   fills both tables. */
static uint8_t g_rt[40], g_ab[2000], g_cd[300];

/* RT, a block of three codeplug units, and one of one unit. */
static const fdipack_block kCodeplug[] = {{RT, g_rt, sizeof g_rt}, {AB, g_ab, sizeof g_ab}, {CD, g_cd, sizeof g_cd}};
/* The same as it reads back: the blocks of one unit first. */
static const fdipack_block kReadBack[] = {{RT, g_rt, sizeof g_rt}, {CD, g_cd, sizeof g_cd}, {AB, g_ab, sizeof g_ab}};

/* Gives each block its own pattern, so that swapped blocks or shifted bytes show up in a
   comparison. RT runs from 0x11 to 0x38, AB steps by 7 and CD counts with its top two bits
   flipped. */
static void FillSample(void) {
    size_t i;
    for (i = 0; i < sizeof g_rt; ++i) g_rt[i] = (uint8_t)(0x11 + i);
    /* 7 is odd, so the cast to a byte makes the sequence pass through all 256 values before it
       repeats: index 37 gives 259, stored as 3, and index 256 gives 0 again. WithAbDamaged and
       TestSalvage rely on this period of 256. */
    for (i = 0; i < sizeof g_ab; ++i) g_ab[i] = (uint8_t)(i * 7);
    for (i = 0; i < sizeof g_cd; ++i) g_cd[i] = (uint8_t)(0xC0 ^ i);
}

/* Creates an image of the given number of 65536-byte blocks with granularity 32. The caller owns
   the result and frees it with fdipack_image_free; if the creation hands out nothing, the result
   is NULL. */
static fdipack_image* Blank(uint64_t blocks, const fdipack_format* format) {
    fdipack_image* image = NULL;
    CHECK(fdipack_create(blocks, 65536, 32, format, &image, NULL) == FDIPACK_OK);
    return image;
}

/* The sizes are compared before the bytes, so memcmp does not run past the end of the shorter
   block when the two differ in length. */
static int BlockEquals(const fdipack_block* a, const fdipack_block* b) {
    return a->id == b->id && a->size == b->size && memcmp(a->data, b->data, a->size) == 0;
}

/* Whether the codeplug holds exactly `count` blocks equal to `expected`, one
   by one and all at once. */
static int CodeplugEquals(const fdipack_codeplug* codeplug, const fdipack_block* expected, size_t count) {
    /* Room for the bulk read-out. A count above 8 is refused below before anything is stored here,
       so a test with a longer codeplug has to enlarge this array and the limit together. */
    fdipack_block all[8];
    size_t i;
    if (fdipack_codeplug_count(codeplug) != count || count > 8) return 0;
    if (fdipack_codeplug_blocks(codeplug, all, count, NULL) != FDIPACK_OK) return 0;
    for (i = 0; i < count; ++i) {
        fdipack_block block;
        if (fdipack_codeplug_block(codeplug, i, &block, NULL) != FDIPACK_OK) return 0;
        /* The block fetched by its index and the one from the bulk call are both held against the
           same expected entry, so the two ways of reading must agree in order as well as in
           content. */
        if (!BlockEquals(&block, &expected[i]) || !BlockEquals(&all[i], &expected[i])) return 0;
    }
    return 1;
}

/* Takes one codeplug through write, copy, open and read, and compares the end with kReadBack
   rather than kCodeplug because the read-out returns the blocks in another order. Objects are
   freed as early as the interface allows, so that a hidden dependence on a freed one would show. */
static void TestRoundTripInEveryFormat(void) {
    size_t f;
    for (f = 0; f < 4; ++f) {
        fdipack_image* written = Blank(4, &kFormats[f]);
        fdipack_image* opened = NULL;
        fdipack_codeplug* codeplug = NULL;
        fdipack_properties properties;
        const uint8_t* view = NULL;
        size_t size = 0;
        uint8_t* copy;
        g_case = kFormatNames[f];

        CHECK(fdipack_codeplug_write(written, kCodeplug, 3, 30000, NULL) == FDIPACK_OK);
        CHECK(fdipack_image_view(written, &view, &size, NULL) == FDIPACK_OK);
        CHECK(size == 4 * 65536);
        copy = malloc(size);
        /* The capacity is passed by value and the same variable receives the image's size, so the
           later calls use the size the copy reported. */
        CHECK(copy != NULL && fdipack_image_copy(written, copy, size, &size, NULL) == FDIPACK_OK);
        CHECK(memcmp(copy, view, size) == 0);

        CHECK(fdipack_open(copy, size, &kFormats[f], &opened, NULL) == FDIPACK_OK);
        {
            /* Without a format: detected from the unit headers. */
            fdipack_image* detected = NULL;
            fdipack_properties found;
            /* With NULL as the format the call has to find version and byte order by itself; the
               properties checked next show that it settled on the format the image was written in,
               and not merely on one that happens to open. */
            CHECK(fdipack_open(copy, size, NULL, &detected, NULL) == FDIPACK_OK);
            CHECK(fdipack_image_properties(detected, &found, NULL) == FDIPACK_OK);
            CHECK(found.version == kFormats[f].version && found.byte_order == kFormats[f].byte_order);
            fdipack_image_free(detected);
        }
        free(copy); /* the image keeps a copy of its own */
        CHECK(fdipack_image_properties(opened, &properties, NULL) == FDIPACK_OK);
        CHECK(properties.version == kFormats[f].version && properties.byte_order == kFormats[f].byte_order);
        /* None of these three numbers was passed to fdipack_open, so they must have been worked
           out from the image's bytes. They are the values that Blank gave to fdipack_create. */
        CHECK(properties.block_size == 65536 && properties.block_count == 4 && properties.granularity == 32);

        CHECK(fdipack_codeplug_read(opened, &codeplug, NULL) == FDIPACK_OK);
        fdipack_image_free(opened); /* the codeplug owns its bytes */
        /* The comparison runs after the image is freed, so it reads memory that belongs to the
           codeplug alone. Moving the free below it would still pass but would no longer test the
           ownership. */
        CHECK(CodeplugEquals(codeplug, kReadBack, 3));
        fdipack_codeplug_free(codeplug);
        fdipack_image_free(written);
    }
}

/* A view shows the image as it is: the same after a read-out, renewed after a
   write-in. */
static void TestViewLifetime(void) {
    fdipack_image* image = Blank(4, &kFormats[2]);
    fdipack_codeplug* codeplug = NULL;
    const uint8_t* view = NULL;
    size_t size = 0;
    uint8_t* blank;
    int64_t low = 0;
    g_case = "view lifetime";

    CHECK(fdipack_image_view(image, &view, &size, NULL) == FDIPACK_OK);
    blank = malloc(size);
    CHECK(blank != NULL);
    /* The blank state is copied out because the view is to be fetched anew after the write; the
       old pointer must not be relied on to show the old bytes. */
    memcpy(blank, view, size);
    CHECK(view[65536 - 1] != 0xFF && view[4 * 65536 - 1] == 0xFF); /* block headers but the last */

    CHECK(fdipack_codeplug_write(image, kCodeplug, 3, 30000, NULL) == FDIPACK_OK);
    CHECK(fdipack_image_view(image, &view, &size, NULL) == FDIPACK_OK);
    /* The size stays at 262144 bytes while the content has to differ from the saved blank state,
       which shows that the second view reflects the write and is not a leftover of the first. */
    CHECK(size == 4 * 65536 && memcmp(view, blank, size) != 0);

    CHECK(fdipack_codeplug_read(image, &codeplug, NULL) == FDIPACK_OK);
    {
        const uint8_t* again = NULL;
        size_t againSize = 0;
        CHECK(fdipack_image_view(image, &again, &againSize, NULL) == FDIPACK_OK);
        /* The pointers themselves are compared, not the bytes: reading the codeplug must not make
           the library build a new view, so a pointer taken before a read-out stays usable after
           it. */
        CHECK(again == view && againSize == size);
    }
    CHECK(CodeplugEquals(codeplug, kReadBack, 3));
    /* The variable starts at 0, so the -1 can only have come from the call. The && makes sure it
       is looked at after the call has stored it. */
    CHECK(fdipack_image_low_space_block(image, &low, NULL) == FDIPACK_OK && low == -1);
    fdipack_codeplug_free(codeplug);
    fdipack_image_free(image);
    free(blank);
}

/* Covers a size query, a buffer that is too small and one that fits exactly. The failing calls
   must still report the size that is needed, but must leave the buffer alone. */
static void TestCopyIntoBuffer(void) {
    fdipack_image* image = Blank(2, &kFormats[0]);
    uint8_t small[16];
    size_t size = 0;
    fdipack_error* error = NULL;
    g_case = "copy";
    /* A NULL buffer of capacity 0 serves as a size query: the status is a failure, yet size
       receives 131072, which is what a caller would allocate for a second call. */
    CHECK(fdipack_image_copy(image, NULL, 0, &size, NULL) == FDIPACK_ERROR_BUFFER_TOO_SMALL && size == 2 * 65536);
    /* A known filler, so that a partial copy into the 16 bytes would be noticed in the first byte. */
    memset(small, 0x5A, sizeof small);
    CHECK(fdipack_image_copy(image, small, sizeof small, &size, &error) == FDIPACK_ERROR_BUFFER_TOO_SMALL);
    CHECK(small[0] == 0x5A); /* nothing copied */
    CHECK(fdipack_error_status(error) == FDIPACK_ERROR_BUFFER_TOO_SMALL);
    CHECK(strcmp(fdipack_error_id(error), "RD4999_FDI_DotFXException") == 0);
    /* The message names both sizes, the 16 bytes offered and 2 * 65536 = 131072 needed, so the
       whole text is compared and not just a part. */
    CHECK(strcmp(fdipack_error_message(error), "buffer: 16 bytes for an image of 131072") == 0);
    fdipack_error_free(error);
    {
        /* A buffer of exactly the image's size takes it whole; the size is optional. */
        const uint8_t* view = NULL;
        size_t viewSize = 0;
        uint8_t* whole = malloc(2 * 65536);
        CHECK(whole != NULL);
        CHECK(fdipack_image_view(image, &view, &viewSize, NULL) == FDIPACK_OK);
        if (whole != NULL) {
            /* Filling the buffer first keeps uninitialised memory out of the comparison and makes
               bytes that were not copied stand out wherever the image holds something other than
               0x5A. */
            memset(whole, 0x5A, 2 * 65536);
            CHECK(fdipack_image_copy(image, whole, 2 * 65536, NULL, NULL) == FDIPACK_OK);
            CHECK(viewSize == 2 * 65536 && memcmp(whole, view, viewSize) == 0);
        }
        free(whole);
    }
    fdipack_image_free(image);
}

/* The index of the salvaged block `id` (count when there is none); `block`
   receives it. */
static size_t FindSalvaged(const fdipack_salvage* salvage, uint16_t id, fdipack_salvaged_block* block) {
    size_t i;
    /* The block is overwritten on each step, so after a search without a match it holds the last
       block read, or nothing at all when the salvage is empty. Callers must compare the returned
       index with the count before they trust the block. */
    for (i = 0; i < fdipack_salvage_count(salvage); ++i)
        if (fdipack_salvage_block(salvage, i, block, NULL) == FDIPACK_OK && block->id == id) break;
    return i;
}

/* Checks that a block came through the salvage whole: found by its id wherever it stands, reached
   through the map, with no lost range and with the expected bytes. It looks blocks up by id
   because the salvage need not list them in the order of kCodeplug. */
static void CheckIntact(const fdipack_salvage* salvage, const fdipack_block* expected) {
    fdipack_salvaged_block block;
    CHECK(FindSalvaged(salvage, expected->id, &block) < fdipack_salvage_count(salvage));
    CHECK(block.status == FDIPACK_SALVAGE_INTACT && block.found_without_map == 0 && block.lost_count == 0);
    CHECK(block.size == expected->size && memcmp(block.data, expected->data, block.size) == 0);
}

/* The image of kCodeplug in `format`, with a data byte of AB changed, so
   that the checksum of the unit holding it differs: the first in the image
   of the bytes 244 + 256 k (AB repeats every 256 bytes). */
static fdipack_image* WithAbDamaged(const fdipack_format* format) {
    /* The damaged image is made by writing a sound one, changing a byte in a copy of its view and
       opening that copy. The view itself is const and belongs to the image, so it is not changed
       in place. The caller frees the returned image. */
    fdipack_image* written = Blank(4, format);
    fdipack_image* damaged = NULL;
    const uint8_t* view = NULL;
    size_t size = 0, at;
    uint8_t* bytes;
    CHECK(fdipack_codeplug_write(written, kCodeplug, 3, 30000, NULL) == FDIPACK_OK);
    CHECK(fdipack_image_view(written, &view, &size, NULL) == FDIPACK_OK);
    bytes = malloc(size);
    CHECK(bytes != NULL);
    if (bytes == NULL) return NULL;
    memcpy(bytes, view, size);
    /* Steps byte by byte and needs no knowledge of where the units lie. The length test comes
       first, so memcmp stays inside the copy. Since AB has a period of 256, the match may be the
       run at 244, 500, 756 and so on up to 1780, whichever is stored first. */
    for (at = 0; at + 32 <= size && memcmp(bytes + at, g_ab + 244, 32) != 0; ++at) {
    }
    CHECK(at + 32 <= size);
    /* XOR with 1 changes the byte whatever its value, here from 0xAC (244 * 7 = 1708, less 6 *
       256) to 0xAD. The checksum stored in the image is left as it was, so it no longer fits the
       data. */
    if (at + 32 <= size) bytes[at] ^= 0x01;
    /* The open is expected to succeed in spite of the damage; the mismatch is to be reported by
       the salvage, which is what the caller tests. */
    CHECK(fdipack_open(bytes, size, format, &damaged, NULL) == FDIPACK_OK);
    free(bytes);
    fdipack_image_free(written);
    return damaged;
}

/* The salvage of an intact codeplug is its read-out; of one with a unit's
   checksum damaged, the other blocks whole and the damaged one with its lost
   bytes 0xFF and the reason; of a blank image, nothing and why. */
static void TestSalvage(void) {
    /* Each format goes through three stages with images of its own: sound, damaged and blank. The
       same variables are reused, so each stage frees its salvage before the next one overwrites
       the pointer. */
    size_t f;
    for (f = 0; f < 4; ++f) {
        fdipack_image* image = Blank(4, &kFormats[f]);
        fdipack_salvage* salvage = NULL;
        fdipack_salvaged_block ab;
        /* The variable's own address is just a handy value that is not NULL and is not
           dereferenced. The check for NULL after the call then proves that success clears the
           error, which a start value of NULL could not show. */
        fdipack_error* error = (fdipack_error*)&error; /* overwritten on success */
        /* One mark for each byte of AB, set for those that a lost range covers. Being static, the
           array keeps its marks from one format to the next, so it is cleared before the ranges
           are entered. */
        static uint8_t lost[sizeof g_ab];
        size_t i, r, at;
        g_case = kFormatNames[f];

        CHECK(fdipack_codeplug_write(image, kCodeplug, 3, 30000, NULL) == FDIPACK_OK);
        CHECK(fdipack_salvage_codeplug(image, &salvage, &error) == FDIPACK_OK && error == NULL);
        fdipack_image_free(image); /* the salvage owns its bytes */
        CHECK(fdipack_salvage_count(salvage) == 3);
        /* Looks each block up by id, after the image is gone, so this also reads the salvage's own
           copy of the bytes. */
        for (i = 0; i < 3; ++i) CheckIntact(salvage, &kCodeplug[i]);
        CHECK(fdipack_salvage_unusable_record_count(salvage) == 0);
        CHECK(strcmp(fdipack_salvage_map_problem(salvage), "") == 0);
        fdipack_salvage_free(salvage);

        image = WithAbDamaged(&kFormats[f]);
        salvage = NULL;
        CHECK(fdipack_salvage_codeplug(image, &salvage, NULL) == FDIPACK_OK);
        fdipack_image_free(image);
        CHECK(fdipack_salvage_count(salvage) == 3);
        CheckIntact(salvage, &kCodeplug[0]);
        CheckIntact(salvage, &kCodeplug[2]);
        /* The index is needed besides the block, since lost ranges are asked for by block index. A
           missing AB would give 3, the count, which the next check catches. */
        at = FindSalvaged(salvage, AB, &ab);
        CHECK(at < 3);
        CHECK(ab.status == FDIPACK_SALVAGE_PARTIAL || ab.status == FDIPACK_SALVAGE_LOST);
        /* The block keeps its full size of 2000 even though bytes are lost, so offsets in it
           remain those of the original. */
        CHECK(ab.size == sizeof g_ab && ab.lost_count >= 1 && ab.found_without_map == 0);
        memset(lost, 0, sizeof lost);
        for (r = 0; r < ab.lost_count; ++r) {
            fdipack_lost_range range;
            CHECK(fdipack_salvage_lost_range(salvage, at, r, &range, NULL) == FDIPACK_OK);
            /* Ranges are half-open, with end one past the last lost byte: a range from 0 to 2000
               would cover the whole block. An empty range is not accepted. */
            CHECK(range.start < range.end && range.end <= sizeof g_ab);
            CHECK(strstr(range.reason, "checksum differs") != NULL);
            for (i = range.start; i < range.end && i < sizeof g_ab; ++i) lost[i] = 1;
        }
        /* Tries the places where the changed byte may have been, 244, 500 and so on up to 1780,
           and stops at the first one marked lost. If none is marked, i goes on to 2036, beyond the
           2000 bytes, and the check below fails. */
        for (i = 244; i < sizeof g_ab && !lost[i]; i += 256) {
        }
        CHECK(i < sizeof g_ab); /* the changed byte is lost */
        /* Checks both directions at once: a byte in a lost range must read 0xFF, and a byte
           outside must still have its original value. A salvage that dropped data without listing
           it would fail here. */
        for (i = 0; i < ab.size && i < sizeof g_ab; ++i) CHECK(ab.data[i] == (lost[i] ? 0xFF : g_ab[i]));
        fdipack_salvage_free(salvage);

        /* Nothing to salvage. */
        image = Blank(4, &kFormats[f]);
        /* A blank image is no failure for the salvage: the status is OK, the count is 0 and the
           reason stands in the map problem. The plain read-out of such an image does fail, as
           failing call 10 shows. */
        CHECK(fdipack_salvage_codeplug(image, &salvage, NULL) == FDIPACK_OK);
        CHECK(fdipack_salvage_count(salvage) == 0);
        CHECK(strstr(fdipack_salvage_map_problem(salvage), "no codeplug map") != NULL);
        fdipack_salvage_free(salvage);
        fdipack_image_free(image);
    }
}

/* The number of cases in FailingCall and of rows in kCases, which belong together by position: row
   7 describes case 7. A new failure needs a case, a row at the same index and a higher number
   here. An enumerator serves as an array size in C, where a const int does not. */
enum { kFailingCalls = 31 };

/* Runs failing call `which`; returns its status and stores its error. */
static int32_t FailingCall(int which, fdipack_error** error) {
    /* 1000 zero bytes: too few for even one 65536-byte block and not a multiple of it, so no
       format can open them. */
    static const uint8_t erased[1000] = {0};
    static const fdipack_format v3 = {3, FDIPACK_LITTLE_ENDIAN};
    static const fdipack_format middleEndian = {FDIPACK_VERSION_5, 7};
    const fdipack_block noRt[] = {{AB, g_ab, 10}, {CD, g_cd, 10}};
    const fdipack_block noData[] = {{RT, NULL, 10}};
    uint8_t* big = NULL;
    fdipack_image* image = NULL;
    fdipack_image* opened = NULL;
    fdipack_codeplug* codeplug = NULL;
    fdipack_salvage* salvage = NULL;
    fdipack_block block;
    fdipack_salvaged_block salvaged;
    fdipack_lost_range lost;
    int32_t status = FDIPACK_OK;
    switch (which) {
        case 0: status = fdipack_open(erased, sizeof erased, &kFormats[0], &opened, error); break;
        /* The pointer is valid and just the size is 0, so this reaches the refusal of an empty
           image; case 3 is the reverse, a NULL pointer with a size of 10, and gets a different
           status. */
        case 1: status = fdipack_open(erased, 0, &kFormats[2], &opened, error); break;
        case 2: status = fdipack_open(erased, sizeof erased, &v3, &opened, error); break;
        case 3: status = fdipack_open(NULL, 10, &kFormats[0], &opened, error); break;
        case 4: status = fdipack_create(4, 65536, 32, &middleEndian, &opened, error); break;
        case 5: status = fdipack_open(erased, sizeof erased, &kFormats[0], NULL, error); break;
        case 6:
            image = Blank(4, &kFormats[2]);
            status = fdipack_codeplug_write(image, noRt, 2, 0, error);
            break;
        case 7:
            image = Blank(8, &kFormats[2]);
            /* Only the RT block is written, so the data would fit easily; the refusal comes from
               the last argument, 458752, which is 7 * 65536. */
            status = fdipack_codeplug_write(image, kCodeplug, 1, 458752, error);
            break;
        case 8: {
            fdipack_block flashFull[2];
            /* 70000 bytes are more than one 65536-byte block but less than the 131072 of the whole
               image, so the refusal is about room within a flash block and not about the total.
               The buffer is freed after the switch. */
            big = calloc(70000, 1);
            flashFull[0] = kCodeplug[0];
            flashFull[1].id = AB;
            flashFull[1].data = big;
            flashFull[1].size = 70000;
            image = Blank(2, &kFormats[0]);
            status = fdipack_codeplug_write(image, flashFull, 2, 65535, error);
            break;
        }
        case 9:
            image = Blank(4, &kFormats[1]);
            status = fdipack_codeplug_write(image, kCodeplug, 3, 30000, NULL);
            /* The first write passes NULL for the error so that an error object can come from the
               second one alone. If the set-up failed, its status would be returned with no error
               stored, and TestEveryFailure would notice. */
            if (status == FDIPACK_OK) status = fdipack_codeplug_write(image, kCodeplug, 3, 30000, error);
            break;
        case 10:
            image = Blank(4, &kFormats[3]);
            status = fdipack_codeplug_read(image, &codeplug, error);
            break;
        case 11:
            image = Blank(4, &kFormats[3]);
            status = fdipack_codeplug_write(image, kCodeplug, 3, 30000, NULL);
            if (status == FDIPACK_OK) status = fdipack_codeplug_read(image, &codeplug, NULL);
            /* The codeplug has blocks 0 to 2, so 3 is the first index past the end. */
            if (status == FDIPACK_OK) status = fdipack_codeplug_block(codeplug, 3, &block, error);
            break;
        case 12:
            image = Blank(4, &kFormats[0]);
            status = fdipack_codeplug_write(image, noData, 1, 0, error);
            break;
        /* Both pointers are NULL, and the expected message names the image, so the image has to be
           checked before the place for the properties. */
        case 13: status = fdipack_image_properties(NULL, NULL, error); break;
        case 14:
            image = Blank(1, &kFormats[2]);
            status = fdipack_codeplug_write(image, kCodeplug, 1, 0, error);
            break;
        case 15: {
            /* The array does have room for the 4 blocks asked for, so the refusal rests on the
               codeplug holding 3 and nothing is written out of bounds even if the call went ahead. */
            fdipack_block all[4];
            image = Blank(4, &kFormats[0]);
            status = fdipack_codeplug_write(image, kCodeplug, 3, 30000, NULL);
            if (status == FDIPACK_OK) status = fdipack_codeplug_read(image, &codeplug, NULL);
            if (status == FDIPACK_OK) status = fdipack_codeplug_blocks(codeplug, all, 4, error);
            break;
        }
        case 16: status = fdipack_open(erased, sizeof erased, NULL, &opened, error); break;
        case 17: status = fdipack_salvage_codeplug(NULL, &salvage, error); break;
        case 18:
            image = Blank(4, &kFormats[0]);
            status = fdipack_salvage_codeplug(image, NULL, error);
            break;
        case 19:
        /* Both cases need the salvage of a sound codeplug and part ways at the last call: 19 asks
           for block 3 of 3, 20 for the first lost range of block 1, which has none because it is
           intact. */
        case 20:
            image = Blank(4, &kFormats[1]);
            status = fdipack_codeplug_write(image, kCodeplug, 3, 30000, NULL);
            if (status == FDIPACK_OK) status = fdipack_salvage_codeplug(image, &salvage, NULL);
            if (status == FDIPACK_OK && which == 19) status = fdipack_salvage_block(salvage, 3, &salvaged, error);
            if (status == FDIPACK_OK && which == 20) status = fdipack_salvage_lost_range(salvage, 1, 0, &lost, error);
            break;
        case 21: {
            fdipack_unusable_record record;
            image = Blank(4, &kFormats[2]);
            status = fdipack_salvage_codeplug(image, &salvage, NULL);
            if (status == FDIPACK_OK) status = fdipack_salvage_unusable_record(salvage, 0, &record, error);
            break;
        }
        case 22: status = fdipack_salvage_block(NULL, 0, &salvaged, error); break;
        case 23:
            image = Blank(4, &kFormats[2]);
            status = fdipack_codeplug_write(image, NULL, 0, 0, error);
            break;
        /* 2^40 has its low 32 bits all zero, and the expected message shows the full
           1099511627776, so the value must not be narrowed on its way to the check. The next case
           takes 2^31, one more than a signed 32-bit integer holds. */
        case 24: status = fdipack_create(4, 65536, (uint64_t)1 << 40, &kFormats[2], &opened, error); break;
        case 25: status = fdipack_create(4, 65536, (uint64_t)1 << 31, &kFormats[0], &opened, error); break;
        case 26:
            image = Blank(4, &kFormats[2]);
            /* The array has three entries, so the count has to be refused before the blocks are
               walked; otherwise the call would read far beyond kCodeplug. */
            status = fdipack_codeplug_write(image, kCodeplug, SIZE_MAX, 0, error);
            break;
        case 27:
        case 28:
        case 29: {
            /* Sizes no image holds; their bytes are never reached. */
            const size_t half = (size_t)1 << (sizeof(size_t) * 8 - 1);
            /* Three ways for a sum to go wrong. Twice SIZE_MAX overflows, twice half the address
               space wraps to exactly 0, and 0x60000000 is 1.5 GiB, below the 2 GiB limit alone but
               3221225472 bytes for both blocks. The first two are refused at a single block, the
               third at the sum. */
            const size_t size = which == 27 ? SIZE_MAX : which == 28 ? half : 0x60000000u;
            const fdipack_block huge[] = {{RT, g_rt, size}, {AB, g_ab, size}};
            image = Blank(4, &kFormats[2]);
            status = fdipack_codeplug_write(image, huge, 2, 0, error);
            break;
        }
        case 30: {
            /* The two AB blocks are apart in the argument but meet in storage, where blocks of one
               unit come first: the 10-byte one follows CD and the 2000-byte one comes last. The
               message counts from 1, hence block 4 and block 2. */
            const fdipack_block twice[] = {{RT, g_rt, 40}, {AB, g_ab, 2000}, {CD, g_cd, 300}, {AB, g_ab, 10}};
            image = Blank(4, &kFormats[2]);
            status = fdipack_codeplug_write(image, twice, 4, 0, error);
            break;
        }
        default: break;
    }
    CHECK(opened == NULL); /* a failed open hands out nothing */
    /* Cases 19 to 21 make a salvage successfully and fail in a later call on it, so they are
       exempt. A case that is added with a higher number is exempt as well. */
    CHECK(salvage == NULL || which >= 19); /* nor a failed salvage */
    /* The free functions accept NULL, so each case sets up just the objects it needs and the
       clean-up is the same for them all. The error is not freed here; it belongs to the caller. */
    fdipack_salvage_free(salvage);
    fdipack_codeplug_free(codeplug);
    fdipack_image_free(image);
    free(big);
    return status;
}

/* Runs each failing call twice, with and without a place for the error. The first run compares
   status, identifier and code exactly and looks for the listed text within the message; the second
   shows that the status does not depend on an error object being wanted. */
static void TestEveryFailure(void) {
    static const struct {
        const char* name;
        int32_t status;
        const char* id;
        uint32_t code;
        const char* message; /* a part of it */
    } kCases[kFailingCalls] = {
        {"not an image", FDIPACK_ERROR_INVALID_IMAGE, "RD4005_FDI_FDIFailure", 0x10, ""},
        {"no bytes", FDIPACK_ERROR_FAILURE, "RD4999_FDI_DotFXException", 0, "fdiStream"},
        {"version 3", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0,
         "format: version 3 is neither 2 nor 5"},
        {"no data", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0, "data: NULL for 10 bytes"},
        {"byte order 7", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0,
         "format: byte order 7 is neither 0 nor 1"},
        {"nowhere to put the image", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0, "image: NULL"},
        {"no RT block", FDIPACK_ERROR_CODEPLUG, "RD4201_FDI_CodeplugFailure", 0x400, "no block 0x5452 (RT)"},
        {"codeplug size too large", FDIPACK_ERROR_CODEPLUG_SIZE, "RD4202_FDI_CodeplugExceedBlockSize", 0x401, ""},
        {"flash full", FDIPACK_ERROR_FLASH_FULL, "RD4004_FDI_FlashFull", 0x8, "finds no room in flash block 0"},
        {"a codeplug already there", FDIPACK_ERROR_CODEPLUG, "RD4201_FDI_CodeplugFailure", 0x400,
         "already holds a type-0 element"},
        {"no codeplug to read", FDIPACK_ERROR_FAILURE, "RD4999_FDI_DotFXException", 0, "no codeplug map"},
        {"index past the end", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0,
         "index: 3 of a codeplug of 3 blocks"},
        {"a block without its bytes", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0,
         "blocks[0]: no data for 10 bytes"},
        {"no image", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0, "image: NULL"},
        {"a single flash block", FDIPACK_ERROR_FAILURE, "RD4999_FDI_DotFXException", 0, "MaxBlocks"},
        {"more blocks than there are", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0,
         "count: 4 blocks of a codeplug of 3"},
        {"no format opens it", FDIPACK_ERROR_INVALID_IMAGE, "RD4005_FDI_FDIFailure", 0x10,
         "not a valid image in any format (v2le, v2be, v5le, v5be: the image is 1000 bytes, not a multiple of 65536 "
         "or 131072)"},
        {"no image to salvage", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0, "image: NULL"},
        {"nowhere to put the salvage", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0,
         "salvage: NULL"},
        {"salvaged block past the end", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0,
         "index: 3 of 3 blocks"},
        {"lost range of an intact block", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0,
         "range: 0 of 0 lost ranges of block 1"},
        {"unusable record of none", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0,
         "index: 0 of 0 unusable map records"},
        {"no salvage", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0, "salvage: NULL"},
        {"an empty codeplug", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0,
         "count: 0 blocks; a codeplug holds at least its RT block"},
        {"a granularity of 2^40", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0,
         "granularity: 1099511627776 is neither 32 nor 128"},
        {"a granularity of 2^31", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0,
         "granularity: 2147483648 is neither 32 nor 128"},
        {"a count of SIZE_MAX", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0,
         " blocks, more than the 65535 codeplug units an image can number"},
        {"a block of SIZE_MAX bytes", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0,
         " bytes, more than an image holds (images are smaller than 2 GiB)"},
        {"two blocks of half the address space", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0,
         "blocks[0]: "},
        {"two blocks of 1.5 GiB", FDIPACK_ERROR_INVALID_ARGUMENT, "RD4999_FDI_DotFXException", 0,
         "blocks: 3221225472 bytes in blocks 0 to 1, more than an image holds"},
        {"two blocks of one id stored next to each other", FDIPACK_ERROR_CODEPLUG, "RD4201_FDI_CodeplugFailure",
         0x400, "block 4 (0x4241 (AB), 10 bytes) and block 2 (0x4241 (AB), 2000 bytes) have one id"},
    };
    int i;
    for (i = 0; i < kFailingCalls; ++i) {
        fdipack_error* error = NULL;
        int32_t status;
        g_case = kCases[i].name;
        status = FailingCall(i, &error);
        CHECK(status == kCases[i].status);
        /* Also catches a set-up step that failed early with the very status expected, since the
           set-up calls store no error. */
        CHECK(error != NULL);
        /* The accessors below need an error object, so the rest of this case is skipped without
           one. */
        if (error == NULL) continue;
        CHECK(fdipack_error_status(error) == status);
        CHECK(strcmp(fdipack_error_id(error), kCases[i].id) == 0);
        CHECK(fdipack_error_code(error) == kCases[i].code);
        CHECK(strstr(fdipack_error_message(error), kCases[i].message) != NULL);
        CHECK(strcmp(fdipack_status_name(status), "ok") != 0);
        if (status != kCases[i].status)
            fprintf(stderr, "  got %d %s: %s\n", status, fdipack_error_id(error), fdipack_error_message(error));
        fdipack_error_free(error);
        /* The status alone, without an error object. */
        CHECK(FailingCall(i, NULL) == kCases[i].status);
    }
}

static void TestVersionsAndNull(void) {
    /* As in TestSalvage, a start value that is not NULL, so that the check after fdipack_create
       shows the call cleared it. */
    fdipack_error* error = (fdipack_error*)&error; /* overwritten on success */
    fdipack_image* image = NULL;
    g_case = "versions";
    CHECK(strcmp(fdipack_version(), FDIPACK_TEST_VERSION) == 0);
    CHECK(fdipack_version_number() == FDIPACK_TEST_VERSION_NUMBER);
    /* The function answers for the library that was linked and the macro for the header that was
       compiled in, so this fails when the two do not belong together. */
    CHECK(fdipack_c_api_version() == FDIPACK_C_API_VERSION);
    CHECK(strcmp(fdipack_status_name(FDIPACK_OK), "ok") == 0);
    CHECK(fdipack_create(2, 65536, 32, &kFormats[0], &image, &error) == FDIPACK_OK && error == NULL);
    fdipack_image_free(image);
    /* Freeing NULL must do nothing, which the clean-up in FailingCall depends on. The calls after
       these ask NULL objects for counts and a text and must get the values of an empty object. */
    fdipack_image_free(NULL);
    fdipack_codeplug_free(NULL);
    fdipack_salvage_free(NULL);
    fdipack_error_free(NULL);
    CHECK(fdipack_codeplug_count(NULL) == 0);
    CHECK(fdipack_salvage_count(NULL) == 0 && fdipack_salvage_unusable_record_count(NULL) == 0);
    CHECK(strcmp(fdipack_salvage_map_problem(NULL), "") == 0);
}

/* No bytes need no array: a codeplug of no blocks given as NULL is refused
   for being empty, not for its NULL, and no blocks are read out into NULL; a
   block of no bytes may have NULL data, and an image of no bytes given as NULL
   is refused for being empty, not for its NULL. */
static void TestNoBytesNeedNoArray(void) {
    static const fdipack_block kEmptyBlock[] = {{RT, g_rt, sizeof g_rt}, {AB, NULL, 0}};
    fdipack_image* image = Blank(2, &kFormats[0]);
    fdipack_image* opened = NULL;
    fdipack_codeplug* codeplug = NULL;
    fdipack_error* error = NULL;
    fdipack_block block;
    g_case = "no bytes";
    CHECK(fdipack_codeplug_write(image, NULL, 0, 0, &error) == FDIPACK_ERROR_INVALID_ARGUMENT);
    CHECK(strstr(fdipack_error_message(error), "count: 0 blocks") != NULL);
    fdipack_error_free(error);
    /* The same image is used after the refused write, so this also shows that the refusal left it
       in a state that can still be written. */
    CHECK(fdipack_codeplug_write(image, kEmptyBlock, 2, 0, NULL) == FDIPACK_OK);
    CHECK(fdipack_codeplug_read(image, &codeplug, NULL) == FDIPACK_OK);
    CHECK(fdipack_codeplug_blocks(codeplug, NULL, 0, NULL) == FDIPACK_OK);
    CHECK(fdipack_codeplug_count(codeplug) == 2);
    /* The empty block is kept as an entry with its id and size 0 rather than dropped. Its data
       pointer is not checked, as there are no bytes for it to point at. */
    CHECK(fdipack_codeplug_block(codeplug, 1, &block, NULL) == FDIPACK_OK);
    CHECK(block.id == AB && block.size == 0);
    fdipack_codeplug_free(codeplug);
    fdipack_image_free(image);

    {
        /* A variable of its own, starting at NULL, because the outer one still holds the address
           of the error freed above. */
        fdipack_error* error = NULL;
        /* Expecting the plain failure status, not the invalid-argument one, is what tells the
           refusal of an empty image from that of a NULL pointer with a size, as in failing call 3. */
        CHECK(fdipack_open(NULL, 0, &kFormats[0], &opened, &error) == FDIPACK_ERROR_FAILURE && opened == NULL);
        CHECK(strstr(fdipack_error_message(error), "the image is empty") != NULL);
        fdipack_error_free(error);
    }
}

/* Each status has a name of its own; a value that is no status says so. */
static void TestStatusNames(void) {
    static const struct {
        int32_t status;
        const char* name;
    } kNames[] = {
        {FDIPACK_OK, "ok"},
        {FDIPACK_ERROR_INVALID_ARGUMENT, "invalid argument"},
        {FDIPACK_ERROR_NO_MEMORY, "out of memory"},
        {FDIPACK_ERROR_INVALID_IMAGE, "invalid image"},
        {FDIPACK_ERROR_FLASH_FULL, "flash full"},
        {FDIPACK_ERROR_CODEPLUG, "codeplug failure"},
        {FDIPACK_ERROR_CODEPLUG_SIZE, "codeplug size too large"},
        {FDIPACK_ERROR_BUFFER_TOO_SMALL, "buffer too small"},
        {FDIPACK_ERROR_FAILURE, "failure"},
        {FDIPACK_ERROR_ALREADY_EXISTS, "already exists"},
        {FDIPACK_ERROR_ELEMENT, "element does not look up"},
        {FDIPACK_ERROR_RECLAIMING, "element being written"},
        {-12, "unknown status"},
        {1, "unknown status"},
    };
    size_t i;
    g_case = "status names";
    /* The number of rows is taken from the table, so a new status needs just a new row. */
    for (i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
        CHECK(strcmp(fdipack_status_name(kNames[i].status), kNames[i].name) == 0);
}

/* The directory lists every element the write-in made, each of which reads
   back in its size; an absent one fails with the look-up's reason. */
static void TestElements(void) {
    /* Compares three accounts of each element: its directory entry, its unit in the raw view and
       the bytes that fdipack_element_read returns. After that come a unit index past the end, a
       buffer without room and an element that is not there. */
    size_t f;
    for (f = 0; f < 4; ++f) {
        fdipack_image* image = Blank(4, &kFormats[f]);
        fdipack_elements* elements = NULL;
        fdipack_element element;
        fdipack_element_unit unit;
        fdipack_error* error = NULL;
        uint8_t buffer[4096];
        const uint8_t* view = NULL;
        size_t i, size = 0, viewSize = 0, mapSize = 0;
        g_case = kFormatNames[f];
        CHECK(fdipack_codeplug_write(image, kCodeplug, 3, 30000, NULL) == FDIPACK_OK);
        CHECK(fdipack_image_view(image, &view, &viewSize, NULL) == FDIPACK_OK);
        CHECK(fdipack_image_elements(image, &elements, NULL) == FDIPACK_OK);
        CHECK(fdipack_elements_count(elements) >= 4);
        for (i = 0; i < fdipack_elements_count(elements); ++i) {
            CHECK(fdipack_elements_entry(elements, i, &element, NULL) == FDIPACK_OK);
            /* The ids run from 0 without gaps in the order of the directory, which is why the loop
               index can also be passed as the id to fdipack_element_read below. */
            CHECK(element.type == 0 && element.id == i && element.looks_up == 1 && strcmp(element.fault, "") == 0);
            CHECK(element.form == FDIPACK_ELEMENT_SINGLE_INSTANCE && element.unit_count == 1);
            CHECK(fdipack_elements_unit(elements, i, 0, &unit, NULL) == FDIPACK_OK);
            /* The image has blocks 0 to 3, and no unit of the codeplug may lie in the last one.
               With a single unit for each element, the unit's size must equal the element's. */
            CHECK(unit.role == FDIPACK_UNIT_DATA && unit.size == element.size && unit.flash_block < 3);
            CHECK(fdipack_element_read(image, 0, (uint32_t)i, buffer, sizeof buffer, &size, NULL) == FDIPACK_OK);
            /* Element 0 is kept for the size check after the loop, because size is overwritten by
               each read. */
            if (i == 0) mapSize = size;
            /* The end of the unit is checked against the view before memcmp reads from it, and
               data_offset counts from the start of the whole image, not of the flash block. */
            CHECK(size == element.size && unit.data_offset + size <= viewSize &&
                  memcmp(buffer, view + unit.data_offset, size) == 0);
        }
        CHECK(fdipack_elements_unit(elements, 0, 1, &unit, &error) == FDIPACK_ERROR_INVALID_ARGUMENT);
        CHECK(error != NULL && strcmp(fdipack_error_message(error), "unit: 1 of 1 units of element 0") == 0);
        fdipack_error_free(error);
        error = NULL;
        fdipack_elements_free(elements);

        /* A capacity of 0 must fail but still report how large the element is, as
           fdipack_image_copy does for an image. By now size holds that of the last element read. */
        CHECK(fdipack_element_read(image, 0, 0, buffer, 0, &size, NULL) == FDIPACK_ERROR_BUFFER_TOO_SMALL &&
              size == mapSize);
        CHECK(fdipack_element_read(image, 1, 0x100, buffer, sizeof buffer, &size, &error) == FDIPACK_ERROR_ELEMENT);
        CHECK(error != NULL && strcmp(fdipack_error_message(error),
                                      "element 0x0100 type 1 fails look-up: no valid unit header has its id and type") == 0);
        fdipack_error_free(error);
        fdipack_image_free(image);
    }
}

/* Verify in every format: a sound codeplug gives no error, one data byte
   changed gives the checksum error before it, with its texts. */
static void TestVerify(void) {
    size_t f;
    for (f = 0; f < 4; ++f) {
        fdipack_image* written = Blank(4, &kFormats[f]);
        const uint8_t* view = NULL;
        uint8_t* copy;
        size_t size = 0, i, errors = 0, checksums = 0, at = 0;
        fdipack_image* damaged = NULL;
        fdipack_findings* findings = NULL;
        fdipack_finding finding;
        g_case = kFormatNames[f];
        CHECK(fdipack_codeplug_write(written, kCodeplug, 3, 30000, NULL) == FDIPACK_OK);
        CHECK(fdipack_image_verify(written, &findings, NULL) == FDIPACK_OK);
        for (i = 0; i < fdipack_findings_count(findings); ++i) {
            CHECK(fdipack_findings_entry(findings, i, &finding, NULL) == FDIPACK_OK);
            /* The comparison yields 1 or 0, so this counts the errors alone; findings of a lesser
               severity are allowed on a sound image. */
            errors += finding.severity == FDIPACK_SEVERITY_ERROR;
        }
        CHECK(errors == 0);
        CHECK(fdipack_findings_entry(findings, fdipack_findings_count(findings), &finding, NULL) ==
              FDIPACK_ERROR_INVALID_ARGUMENT);
        fdipack_findings_free(findings);

        CHECK(fdipack_image_view(written, &view, &size, NULL) == FDIPACK_OK);
        copy = (uint8_t*)malloc(size);
        CHECK(copy != NULL);
        memcpy(copy, view, size);
        /* RT fits in one unit, so its 40 bytes stand together in the image and a search for the
           whole block finds them. The empty body is intended: the condition does the work and at
           ends on the first byte. */
        for (at = 0; at + sizeof g_rt <= size && memcmp(copy + at, g_rt, sizeof g_rt) != 0; ++at) {}
        CHECK(at + sizeof g_rt <= size);
        /* Turns the first byte of RT from 0x11 into 0x10 and leaves the stored checksum alone. */
        copy[at] ^= 0x01;
        CHECK(fdipack_open(copy, size, &kFormats[f], &damaged, NULL) == FDIPACK_OK);
        CHECK(fdipack_image_verify(damaged, &findings, NULL) == FDIPACK_OK);
        fdipack_image_free(damaged);  /* the findings keep their texts */
        for (i = 0; i < fdipack_findings_count(findings); ++i) {
            CHECK(fdipack_findings_entry(findings, i, &finding, NULL) == FDIPACK_OK);
            if (strcmp(finding.check, "checksum") == 0) {
                ++checksums;
                CHECK(finding.severity == FDIPACK_SEVERITY_ERROR);
                /* The finding points to a place before the changed data, not to the byte itself,
                   since a checksum covers the whole unit and cannot tell which byte differs. The
                   sign is tested first, so that the cast to size_t cannot turn a negative offset
                   into a huge one. */
                CHECK(finding.offset > 0 && (size_t)finding.offset < at);
                CHECK(strstr(finding.message, "stored checksum") != NULL);
            }
        }
        /* One changed byte touches one unit, so exactly one checksum may be reported; more would
           mean that sound units are blamed too. */
        CHECK(checksums == 1);
        fdipack_findings_free(findings);
        free(copy);
        fdipack_image_free(written);
    }
    g_case = "";
}

/* FillSample has to come first, since the tests compare and search for the sample bytes. The tests
   themselves build their own images and do not depend on one another's order. */
int main(void) {
    FillSample();
    TestRoundTripInEveryFormat();
    TestViewLifetime();
    TestCopyIntoBuffer();
    TestSalvage();
    TestElements();
    TestVerify();
    TestEveryFailure();
    TestVersionsAndNull();
    TestNoBytesNeedNoArray();
    TestStatusNames();
    /* Failures are counted over all the tests and decide the exit status only here, so one run
       reports as many of them as it can. */
    if (g_failures) {
        fprintf(stderr, "%d checks failed\n", g_failures);
        return 1;
    }
    puts("all checks passed");
    return 0;
}
