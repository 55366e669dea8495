/* Checks of the plain C test programs: a failed check is counted in
 * g_failures and reported with its place and a formatted reason; the program
 * goes on and ends with the count. */
#pragma once

#include <stdio.h>

static int g_failures;
#define CHECK(cond, ...)                                                              \
    do {                                                                              \
        if (!(cond)) {                                                                \
            g_failures++;                                                             \
            fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #cond); \
            fprintf(stderr, __VA_ARGS__);                                             \
            fputc('\n', stderr);                                                      \
        }                                                                             \
    } while (0)
