// How the Linux stand-in of the Metal interface runs a kernel of the
// backend's library: the kernels' Metal source compiled as C++ onto the CPU
// grid executor (test machinery, not shipped).
#pragma once

#include <stdint.h>

enum { METAL_ARGUMENT_SLOTS = 31 };

// The argument table of one dispatch, as the encoder held it when the
// dispatch was encoded. Buffers and bytes share one index space: entry i is
// the address of the bound buffer's contents plus its offset, or of a copy
// of the bytes set at index i; length is what remains of the buffer after the
// offset (or the byte count). Threadgroup memory has its own index space.
typedef struct metal_argument_table {
    void *address[METAL_ARGUMENT_SLOTS];
    uint32_t length[METAL_ARGUMENT_SLOTS];
    uint32_t threadgroup_length[METAL_ARGUMENT_SLOTS];
} metal_argument_table;

typedef struct metal_size {
    uint32_t x, y, z;
} metal_size;

// One dispatch: threads_per_group threads in each group. With uniform groups
// (dispatchThreadgroups) `grid` counts groups; otherwise (dispatchThreads)
// `grid` counts threads and the groups at the grid's far edges are clipped.
typedef struct metal_dispatch {
    metal_size grid;
    metal_size threads_per_group;
    uint32_t grid_counts_groups;
    uint32_t simd_width;  // the pipeline's threadExecutionWidth
} metal_dispatch;

typedef void (*metal_kernel_fn)(const metal_argument_table *args, const metal_dispatch *dispatch);

typedef struct metal_kernel_entry {
    const char *name;  // "taabe12", ...
    metal_kernel_fn run;
} metal_kernel_entry;

// The 53 functions of the library, and the one of that name (NULL if none).
extern const metal_kernel_entry METAL_KERNELS[];
extern const uint32_t METAL_KERNEL_COUNT;
const metal_kernel_entry *metal_kernel_find(const char *name);

// Why the last kernel run on this thread did not complete (a barrier not
// reached by every thread, a SIMD width the executor cannot form, ...), or
// NULL when it ran to completion.
const char *metal_kernel_last_failure(void);
