/* The C library's allocation functions replaced, for out-of-memory tests
 * below the library's own allocation seam (base/memory.h): what the C
 * library allocates for itself (a thread's bookkeeping, an opened file,
 * the buffer of a read line) and what the library's seam hands to it.
 *
 * malloc, calloc, realloc, posix_memalign, aligned_alloc and memalign pass
 * every call on to the C library's own allocator (glibc's), except the one
 * armed to fail, which returns NULL (or ENOMEM) with errno ENOMEM; free is
 * the C library's. Calls, and the blocks live, are counted across all
 * threads.
 *
 * Linked into a program (c_heap_failures.c), the functions below arm it.
 * Preloaded into a program (LD_PRELOAD of the c_heap_failures module),
 * the environment does: QX_FAIL_C_ALLOCATION=K fails call K counted from
 * the program's start (0 = the first), and QX_C_ALLOCATIONS_TO=FILE has the
 * number of calls made written to FILE when the program ends. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* From now on, call `k` fails (0 = the next one); a negative k fails none.
 * Counting starts again from 0 either way. */
void c_heap_fail_after(int64_t k);
/* Calls made since the last c_heap_fail_after. */
int64_t c_heap_calls(void);
/* Nonzero when the armed failure has happened since the last arming. */
int c_heap_failure_fired(void);
/* Blocks allocated and not freed yet, counted from the program's start. */
int64_t c_heap_live(void);

#ifdef __cplusplus
}
#endif
