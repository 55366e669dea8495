/* What the programs that start CPU pools through loaded copies of the
 * library share: a check that ends the program, and a copy loaded from a
 * path with the functions they call. Each defines PROGRAM, its name, first. */
#pragma once

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "base/include/qx_vellith.h"

#define CHECK(condition, ...)                          \
    do {                                               \
        if (!(condition)) {                            \
            fprintf(stderr, PROGRAM ": " __VA_ARGS__); \
            fputc('\n', stderr);                       \
            exit(1);                                   \
        }                                              \
    } while (0)

struct copy {
    void *library;
    __typeof__(qx_vellith_init) *init;
    __typeof__(qx_vellith_delete) *delete_engine;
};

/* The library loaded from `path`, its log off. */
static struct copy load(const char *path) {
    struct copy c;
    c.library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    CHECK(c.library, "%s", dlerror());
    c.init = (__typeof__(qx_vellith_init) *)dlsym(c.library, "qx_vellith_init");
    c.delete_engine = (__typeof__(qx_vellith_delete) *)dlsym(c.library, "qx_vellith_delete");
    __typeof__(qx_log_disable) *log_disable = (__typeof__(qx_log_disable) *)dlsym(c.library, "qx_log_disable");
    CHECK(c.init && c.delete_engine && log_disable, "a function is missing from %s", path);
    log_disable();
    return c;
}
