// Lasting buffers of a CPU device (a model's weights, kept until the model
// goes) packed into chunks aligned to huge pages, which the system is asked
// to back with them: the products stream the weights through a few
// page-table entries instead of one per 4 KB, and loading them faults once
// per huge page.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct cpu_arena cpu_arena;

// An arena lives in memory of its owner's (the CPU device's record, so
// making a device costs no allocation more): cpu_arena_bytes() bytes,
// aligned to 64.
size_t cpu_arena_bytes(void);
cpu_arena *cpu_arena_init(void *memory);
// Frees every chunk the arena still holds and ends it (not its memory).
void cpu_arena_release(cpu_arena *arena);
// `bytes` bytes aligned to 64, from the newest chunk when they fit in what
// is left of it, else from a new chunk (CPU_ARENA_CHUNK_BYTES, or the bytes
// rounded up to huge pages when more). NULL when out of memory; counts as
// one allocation for the allocation-failure seam. Thread safe.
void *cpu_arena_alloc(cpu_arena *arena, size_t bytes);
// Gives back p (from cpu_arena_alloc of this arena); a chunk that holds
// nothing any more is freed. Thread safe.
void cpu_arena_give(cpu_arena *arena, void *p);
// Chunks held (for tests).
int32_t cpu_arena_chunks(cpu_arena *arena);

enum { CPU_ARENA_CHUNK_BYTES = 8 << 20 };
