/* The C library's allocation functions, with one call failing on demand
 * (c_heap_failures.h). */
#include "tests/support/c_heap_failures.h"

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* glibc's allocator under its own names. */
extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *p, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void *p);

/* The replacements take the C library's place for every caller. */
#define REPLACES __attribute__((visibility("default")))

static int64_t g_fail_at = -1; /* the call that fails; -1: none */
static int64_t g_calls;
static int g_fired;
static int64_t g_live;

/* p, counted as live when it is a block. */
static void *counted(void *p) {
    if (p) __atomic_fetch_add(&g_live, 1, __ATOMIC_RELAXED);
    return p;
}

/* Counts one call; true when it is the one to fail. */
static int fails(void) {
    const int64_t call = __atomic_fetch_add(&g_calls, 1, __ATOMIC_RELAXED);
    if (call != __atomic_load_n(&g_fail_at, __ATOMIC_RELAXED)) return 0;
    __atomic_store_n(&g_fired, 1, __ATOMIC_RELAXED);
    errno = ENOMEM;
    return 1;
}

void c_heap_fail_after(int64_t k) {
    __atomic_store_n(&g_fail_at, (int64_t)-1, __ATOMIC_RELAXED);
    __atomic_store_n(&g_calls, (int64_t)0, __ATOMIC_RELAXED);
    __atomic_store_n(&g_fired, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&g_fail_at, k < 0 ? (int64_t)-1 : k, __ATOMIC_RELAXED);
}

int64_t c_heap_calls(void) { return __atomic_load_n(&g_calls, __ATOMIC_RELAXED); }

int c_heap_failure_fired(void) { return __atomic_load_n(&g_fired, __ATOMIC_RELAXED); }

int64_t c_heap_live(void) { return __atomic_load_n(&g_live, __ATOMIC_RELAXED); }

REPLACES void *malloc(size_t size) { return fails() ? NULL : counted(__libc_malloc(size)); }

REPLACES void *calloc(size_t count, size_t size) { return fails() ? NULL : counted(__libc_calloc(count, size)); }

/* Shrinking to nothing frees: that is no allocation, and never fails. */
REPLACES void *realloc(void *p, size_t size) {
    if (p && size == 0) {
        __atomic_fetch_sub(&g_live, 1, __ATOMIC_RELAXED);
        return __libc_realloc(p, 0);
    }
    if (fails()) return NULL;
    return p ? __libc_realloc(p, size) : counted(__libc_realloc(p, size));
}

REPLACES void free(void *p) {
    if (p) __atomic_fetch_sub(&g_live, 1, __ATOMIC_RELAXED);
    __libc_free(p);
}

REPLACES void *memalign(size_t alignment, size_t size) {
    return fails() ? NULL : counted(__libc_memalign(alignment, size));
}

REPLACES void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

REPLACES int posix_memalign(void **out, size_t alignment, size_t size) {
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    if (fails()) return ENOMEM;
    void *p = counted(__libc_memalign(alignment, size));
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

#ifdef QX_C_HEAP_FROM_ENVIRONMENT
/* Preloaded: armed from the environment at load; the count written at the end. */
__attribute__((constructor)) static void arm_from_environment(void) {
    const char *k = getenv("QX_FAIL_C_ALLOCATION");
    c_heap_fail_after(k ? strtoll(k, NULL, 10) : -1);
}

__attribute__((destructor)) static void write_count(void) {
    const char *path = getenv("QX_C_ALLOCATIONS_TO");
    if (!path) return;
    char text[32];
    const int n = snprintf(text, sizeof text, "%lld\n", (long long)c_heap_calls());
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    if (write(fd, text, (size_t)n) != n) {
        /* the reader finds no count and says so */
    }
    close(fd);
}
#endif
