// Starting a CPU device's thread pool so that it never waits for a worker
// that was not made.
//
// The system's pool library makes its workers and then waits until every
// one has started, without looking at what pthread_create returned: where
// a thread cannot be made (a process or thread limit reached, no memory
// for its stack or bookkeeping) it would wait for ever. So the workers are
// made here first, each parked until the pool hands it its start routine;
// the pool's own thread creation takes a parked thread instead of making
// one. When a worker cannot be made, the ones made end and no pool is
// created. Where another copy of the library holds the pool library's
// thread creation while it starts a pool of its own, a start waits for it
// to be given back. A copy that has taken it over stays loaded for good: a
// thread may still be on its way into its function after it is given back.
#pragma once

#include <pthreadpool.h>
#include <stddef.h>

// A pool of `threads` threads (the caller and threads - 1 workers), every
// worker running; NULL when the pool or any worker cannot be made, with
// nothing left behind. Pushes no record.
pthreadpool_t cpu_pool_start(size_t threads);

// Test seam: from now on the thread start numbered `k` (0: the next one,
// counted over every pool started) fails as a thread limit would; a
// negative k fails none.
void cpu_pool_fail_thread_start_for_test(long k);
// Whether the pool library's thread creation is taken over (false where
// the pool is started as the library makes it: another platform, or a
// library the takeover cannot find its way into).
bool cpu_pool_start_takes_over_for_test(void);
// The pool library's import of pthread_create that a start takes over
// (NULL where it is not taken over).
void **cpu_pool_import_slot_for_test(void);
// How long a start waits for the slot held by another copy of the library
// (microseconds; negative: the library's own wait).
void cpu_pool_set_slot_wait_for_test(long microseconds);
