/* What the C tests share: a check that counts its failures and names the case
   it was in, and the four formats in the order the tests go through them. */
#ifndef FDIPACK_TESTS_C_CHECK_H
#define FDIPACK_TESTS_C_CHECK_H

#include <fdipack/fdipack_c.h>

#include <stdio.h>

static int g_failures = 0;
static const char* g_case = "";

#define CHECK(cond)                                                                               \
    do {                                                                                          \
        if (!(cond)) {                                                                            \
            fprintf(stderr, "%s:%d: %s: check failed: %s\n", __FILE__, __LINE__, g_case, #cond); \
            ++g_failures;                                                                         \
        }                                                                                         \
    } while (0)

static const fdipack_format kFormats[] = {{FDIPACK_VERSION_2, FDIPACK_LITTLE_ENDIAN},
                                          {FDIPACK_VERSION_2, FDIPACK_BIG_ENDIAN},
                                          {FDIPACK_VERSION_5, FDIPACK_LITTLE_ENDIAN},
                                          {FDIPACK_VERSION_5, FDIPACK_BIG_ENDIAN}};
static const char* const kFormatNames[] = {"v2le", "v2be", "v5le", "v5be"};

#endif
