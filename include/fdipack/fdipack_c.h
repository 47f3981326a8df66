/* The C interface of fdipack: a stable ABI for hosts in C and for every
   language that can call C (ctypes, cffi, JNA, P/Invoke, ...).

   Conventions:
   - Every symbol is prefixed fdipack_. Images and codeplugs are opaque handles;
     the structs are plain data.
   - No exception crosses the interface. A call that can fail returns
     FDIPACK_OK (0) or a negative fdipack_status and, when `error` is not NULL,
     stores an error object there (NULL on success) that the caller releases with
     fdipack_error_free.
   - Running out of memory is FDIPACK_ERROR_NO_MEMORY and never aborts; its error
     object may be a shared one that fdipack_error_free leaves alone.
   - Every object handed out has its free function; freeing NULL does nothing.
   - One handle serves one caller at a time; different handles may be used from
     different threads.

   Valid C11 and C++. */
#ifndef FDIPACK_FDIPACK_C_H
#define FDIPACK_FDIPACK_C_H

#include <stddef.h>
#include <stdint.h>

#include <fdipack/export.h>

/* Grows by one with every addition to this interface; nothing is changed or
   removed within one major version of the library (libfdipack.so.1). A host
   that needs version N checks fdipack_c_api_version() >= N. */
#define FDIPACK_C_API_VERSION 4

#ifdef __cplusplus
extern "C" {
#endif

typedef enum fdipack_status {
    FDIPACK_OK = 0,
    /* A NULL pointer, an unknown version or byte order, a size out of range. */
    FDIPACK_ERROR_INVALID_ARGUMENT = -1,
    /* Memory ran out ("RD4002_FDI_OutOfRam", or the generic identifier). */
    FDIPACK_ERROR_NO_MEMORY = -2,
    /* The bytes are not a valid image in the format ("RD4005_FDI_FDIFailure"). */
    FDIPACK_ERROR_INVALID_IMAGE = -3,
    /* A codeplug unit finds no room in its flash block ("RD4004_FDI_FlashFull"). */
    FDIPACK_ERROR_FLASH_FULL = -4,
    /* The codeplug cannot be read or would not read back ("RD4201_FDI_CodeplugFailure"). */
    FDIPACK_ERROR_CODEPLUG = -5,
    /* The codeplug size is too large for the geometry ("RD4202_FDI_CodeplugExceedBlockSize"). */
    FDIPACK_ERROR_CODEPLUG_SIZE = -6,
    /* The caller's buffer is smaller than the result. */
    FDIPACK_ERROR_BUFFER_TOO_SMALL = -7,
    /* Any other failure the library reports ("RD4999_FDI_DotFXException", ...). */
    FDIPACK_ERROR_FAILURE = -8,
    /* An element's id is in use by a valid unit of its type ("RD4251_FDI_AlreadyExists"). */
    FDIPACK_ERROR_ALREADY_EXISTS = -9,
    /* An element does not look up ("RD4009_FDI_ElementError"); the message says why. */
    FDIPACK_ERROR_ELEMENT = -10,
    /* An instance of the element is being written ("RD4006_FDI_Reclaiming"). */
    FDIPACK_ERROR_RECLAIMING = -11
} fdipack_status;

enum {
    FDIPACK_VERSION_2 = 2,
    FDIPACK_VERSION_5 = 5
};

enum {
    FDIPACK_LITTLE_ENDIAN = 0,
    FDIPACK_BIG_ENDIAN = 1
};

/* An image format: FDIPACK_VERSION_2 or _5 and FDIPACK_LITTLE_ENDIAN or _BIG_ENDIAN. */
typedef struct fdipack_format {
    int32_t version;
    int32_t byte_order;
} fdipack_format;

/* What an image is. */
typedef struct fdipack_properties {
    int32_t version;
    int32_t byte_order;
    uint64_t block_size;  /* bytes */
    uint64_t block_count;
    int32_t granularity;  /* bytes of one unit granule */
    uint32_t reserved;    /* 0 */
} fdipack_properties;

/* One codeplug block: its id (two letters, the first the low byte) and bytes. */
typedef struct fdipack_block {
    uint16_t id;
    const uint8_t* data;
    size_t size;
} fdipack_block;

/* What a salvage recovered of a block. */
enum {
    FDIPACK_SALVAGE_INTACT = 0,  /* every unit present, its fixed header as expected, its checksum matching */
    FDIPACK_SALVAGE_PARTIAL = 1, /* some of its bytes recovered, the rest lost */
    FDIPACK_SALVAGE_LOST = 2     /* none of its bytes recovered; its length is known from the map */
};

/* One block of a salvage. `data` holds the whole block, its lost bytes 0xFF. */
typedef struct fdipack_salvaged_block {
    uint16_t id;
    uint16_t reserved;         /* 0 */
    int32_t status;            /* FDIPACK_SALVAGE_INTACT, _PARTIAL or _LOST */
    int32_t found_without_map; /* 1 when rebuilt from its units' fixed headers alone, else 0 */
    uint32_t lost_count;       /* its lost ranges, for fdipack_salvage_lost_range */
    const uint8_t* data;
    size_t size;
} fdipack_salvaged_block;

/* Bytes [start, end) of a block that are lost, and why; start == end when the
   length of what is lost is not known. */
typedef struct fdipack_lost_range {
    uint64_t start;
    uint64_t end;
    const char* reason; /* "codeplug unit 4: its checksum differs: ..." */
} fdipack_lost_range;

/* A record of the codeplug map that cannot be used. */
typedef struct fdipack_unusable_record {
    uint64_t record; /* its position in the map, from 1 */
    uint16_t id;     /* the block id it names */
    uint16_t reserved[3];
    const char* reason;
} fdipack_unusable_record;

typedef struct fdipack_error fdipack_error;
typedef struct fdipack_image fdipack_image;
typedef struct fdipack_codeplug fdipack_codeplug;
typedef struct fdipack_salvage fdipack_salvage;
typedef struct fdipack_elements fdipack_elements;

/* --- versions ------------------------------------------------------------- */

/* "major.minor.patch" of the library loaded. */
FDIPACK_EXPORT const char* fdipack_version(void);
/* The same as major * 1000000 + minor * 1000 + patch. */
FDIPACK_EXPORT uint32_t fdipack_version_number(void);
/* The FDIPACK_C_API_VERSION the library was built with. */
FDIPACK_EXPORT int32_t fdipack_c_api_version(void);

/* --- errors --------------------------------------------------------------- */

/* The error identifier, e.g. "RD4005_FDI_FDIFailure". */
FDIPACK_EXPORT const char* fdipack_error_id(const fdipack_error* error);
/* What failed and why. */
FDIPACK_EXPORT const char* fdipack_error_message(const fdipack_error* error);
/* The library's error code (FDIErrorCodes, e.g. 0x10 for FDIFailure); 0 when the
   failure carries none. */
FDIPACK_EXPORT uint32_t fdipack_error_code(const fdipack_error* error);
/* The status the failing call returned. */
FDIPACK_EXPORT int32_t fdipack_error_status(const fdipack_error* error);
FDIPACK_EXPORT void fdipack_error_free(fdipack_error* error);

/* A short name of a status: "ok", "invalid argument", ... */
FDIPACK_EXPORT const char* fdipack_status_name(int32_t status);

/* --- images --------------------------------------------------------------- */

/* Opens a copy of `size` bytes in `format`, or, when `format` is NULL, in the
   format its unit headers make the most plausible (an image that opens in none,
   or in two equally well, is FDIPACK_ERROR_INVALID_IMAGE). */
FDIPACK_EXPORT int32_t fdipack_open(const uint8_t* data, size_t size, const fdipack_format* format,
                                    fdipack_image** image, fdipack_error** error);
/* A blank, erased image; every block but the last gets a block header. The
   granularity is 32 or 128 (FDIPACK_ERROR_INVALID_ARGUMENT otherwise). */
FDIPACK_EXPORT int32_t fdipack_create(uint64_t block_count, uint64_t block_size, uint64_t granularity,
                                      const fdipack_format* format, fdipack_image** image,
                                      fdipack_error** error);
FDIPACK_EXPORT void fdipack_image_free(fdipack_image* image);

FDIPACK_EXPORT int32_t fdipack_image_properties(const fdipack_image* image, fdipack_properties* properties,
                                                fdipack_error** error);
/* The image's bytes, without a copy: valid until the image is next written or
   freed. Take the view again after a write-in. */
FDIPACK_EXPORT int32_t fdipack_image_view(const fdipack_image* image, const uint8_t** data, size_t* size,
                                          fdipack_error** error);
/* Copies the image's bytes into `buffer` of `capacity` bytes and stores their
   number in `*size` (when `size` is not NULL). A buffer too small gets nothing
   and FDIPACK_ERROR_BUFFER_TOO_SMALL, with the size needed in `*size`; `buffer`
   may be NULL when `capacity` is 0. */
FDIPACK_EXPORT int32_t fdipack_image_copy(const fdipack_image* image, uint8_t* buffer, size_t capacity,
                                          size_t* size, fdipack_error** error);
/* The index of the first block with less than 40 % free space, or -1. */
FDIPACK_EXPORT int32_t fdipack_image_low_space_block(fdipack_image* image, int64_t* block,
                                                     fdipack_error** error);

/* --- opening without a copy, and format detection (version 4) ------------ */

typedef struct fdipack_buffer fdipack_buffer;
typedef struct fdipack_detection fdipack_detection;

/* A buffer of `size` bytes that the library allocates, for the caller to fill
   with an image and hand to fdipack_open_buffer, which opens it in place. */
FDIPACK_EXPORT int32_t fdipack_buffer_new(size_t size, fdipack_buffer** buffer, fdipack_error** error);
/* Its bytes, to be filled; NULL for NULL. */
FDIPACK_EXPORT uint8_t* fdipack_buffer_data(fdipack_buffer* buffer);
FDIPACK_EXPORT size_t fdipack_buffer_size(const fdipack_buffer* buffer);
/* Frees a buffer that was not handed to fdipack_open_buffer. */
FDIPACK_EXPORT void fdipack_buffer_free(fdipack_buffer* buffer);
/* Opens the image in `buffer` as fdipack_open opens bytes, without a copy:
   the image takes the buffer over. The buffer is handed over whatever the
   outcome: it is freed when the image does not open, and must not be used
   after this call. */
FDIPACK_EXPORT int32_t fdipack_open_buffer(fdipack_buffer* buffer, const fdipack_format* format,
                                           fdipack_image** image, fdipack_error** error);

/* One format tried on an image. */
typedef struct fdipack_format_candidate {
    fdipack_format format;
    int32_t opens;                    /* 1 when the format opens the image, else 0 */
    int64_t unit_headers;             /* when it opens: non-empty header slots of blocks in use */
    int64_t implausible_unit_headers; /* of those, the ones that make no sense in this format */
    uint32_t failure_code;            /* when it does not open: the library's error code (0x10, ...) */
    const char* failure;              /* "RD4005_FDI_FDIFailure: why", "" when it opens; valid until
                                         the detection is freed */
} fdipack_format_candidate;

/* Detects the format of `size` bytes, reading them in place: every format is
   tried and the one with the most plausible unit headers is chosen. A
   detection is made whatever it finds; fdipack_detection_chosen tells. */
FDIPACK_EXPORT int32_t fdipack_detect(const uint8_t* data, size_t size, fdipack_detection** detection,
                                      fdipack_error** error);
/* The formats tried, in the order v2le, v2be, v5le, v5be. */
FDIPACK_EXPORT size_t fdipack_detection_count(const fdipack_detection* detection);
FDIPACK_EXPORT int32_t fdipack_detection_candidate(const fdipack_detection* detection, size_t index,
                                                   fdipack_format_candidate* candidate, fdipack_error** error);
/* The format chosen, or the refusal: FDIPACK_ERROR_INVALID_IMAGE (or the
   status of its code) with the reason in the error object, e.g. "the format
   is ambiguous: ...". */
FDIPACK_EXPORT int32_t fdipack_detection_chosen(const fdipack_detection* detection, fdipack_format* format,
                                                fdipack_error** error);
/* How the format was chosen, e.g. "detected: only v5le opens"; "" when none was. */
FDIPACK_EXPORT const char* fdipack_detection_how(const fdipack_detection* detection);
FDIPACK_EXPORT void fdipack_detection_free(fdipack_detection* detection);

/* --- codeplugs ------------------------------------------------------------ */

/* Reads the codeplug out: its blocks in stored order (single-unit blocks
   first). The codeplug owns its bytes; the image may be freed first. */
FDIPACK_EXPORT int32_t fdipack_codeplug_read(fdipack_image* image, fdipack_codeplug** codeplug,
                                             fdipack_error** error);
FDIPACK_EXPORT size_t fdipack_codeplug_count(const fdipack_codeplug* codeplug);
/* Block `index` (from 0); its data stays valid until the codeplug is freed. */
FDIPACK_EXPORT int32_t fdipack_codeplug_block(const fdipack_codeplug* codeplug, size_t index,
                                              fdipack_block* block, fdipack_error** error);
/* Blocks 0 to count - 1 at once, into `blocks`; count must not exceed
   fdipack_codeplug_count. */
FDIPACK_EXPORT int32_t fdipack_codeplug_blocks(const fdipack_codeplug* codeplug, fdipack_block* blocks,
                                               size_t count, fdipack_error** error);
FDIPACK_EXPORT void fdipack_codeplug_free(fdipack_codeplug* codeplug);

/* Writes `count` blocks into the image as its codeplug; `codeplug_size` spreads
   the units over the flash blocks (codeplug_size / (blocks - 1) data bytes per
   block; the total of the blocks' sizes is the usual choice). All or nothing: a
   failed write leaves the image as it was. No blocks, more than 65535, and a
   block or a total of 2 GiB or more are FDIPACK_ERROR_INVALID_ARGUMENT, found
   before any block's bytes are read; two blocks of one id that would be stored
   next to each other are FDIPACK_ERROR_CODEPLUG. */
FDIPACK_EXPORT int32_t fdipack_codeplug_write(fdipack_image* image, const fdipack_block* blocks, size_t count,
                                              uint64_t codeplug_size, fdipack_error** error);

/* --- a codeplug read out into one buffer ---------------------------------- */

/* Where one block of a codeplug read out by fdipack_codeplug_read_joined lies
   in the caller's buffer. */
typedef struct fdipack_joined_block {
    uint16_t id;
    uint16_t reserved[3]; /* 0 */
    uint64_t offset;      /* bytes from the start of the buffer */
    uint64_t size;        /* bytes */
} fdipack_joined_block;

/* Reads the codeplug out, as fdipack_codeplug_read does, into memory of the
   caller's: every block's bytes one after the other in `buffer` of `capacity`
   bytes, and where each lies in `blocks`, room for `block_capacity` of them, in
   stored order. *size receives the bytes and *count the blocks, also when either
   room is too small (FDIPACK_ERROR_BUFFER_TOO_SMALL, nothing written), so a
   call with both capacities 0 asks for them. Since C interface version 4. */
FDIPACK_EXPORT int32_t fdipack_codeplug_read_joined(const fdipack_image* image, uint8_t* buffer, size_t capacity,
                                                    fdipack_joined_block* blocks, size_t block_capacity,
                                                    size_t* size, size_t* count, fdipack_error** error);

/* --- salvage ------------------------------------------------------------- */

/* Reads out what is left of a damaged codeplug: every block it can vouch for,
   byte for byte, and of every other byte why it is lost. Only reads the image.
   Damage gives a result, never a failure: an image without a codeplug gives
   one without blocks, whose map problem says so. Like a codeplug, the
   salvage owns its bytes and texts: they stay valid until it is freed, and
   the image may be freed first. */
FDIPACK_EXPORT int32_t fdipack_salvage_codeplug(const fdipack_image* image, fdipack_salvage** salvage,
                                                fdipack_error** error);
/* Its blocks, in codeplug order (by their first unit). */
FDIPACK_EXPORT size_t fdipack_salvage_count(const fdipack_salvage* salvage);
FDIPACK_EXPORT int32_t fdipack_salvage_block(const fdipack_salvage* salvage, size_t index,
                                             fdipack_salvaged_block* block, fdipack_error** error);
/* Lost range `range` (from 0, below the block's lost_count) of block `index`. */
FDIPACK_EXPORT int32_t fdipack_salvage_lost_range(const fdipack_salvage* salvage, size_t index, size_t range,
                                                  fdipack_lost_range* lost, fdipack_error** error);
/* The map records that cannot be used, in map order. */
FDIPACK_EXPORT size_t fdipack_salvage_unusable_record_count(const fdipack_salvage* salvage);
FDIPACK_EXPORT int32_t fdipack_salvage_unusable_record(const fdipack_salvage* salvage, size_t index,
                                                       fdipack_unusable_record* record, fdipack_error** error);
/* Why the map cannot be used at all; "" when it can (and for NULL). */
FDIPACK_EXPORT const char* fdipack_salvage_map_problem(const fdipack_salvage* salvage);
FDIPACK_EXPORT void fdipack_salvage_free(fdipack_salvage* salvage);

/* --- the element directory ------------------------------------------------ */

/* How an element is stored. */
enum {
    FDIPACK_ELEMENT_SINGLE_INSTANCE = 0, /* one unit holding its bytes */
    FDIPACK_ELEMENT_MULTI_INSTANCE = 1,  /* one unit holding a record of equal-sized instances, one current */
    FDIPACK_ELEMENT_FRAGMENTED = 2       /* a group table naming sequence tables naming data fragments */
};

/* What a unit is to its element. */
enum {
    FDIPACK_UNIT_DATA = 0,           /* the single- or multi-instance unit */
    FDIPACK_UNIT_GROUP_TABLE = 1,
    FDIPACK_UNIT_SEQUENCE_TABLE = 2,
    FDIPACK_UNIT_FRAGMENT = 3
};

/* One element of the image, as the look-up sees it. */
typedef struct fdipack_element {
    uint32_t type;            /* 0 to 15 */
    uint32_t id;              /* 0 to 65535 */
    int32_t form;             /* as far as its units show it when it does not look up */
    int32_t looks_up;         /* 1 when the look-up accepts it, else 0 and `fault` says why */
    uint64_t size;            /* bytes its read-back gives */
    uint64_t unit_count;      /* its units, for fdipack_elements_unit */
    uint64_t table_count;     /* fragmented: its sequence tables, for fdipack_elements_fragment_sizes */
    uint64_t instance_count;  /* multi instance: the record's layout; 0 otherwise */
    uint64_t instance_size;   /* bytes */
    uint64_t current_instance;
    uint64_t record_size;     /* bytes: the unit's whole data */
    const char* fault;        /* "" when it looks up */
} fdipack_element;

/* One unit of an element: offsets are bytes from the start of the image. */
typedef struct fdipack_element_unit {
    int32_t role;             /* FDIPACK_UNIT_DATA, ... */
    uint32_t reserved;        /* 0 */
    uint64_t flash_block;     /* the physical flash block holding it, from 0 */
    uint64_t header_offset;
    uint64_t data_offset;
    uint64_t size;            /* bytes of its data, whole granules */
} fdipack_element_unit;

/* Every element of every type, in order of type and id; an element that does
   not look up is listed with the look-up's fault. Only reads the image; damage
   gives a listing, never a failure. The directory owns its texts: they stay
   valid until it is freed, and the image may be freed first. */
FDIPACK_EXPORT int32_t fdipack_image_elements(const fdipack_image* image, fdipack_elements** elements,
                                              fdipack_error** error);
FDIPACK_EXPORT size_t fdipack_elements_count(const fdipack_elements* elements);
FDIPACK_EXPORT int32_t fdipack_elements_entry(const fdipack_elements* elements, size_t index,
                                              fdipack_element* element, fdipack_error** error);
/* Unit `unit` (below the element's unit_count) of element `index`, in walk order. */
FDIPACK_EXPORT int32_t fdipack_elements_unit(const fdipack_elements* elements, size_t index, size_t unit,
                                             fdipack_element_unit* record, fdipack_error** error);
/* The sizes in bytes of the fragments sequence table `table` of element `index`
   names, in order: *sizes points into the directory, *count says how many. */
FDIPACK_EXPORT int32_t fdipack_elements_fragment_sizes(const fdipack_elements* elements, size_t index,
                                                       size_t table, const uint64_t** sizes, size_t* count,
                                                       fdipack_error** error);
FDIPACK_EXPORT void fdipack_elements_free(fdipack_elements* elements);

/* The bytes of element (type, id) as its read-back gives them, into `buffer`
   of `capacity` bytes; *size receives their number, also when the buffer is too
   small (FDIPACK_ERROR_BUFFER_TOO_SMALL), so a call with capacity 0 asks for
   it. An element that does not look up is FDIPACK_ERROR_ELEMENT, one being
   written FDIPACK_ERROR_RECLAIMING, each with the look-up's fault. */
FDIPACK_EXPORT int32_t fdipack_element_read(const fdipack_image* image, uint32_t type, uint32_t id,
                                            uint8_t* buffer, size_t capacity, size_t* size,
                                            fdipack_error** error);

/* --- writing elements --------------------------------------------------- */

/* Bytes of one fragment. */
typedef struct fdipack_fragment {
    const uint8_t* data;
    size_t size; /* bytes */
} fdipack_fragment;

/* What fdipack_element_write stores. Single instance: `data` holds the bytes.
   Multi instance: `data` is the unit's whole data, the record first (instance
   size and count, 16 bits each in the image's byte order, then the statuses
   and instances), so that an existing record is written back byte for byte.
   Fragmented: `fragments` in order; `data` is unused. */
typedef struct fdipack_element_to_write {
    uint32_t type; /* 0 to 15 */
    uint32_t id;   /* 0 to 65535 */
    int32_t form;  /* FDIPACK_ELEMENT_SINGLE_INSTANCE, _MULTI_INSTANCE or _FRAGMENTED */
    uint32_t reserved; /* 0 */
    const uint8_t* data;
    size_t size; /* bytes */
    const fdipack_fragment* fragments;
    size_t fragment_count;
} fdipack_element_to_write;

/* Writes one element of any type and any free id into the blocks in use, each
   unit into the lowest block with room, and reads it back. All or nothing: an
   id in use (FDIPACK_ERROR_ALREADY_EXISTS), no room (FDIPACK_ERROR_FLASH_FULL,
   with the bytes needed and free) and a layout the form cannot hold
   (FDIPACK_ERROR_ELEMENT, "RD4009_FDI_ElementError") leave the image as it was. */
FDIPACK_EXPORT int32_t fdipack_element_write(fdipack_image* image, const fdipack_element_to_write* element,
                                             fdipack_error** error);
/* `count` elements at once, all or nothing: what a write of each, in order,
   would do, in a time linear in the image and the elements; an element given
   twice is FDIPACK_ERROR_ALREADY_EXISTS. */
FDIPACK_EXPORT int32_t fdipack_elements_write(fdipack_image* image, const fdipack_element_to_write* elements,
                                              size_t count, fdipack_error** error);

/* --- verifying an image ------------------------------------------------- */

enum {
    FDIPACK_SEVERITY_ERROR = 0,    /* fails a check of the image */
    FDIPACK_SEVERITY_WARNING = 1,  /* fails a strict check */
    FDIPACK_SEVERITY_NOTICE = 2    /* says what the image is, faulting nothing */
};

typedef struct fdipack_findings fdipack_findings;

/* One finding of verify. */
typedef struct fdipack_finding {
    int32_t severity;     /* FDIPACK_SEVERITY_ERROR, ... */
    uint32_t reserved;    /* 0 */
    int64_t offset;       /* the image byte it is about */
    const char* check;    /* which check: "unit-header", "look-up", "checksum", "free-space", ... */
    const char* message;
} fdipack_finding;

/* Every check of the image, the findings in the order of their offsets. Only
   reads the image; damage gives findings, never a failure. The findings own
   their texts: they stay valid until freed, and the image may be freed first. */
FDIPACK_EXPORT int32_t fdipack_image_verify(const fdipack_image* image, fdipack_findings** findings,
                                            fdipack_error** error);
FDIPACK_EXPORT size_t fdipack_findings_count(const fdipack_findings* findings);
FDIPACK_EXPORT int32_t fdipack_findings_entry(const fdipack_findings* findings, size_t index,
                                              fdipack_finding* finding, fdipack_error** error);
FDIPACK_EXPORT void fdipack_findings_free(fdipack_findings* findings);

#ifdef __cplusplus
}
#endif

#endif /* FDIPACK_FDIPACK_C_H */
