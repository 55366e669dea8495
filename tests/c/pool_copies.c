/* Two copies of the library, loaded from two paths, start CPU pools at the
 * same time on threads of their own, again and again: every engine starts
 * (where the other copy is starting a pool at that moment, a copy waits
 * for it). The copies are then unloaded: each stays loaded, since a thread
 * of the pool library's may still enter the function it stood in with.
 * The pool library, still loaded, calls pthread_create as it did before
 * the copies came (its import holds no copy's function), and starts a pool
 * of its own.
 *
 * Usage: pool_copies LIBRARY MODEL.qx */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define PROGRAM "pool_copies"
#include "tests/c/pool_programs.h"
#include "runtime/cpu/loaded_object.h"
#include "tests/support/fixed_processors.h"

enum { ROUNDS = 40 };

static const char *g_model;

/* Engines of four threads made and deleted, one after another. */
static void *make_engines(void *raw) {
    const struct copy *c = raw;
    for (int i = 0; i < ROUNDS; i++) {
        qx_vellith_t *engine = NULL;
        const qx_status_t status = c->init(g_model, "cpu:4", 0.0f, false, false, &engine);
        CHECK(status == QX_STATUS_SUCCESS, "init %d failed with status %d", i, (int)status);
        c->delete_engine(engine);
    }
    return NULL;
}

static bool copy_file(const char *from, const char *to) {
    FILE *in = fopen(from, "rb"), *out = fopen(to, "wb");
    bool ok = in && out;
    char buffer[1 << 16];
    for (size_t n; ok && (n = fread(buffer, 1, sizeof buffer, in)) > 0;) ok = fwrite(buffer, 1, n, out) == n;
    ok = ok && !ferror(in);
    if (in) fclose(in);
    if (out && fclose(out) != 0) ok = false;
    return ok;
}

/* The pool library's import of pthread_create: the object that holds
 * `pool_code` and its slot. */
struct import {
    uintptr_t pool_code;
    void **slot;
};

static int find_slot(struct dl_phdr_info *info, size_t size, void *raw) {
    (void)size;
    struct import *import = raw;
    loaded_object o;
    if (!loaded_object_holds(info, import->pool_code)) return 0;
    if (loaded_object_read(info, &o)) import->slot = loaded_object_import_slot(&o, "pthread_create");
    return 1;
}

/* Whether `address` lies in the object loaded from `path`. */
struct place {
    const char *path;
    uintptr_t address;
    bool inside;
};

static int find_place(struct dl_phdr_info *info, size_t size, void *raw) {
    (void)size;
    struct place *place = raw;
    if (strcmp(info->dlpi_name, place->path) != 0) return 0;
    place->inside = loaded_object_holds(info, place->address);
    return 1;
}

static bool in_copy(const char *path, void *address) {
    struct place place = {path, (uintptr_t)address, false};
    dl_iterate_phdr(find_place, &place);
    return place.inside;
}

static void do_nothing(void *context, size_t i) {
    (void)context;
    (void)i;
}

int main(int argc, char **argv) {
    CHECK(argc == 3, "usage: pool_copies LIBRARY MODEL.qx");
    g_model = argv[2];
    g_fixed_processors = 4; /* cpu:4 is a pool of four threads on any machine */
    /* The pool library, held here so that it outlives the copies. */
    void *pool_library = dlopen("libpthreadpool.so.0", RTLD_NOW | RTLD_LOCAL);
    CHECK(pool_library, "%s", dlerror());
    void *(*pool_create)(size_t) = (void *(*)(size_t))dlsym(pool_library, "pthreadpool_create");
    typedef void (*task_fn)(void *, size_t);
    void (*pool_run)(void *, task_fn, void *, size_t, uint32_t) =
        (void (*)(void *, task_fn, void *, size_t, uint32_t))dlsym(pool_library, "pthreadpool_parallelize_1d");
    void (*pool_destroy)(void *) = (void (*)(void *))dlsym(pool_library, "pthreadpool_destroy");
    CHECK(pool_create && pool_run && pool_destroy, "the pool library lacks its functions");
    struct import import = {(uintptr_t)pool_create, NULL};
    dl_iterate_phdr(find_slot, &import);
    CHECK(import.slot, "the pool library's import of pthread_create is not found");

    char dir[] = "/tmp/qx_pool_copies_XXXXXX";
    CHECK(mkdtemp(dir), "cannot make a folder in /tmp");
    char first[sizeof dir + 16], second[sizeof dir + 16];
    snprintf(first, sizeof first, "%s/a.so", dir);
    snprintf(second, sizeof second, "%s/b.so", dir);
    CHECK(copy_file(argv[1], first) && copy_file(argv[1], second), "cannot copy %s", argv[1]);

    struct copy a = load(first), b = load(second);
    CHECK(a.library != b.library, "the two paths gave one loaded copy");
    pthread_t threads[2];
    CHECK(pthread_create(&threads[0], NULL, make_engines, &a) == 0, "no thread");
    CHECK(pthread_create(&threads[1], NULL, make_engines, &b) == 0, "no thread");
    pthread_join(threads[0], NULL);
    pthread_join(threads[1], NULL);
    dlclose(a.library);
    dlclose(b.library);
    CHECK(dlopen(first, RTLD_NOW | RTLD_NOLOAD) && dlopen(second, RTLD_NOW | RTLD_NOLOAD),
          "a copy that stood in for pthread_create was unloaded");
    void *held = __atomic_load_n(import.slot, __ATOMIC_ACQUIRE);
    CHECK(!in_copy(first, held) && !in_copy(second, held), "a copy's function is left in the pool library's import");
    remove(first);
    remove(second);
    rmdir(dir);

    void *pool = pool_create(4);
    CHECK(pool, "the pool library made no pool");
    pool_run(pool, do_nothing, NULL, 64, 0);
    pool_destroy(pool);
    dlclose(pool_library);
    puts("pool copies: two copies start pools at once, stay loaded, and leave the pool library as they found it");
    return 0;
}
