/* A host that makes pools of its own with the pool library, on a thread of
 * its own, while it makes CPU engines of four threads one after another.
 * While an engine's pool starts, the library stands in for the pool
 * library's pthread_create, so the host's thread creations pass through the
 * library's code too. This program's pthread_self (the library calls it
 * there) sleeps on the host's pool thread, which holds that thread inside
 * the library's code for a while:
 *
 *   pool_host LIBRARY MODEL racing
 *       meanwhile the engine's start ends and frees what it started with:
 *       a host thread that read it would read freed memory (the sanitizer
 *       builds say so);
 *   pool_host LIBRARY MODEL unloading
 *       the library is loaded before each engine and unloaded after it: a
 *       host thread inside its code would run on in unmapped memory. The
 *       library, once it has stood in, stays loaded.
 *
 * Exits 0 when every engine started and the host's pools ran. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <pthreadpool.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define PROGRAM "pool_host"
#include "tests/c/pool_programs.h"
#include "tests/support/fixed_processors.h"

enum { ENGINES = 40 };

static _Thread_local bool g_sleepy; /* the host's pool thread */

/* Exported (the build says so): the library's calls come here, and so may
 * a sanitizer runtime's before main, so it reads the thread's own id where
 * the C library keeps it (x86-64: the thread's control block at %fs, which
 * points at itself 16 bytes in), and is left out of a sanitizer's view. */
__attribute__((visibility("default"), no_sanitize_thread, no_sanitize_address)) pthread_t pthread_self(void) {
    if (g_sleepy) {
        const struct timespec pause = {0, 20000000};
        nanosleep(&pause, NULL);
    }
    pthread_t self;
    __asm__("mov %%fs:0x10, %0" : "=r"(self));
    return self;
}

static atomic_bool g_done;

static void do_nothing(void *context, size_t i) {
    (void)context;
    (void)i;
}

static void *make_pools(void *unused) {
    (void)unused;
    g_sleepy = true;
    while (!atomic_load(&g_done)) {
        pthreadpool_t pool = pthreadpool_create(4);
        CHECK(pool, "the pool library made no pool");
        pthreadpool_parallelize_1d(pool, do_nothing, NULL, 16, 0);
        pthreadpool_destroy(pool);
    }
    return NULL;
}

int main(int argc, char **argv) {
    CHECK(argc == 4 && (strcmp(argv[3], "racing") == 0 || strcmp(argv[3], "unloading") == 0),
          "usage: pool_host LIBRARY MODEL racing|unloading");
    CHECK(pthread_equal(pthread_self(), ((pthread_t(*)(void))dlsym(RTLD_NEXT, "pthread_self"))()),
          "this program's pthread_self is not the C library's");
    g_fixed_processors = 4; /* cpu:4 is a pool of four threads on any machine */
    const bool unloading = strcmp(argv[3], "unloading") == 0;
    struct copy c = load(argv[1]);
    pthread_t pools;
    CHECK(pthread_create(&pools, NULL, make_pools, NULL) == 0, "no thread");
    for (int i = 0; i < ENGINES; i++) {
        if (unloading && i > 0) c = load(argv[1]);
        qx_vellith_t *engine = NULL;
        const qx_status_t status = c.init(argv[2], "cpu:4", 0.0f, false, false, &engine);
        CHECK(status == QX_STATUS_SUCCESS, "engine %d failed with status %d", i, (int)status);
        c.delete_engine(engine);
        if (unloading) dlclose(c.library);
    }
    atomic_store(&g_done, true);
    pthread_join(pools, NULL);
    if (unloading) CHECK(dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD), "the library was unloaded after standing in");
    printf("pool host: %d engines started beside the host's own pools (%s)\n", ENGINES, argv[3]);
    return 0;
}
