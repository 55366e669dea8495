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
// created.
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
