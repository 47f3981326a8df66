/* The DLL as a program that does not link against it uses it: loaded by
   LoadLibraryW from the program's own folder, every function of the C
   interface it calls looked up with GetProcAddress. An example image read out
   and written back through those pointers, and a failure with its error. */
#include <fdipack/fdipack_c.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

/* Drives one example image through the library's C functions: it is opened, its codeplug is read,
   the blocks are written into a newly created image, and that image is reopened and compared with
   the first. The DLL has to be loaded into g_dll before any name is looked up, and main gives up
   before the first call if a lookup failed. A failed check does not stop the run but adds to
   g_failures, which decides the exit code. */
static int g_failures = 0;

/* Carries on after a failure, so main returns by hand where it cannot go on, as with a missing
   example. The do/while (0) makes the macro one statement, which lets it stand as the unbraced
   body of the comparison loop. */
#define CHECK(cond)                                                             \
    do {                                                                        \
        if (!(cond)) {                                                          \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++g_failures;                                                       \
        }                                                                       \
    } while (0)

/* These types have to be kept in step with the header by hand: the cast in LOOK_UP accepts any
   function pointer type, so the compiler reports no mismatch. */
typedef const char* (*version_fn)(void);
typedef uint32_t (*version_number_fn)(void);
typedef int32_t (*open_fn)(const uint8_t*, size_t, const fdipack_format*, fdipack_image**, fdipack_error**);
typedef int32_t (*create_fn)(uint64_t, uint64_t, uint64_t, const fdipack_format*, fdipack_image**, fdipack_error**);
typedef int32_t (*properties_fn)(const fdipack_image*, fdipack_properties*, fdipack_error**);
typedef int32_t (*view_fn)(const fdipack_image*, const uint8_t**, size_t*, fdipack_error**);
typedef int32_t (*read_fn)(fdipack_image*, fdipack_codeplug**, fdipack_error**);
typedef size_t (*count_fn)(const fdipack_codeplug*);
typedef int32_t (*blocks_fn)(const fdipack_codeplug*, fdipack_block*, size_t, fdipack_error**);
typedef int32_t (*write_fn)(fdipack_image*, const fdipack_block*, size_t, uint64_t, fdipack_error**);
typedef const char* (*error_text_fn)(const fdipack_error*);
typedef void (*free_fn)(void*);

static HMODULE g_dll;

/* The function `name` of the DLL, or NULL (a failed check) when it has none.
   Through void (*)(void), which any function pointer converts to and back. */
static void (*Function(const char* name))(void) {
    void (*function)(void) = (void (*)(void))GetProcAddress(g_dll, name);
    if (function == NULL) {
        fprintf(stderr, "the DLL exports no %s\n", name);
        /* Counting instead of exiting lets one run name every missing export; main tests the count
           after the last lookup. */
        ++g_failures;
    }
    return function;
}

#define LOOK_UP(type, name) ((type)Function(name))

/* Returns the whole file in a malloc'd buffer that the caller frees, or NULL when the file cannot
   be opened, memory runs out or the read comes up short. *size is set before the last two are
   known, so only the return value tells success. */
static unsigned char* ReadExample(const char* name, size_t* size) {
    char path[1024];
    FILE* file;
    unsigned char* bytes;
    snprintf(path, sizeof path, "%s/%s", FDIPACK_EXAMPLES_DIR, name);
    /* Binary mode matters on Windows: text mode would turn CR LF into LF, and fread would then
       return fewer bytes than ftell counted. */
    file = fopen(path, "rb");
    if (file == NULL) return NULL;
    fseek(file, 0, SEEK_END);
    *size = (size_t)ftell(file);
    fseek(file, 0, SEEK_SET);
    bytes = malloc(*size);
    if (bytes != NULL && fread(bytes, 1, *size, file) != *size) {
        free(bytes);
        bytes = NULL;
    }
    fclose(file);
    return bytes;
}

static int LoadBesideProgram(void) {
    /* GetModuleFileNameW may fill only MAX_PATH characters; the 64 beyond them leave room for the
       DLL name even after the longest folder. */
    wchar_t path[MAX_PATH + 64];
    const DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    wchar_t* folderEnd;
    /* A length equal to the buffer size means that the path was cut off, and its last backslash
       could then name the wrong folder. */
    if (length == 0 || length >= MAX_PATH) return 0;
    folderEnd = wcsrchr(path, L'\\');
    if (folderEnd == NULL) return 0;
    swprintf(folderEnd + 1, 64, L"%hs", FDIPACK_TEST_DLL);
    g_dll = LoadLibraryW(path);
    return g_dll != NULL;
}

int main(void) {
    size_t size = 0;
    unsigned char* example;
    fdipack_image* image = NULL;
    fdipack_image* written = NULL;
    fdipack_image* reopened = NULL;
    fdipack_codeplug* codeplug = NULL;
    fdipack_codeplug* again = NULL;
    fdipack_error* error = NULL;
    fdipack_properties properties;
    fdipack_block blocks[32];
    fdipack_block readBack[32];
    const uint8_t* bytes = NULL;
    size_t count, written_size = 0, i;
    /* The blank image is created and later reopened with this format, while the example is opened
       with NULL so that its format has to be detected. */
    const fdipack_format v5be = {FDIPACK_VERSION_5, FDIPACK_BIG_ENDIAN};

    if (!LoadBesideProgram()) {
        fprintf(stderr, "LoadLibraryW cannot load %s beside the program: error %lu\n", FDIPACK_TEST_DLL,
                (unsigned long)GetLastError());
        return 1;
    }
    {
        const version_fn version = LOOK_UP(version_fn, "fdipack_version");
        const version_number_fn number = LOOK_UP(version_number_fn, "fdipack_version_number");
        const open_fn open = LOOK_UP(open_fn, "fdipack_open");
        const create_fn create = LOOK_UP(create_fn, "fdipack_create");
        const properties_fn image_properties = LOOK_UP(properties_fn, "fdipack_image_properties");
        const view_fn view = LOOK_UP(view_fn, "fdipack_image_view");
        const read_fn read = LOOK_UP(read_fn, "fdipack_codeplug_read");
        const count_fn codeplug_count = LOOK_UP(count_fn, "fdipack_codeplug_count");
        const blocks_fn codeplug_blocks = LOOK_UP(blocks_fn, "fdipack_codeplug_blocks");
        const write_fn write = LOOK_UP(write_fn, "fdipack_codeplug_write");
        const error_text_fn error_id = LOOK_UP(error_text_fn, "fdipack_error_id");
        const error_text_fn error_message = LOOK_UP(error_text_fn, "fdipack_error_message");
        const free_fn error_free = LOOK_UP(free_fn, "fdipack_error_free");
        const free_fn image_free = LOOK_UP(free_fn, "fdipack_image_free");
        const free_fn codeplug_free = LOOK_UP(free_fn, "fdipack_codeplug_free");
        /* A missing export leaves a NULL pointer, and calling it would crash instead of reporting. */
        if (g_failures != 0) return 1;

        CHECK(strcmp(version(), FDIPACK_TEST_VERSION) == 0);
        CHECK(number() == FDIPACK_TEST_VERSION_NUMBER);

        /* The example, its format detected, read out and written into a blank image. */
        example = ReadExample("radio-v5be.img", &size);
        CHECK(example != NULL);
        if (example == NULL) return 1;
        CHECK(open(example, size, NULL, &image, NULL) == FDIPACK_OK);
        CHECK(image_properties(image, &properties, NULL) == FDIPACK_OK);
        CHECK(properties.version == FDIPACK_VERSION_5 && properties.byte_order == FDIPACK_BIG_ENDIAN);
        CHECK(properties.block_count * properties.block_size == size);
        CHECK(read(image, &codeplug, NULL) == FDIPACK_OK);
        count = codeplug_count(codeplug);
        CHECK(count == 12);
        /* The bound is tested first, so that && skips the copy when the blocks would not fit the
           array. */
        CHECK(count <= 32 && codeplug_blocks(codeplug, blocks, count, NULL) == FDIPACK_OK);
        /* The write call takes the total of the block sizes beside the blocks: sizes of 10, 20 and
           30 would give 60. */
        for (i = 0, written_size = 0; i < count; ++i) written_size += blocks[i].size;
        CHECK(create(properties.block_count, properties.block_size, (uint64_t)properties.granularity, &v5be, &written,
                     NULL) == FDIPACK_OK);
        CHECK(write(written, blocks, count, written_size, NULL) == FDIPACK_OK);

        /* What was written opens and reads back block for block. */
        CHECK(view(written, &bytes, &size, NULL) == FDIPACK_OK);
        CHECK(open(bytes, size, &v5be, &reopened, NULL) == FDIPACK_OK);
        CHECK(read(reopened, &again, NULL) == FDIPACK_OK);
        CHECK(codeplug_count(again) == count);
        CHECK(codeplug_blocks(again, readBack, count, NULL) == FDIPACK_OK);
        /* Size is compared before memcmp, so a shorter block read back is not read past its end. */
        for (i = 0; i < count; ++i)
            CHECK(readBack[i].id == blocks[i].id && readBack[i].size == blocks[i].size &&
                  memcmp(readBack[i].data, blocks[i].data, blocks[i].size) == 0);

        /* A failure crosses the DLL boundary with its identifier and message. */
        CHECK(open(example, 100, NULL, &image, &error) == FDIPACK_ERROR_INVALID_IMAGE);
        CHECK(error != NULL && strcmp(error_id(error), "RD4005_FDI_FDIFailure") == 0);
        CHECK(error != NULL && strstr(error_message(error), "100") != NULL);
        error_free(error);

        /* What the DLL allocated goes back through its own free functions, while example came from
           this program's malloc. The two can use different heaps, so they must not be mixed. */
        codeplug_free(again);
        codeplug_free(codeplug);
        image_free(reopened);
        image_free(written);
        image_free(image);
        free(example);
    }
    /* Comes after the last call into the DLL; the looked-up pointers, which would dangle now, went
       out of scope with the block above. */
    CHECK(FreeLibrary(g_dll));
    if (g_failures != 0) fprintf(stderr, "%d checks failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
