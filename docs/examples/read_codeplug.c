/* Lists the codeplug of an image file, then writes it into a blank image of
   the same geometry. */
#include <fdipack/fdipack_c.h>

#include <stdio.h>
#include <stdlib.h>

/* Reads an image file into a fixed buffer, opens it, prints each codeplug block, and writes the
   same blocks into a new image created with the first one's geometry. Each library step reports
   through one shared error pointer, and Fail prints that error, frees it and gives main its exit
   code. The block array and byte total gathered while listing are what the write takes later, so
   the codeplug is kept until the end. */
static int Fail(const char* what, fdipack_error* error) {
    fprintf(stderr, "%s: %s: %s\n", what, fdipack_error_id(error), fdipack_error_message(error));
    fdipack_error_free(error);
    return 1;
}

int main(int argc, char** argv) {
    /* Static because 4 MiB could overflow the stack. */
    static uint8_t flash[1 << 22];
    fdipack_format format = {FDIPACK_VERSION_5, FDIPACK_LITTLE_ENDIAN};
    fdipack_image* image = NULL;
    fdipack_image* blank = NULL;
    fdipack_codeplug* codeplug = NULL;
    fdipack_error* error = NULL;
    fdipack_properties geometry;
    fdipack_block* blocks;
    const uint8_t* bytes;
    size_t size, count, total = 0, i;
    FILE* file;

    /* The argument count is tested first, so argv[1] is opened only when it exists. */
    if (argc != 2 || (file = fopen(argv[1], "rb")) == NULL) return 2;
    size = fread(flash, 1, sizeof flash, file);
    fclose(file);

    if (fdipack_open(flash, size, &format, &image, &error) != FDIPACK_OK) return Fail("open", error);
    if (fdipack_codeplug_read(image, &codeplug, &error) != FDIPACK_OK) return Fail("read", error);
    count = fdipack_codeplug_count(codeplug);
    blocks = calloc(count, sizeof *blocks);
    if (blocks == NULL || fdipack_codeplug_blocks(codeplug, blocks, count, &error) != FDIPACK_OK)
        return Fail("blocks", error);
    for (i = 0; i < count; ++i) {
        /* The first letter is in the low byte: 0x5452 prints as RT, from 0x52 and then 0x54. */
        printf("%c%c %zu\n", blocks[i].id & 0xFF, blocks[i].id >> 8, blocks[i].size);
        total += blocks[i].size;
    }

    /* The same codeplug into a blank image; its bytes are what a radio gets. */
    if (fdipack_image_properties(image, &geometry, &error) != FDIPACK_OK) return Fail("properties", error);
    if (fdipack_create(geometry.block_count, geometry.block_size, (uint64_t)geometry.granularity, &format,
                       &blank, &error) != FDIPACK_OK)
        return Fail("create", error);
    if (fdipack_codeplug_write(blank, blocks, count, total, &error) != FDIPACK_OK) return Fail("write", error);
    /* From here size is the length of the new image, no longer that of the file read. */
    if (fdipack_image_view(blank, &bytes, &size, &error) != FDIPACK_OK) return Fail("view", error);
    printf("%zu blocks, %zu bytes of codeplug in an image of %zu bytes\n", count, total, size);

    free(blocks);
    fdipack_codeplug_free(codeplug);
    fdipack_image_free(blank);
    fdipack_image_free(image);
    return 0;
}
