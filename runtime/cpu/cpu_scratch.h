// Working memory a CPU operator keeps between its calls on one device
// context (an engine's: one thread at a time). A call takes numbered slots;
// each grows to the largest size asked and is reused by the next call, so a
// chunk's products neither allocate nor free, and the pool's workers write
// into the same pages every chunk instead of fresh ones (freeing large
// blocks returns pages to the system, which on a process with several
// threads also costs a flush of every processor's address translations).
#pragma once

#include <stddef.h>

#include "base/include/qx_vellith.h"

// Slots start on a page.
enum { CPU_SCRATCH_SLOTS = 5, CPU_SCRATCH_ALIGN = 4096 };

// The bytes of one thread's part of a scratch whose parts threads write side
// by side: whole pages, so no processor's prefetching reaches into a part
// another thread is writing (a line taken that way costs the writer a
// transfer between processors on its next store; measured, a several-row
// product on 4 threads ran at half speed).
static inline size_t cpu_scratch_thread_bytes(size_t bytes) {
    return (bytes + CPU_SCRATCH_ALIGN - 1) / CPU_SCRATCH_ALIGN * CPU_SCRATCH_ALIGN;
}

typedef struct cpu_scratch {
    void *slot[CPU_SCRATCH_SLOTS];
    size_t bytes[CPU_SCRATCH_SLOTS];
} cpu_scratch;

// The operator state hooks: a new, empty scratch; frees it and its slots.
qx_status_t cpu_scratch_new(void **state_slot);
void cpu_scratch_free(void *state);

// Frees the slots (the next takes allocate again).
void cpu_scratch_clear(cpu_scratch *s);

// Slot k (below CPU_SCRATCH_SLOTS) of at least `bytes` bytes (at least 1),
// CPU_SCRATCH_ALIGN-aligned, its contents undefined; NULL when it cannot
// grow (the slot is then empty).
void *cpu_scratch_take(cpu_scratch *s, int k, size_t bytes);
