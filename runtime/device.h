// Devices, device operations, buffers and the reference-counted device context.
//
// All memory that operators touch is a device_buffer made and freed through
// the device_ops of its device kind, so callers never care whether the bytes
// live in host memory or on a GPU.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "base/include/qx_vellith.h"

typedef enum device_kind {
    DEVICE_KIND_CPU = 0,
    DEVICE_KIND_CUDA = 1,
    DEVICE_KIND_D3D12 = 2,   // Windows build only
    DEVICE_KIND_HOST = 3,    // host placeholder: malloc memory, generic operators only
    DEVICE_KIND_METAL = 4,   // macOS build only
    DEVICE_KIND_SLOTS = 6,   // every per-device table has six slots; kind 5 is never defined
} device_kind;

// The number of operators: one for each line of the operator list.
enum {
    OP_COUNT = 0
#define QX_OP(id, enumerator, name, tensors, params, kernel_row) +1
#include "runtime/op_list.inc"
};
enum { BUFFER_CACHE_SLOTS = 64, BUFFER_CACHE_MAX_AGE = 128 };

// Buffer record of the CPU and host kinds. GPU kinds keep their own records
// behind the same pointer type and reach them only through their device_ops.
typedef struct device_buffer {
    uint32_t size;   // bytes
    uint32_t flags;  // DEVICE_BUFFER_* bits; the device may keep bits of its own above them
    void *data;      // 32-byte aligned when made by new_buffer
} device_buffer;

// EXTERNAL: neither record nor data belongs to the device. LASTING: kept as
// long as the model (its weights), so a device may pack such buffers
// together.
enum { DEVICE_BUFFER_EXTERNAL = 1u, DEVICE_BUFFER_LASTING = 2u };

// Runs one chunk of work, fn(arg), on the calling thread on a device of the
// kind and returns fn's status (see device_context_run_chunk).
typedef qx_status_t (*device_chunk_fn)(void *arg);
typedef qx_status_t (*device_run_chunk_fn)(void *device, device_chunk_fn fn, void *arg);

// The operations of one device kind and its chunk runner; a kind's column
// sets its slots by name. An empty (NULL) slot means the kind lacks the
// operation; a kind without a runner runs each chunk as it is.
typedef struct device_ops {
    qx_status_t (*copy_to_host)(void *device, device_buffer *buf, void *dst, int32_t offset, int32_t n);
    qx_status_t (*copy_from_host)(void *device, device_buffer *buf, const void *src, int32_t offset, int32_t n);
    device_buffer *(*new_buffer)(void *device, int32_t size, int32_t flags);
    void (*free_raw)(void *device, void *p);
    void (*free_buffer)(void *device, device_buffer *buf);
    void *(*alloc_raw)(void *device, int32_t size);
    void (*free_device_names)(char **names, int32_t count);
    qx_status_t (*list_devices)(char ***names, int32_t *count);
    void (*unmap_host)(void *device, device_buffer *buf, bool write_back);
    void *(*map_host)(void *device, device_buffer *buf, bool read);
    void (*destroy_device)(void *device);
    int32_t (*buffer_size)(void *device, device_buffer *buf);
    device_run_chunk_fn run_chunk;
} device_ops;

// Indexed by device_kind; NULL where this build has no such kind.
extern const device_ops *const DEVICE_OPS[DEVICE_KIND_SLOTS];

// Makes device `index` of a GPU kind (the "gpu:N" strings). On failure
// pushes its records and returns the status. Indexed by device_kind; NULL
// for kinds that are not GPUs or that this build does not have.
typedef qx_status_t (*gpu_device_create_fn)(int32_t index, void **out);
extern const gpu_device_create_fn GPU_DEVICE_CREATE[DEVICE_KIND_SLOTS];

enum { DEVICE_CONTEXT_FORCE_GENERIC = 1u };

typedef struct buffer_cache_slot {
    device_buffer *buffer;
    int32_t age;
} buffer_cache_slot;

typedef struct device_context {
    uint32_t kind;
    void *device;
    uint32_t flags;     // DEVICE_CONTEXT_FORCE_GENERIC: run every operator generically
    int32_t refcount;
    void *op_state[OP_COUNT];
    buffer_cache_slot cache[BUFFER_CACHE_SLOTS];
} device_context;

qx_status_t device_context_create(uint32_t kind, void *device, device_context **out);
// Test seam (not exported): flags given to every context made afterwards,
// e.g. DEVICE_CONTEXT_FORCE_GENERIC to run a whole engine made through the
// C API on the generic operators.
void device_context_set_default_flags_for_test(uint32_t flags);
void device_context_destroy(device_context *ctx);
void device_context_retain(device_context *ctx);
void device_context_release(device_context *ctx);

// Parses a device string ("best", "cpu", "cpu:N", "gpu", "gpu:N") and makes a
// new context with reference count 1 that owns its device.
qx_status_t device_context_from_string(const char *device_string, const char *fallback,
                                       device_context **out);

// The GPU road of builds with several GPU kinds: `kinds` (count of them) are
// tried in order with the same index, each through create[kind]. A failed
// creation pushes record 300 and hands over to the next kind; a failed
// context destroys that kind's device and hands over without a record. The
// last kind's failure pushes record 300 after its own and returns its status.
qx_status_t device_context_from_gpu_kinds(const uint32_t *kinds, int32_t count,
                                          const gpu_device_create_fn *create, int32_t index,
                                          device_context **out);

// Runs fn(arg) on the calling thread as one chunk of work on the context's
// device and returns its status, through the chunk runner of the device's
// kind. The CPU kind's runs it as a region of its pool
// (runtime/cpu/cpu_parallel.h: the workers stay awake for the whole chunk,
// and the device chooses how many take part from the chunks it has timed);
// kinds without a runner, and contexts forced to the generic operators, run
// fn as it is.
qx_status_t device_context_run_chunk(device_context *ctx, device_chunk_fn fn, void *arg);

// Scratch buffers: at least `size` bytes, from the cache or new; NULL when a
// new buffer cannot be made (no record pushed). Give hands ownership back.
device_buffer *scratch_buffer_take(device_context *ctx, int32_t size);
void scratch_buffer_give(device_context *ctx, device_buffer *buf);

// Shorthands over the context's device_ops column.
static inline const device_ops *ctx_ops(const device_context *ctx) { return DEVICE_OPS[ctx->kind]; }
static inline device_buffer *ctx_new_buffer(device_context *ctx, int32_t size) {
    return ctx_ops(ctx)->new_buffer(ctx->device, size, 0);
}
static inline device_buffer *ctx_new_lasting_buffer(device_context *ctx, int32_t size) {
    return ctx_ops(ctx)->new_buffer(ctx->device, size, DEVICE_BUFFER_LASTING);
}
static inline void ctx_free_buffer(device_context *ctx, device_buffer *buf) {
    ctx_ops(ctx)->free_buffer(ctx->device, buf);
}
static inline void *ctx_alloc_raw(device_context *ctx, int32_t size) {
    return ctx_ops(ctx)->alloc_raw(ctx->device, size);
}
static inline void ctx_free_raw(device_context *ctx, void *p) { ctx_ops(ctx)->free_raw(ctx->device, p); }
static inline void *ctx_map(device_context *ctx, device_buffer *buf, bool read) {
    return ctx_ops(ctx)->map_host(ctx->device, buf, read);
}
static inline void ctx_unmap(device_context *ctx, device_buffer *buf, bool write_back) {
    ctx_ops(ctx)->unmap_host(ctx->device, buf, write_back);
}
static inline int32_t ctx_buffer_size(device_context *ctx, device_buffer *buf) {
    return ctx_ops(ctx)->buffer_size(ctx->device, buf);
}
static inline qx_status_t ctx_copy_to_host(device_context *ctx, device_buffer *buf, void *dst,
                                           int32_t offset, int32_t n) {
    return ctx_ops(ctx)->copy_to_host(ctx->device, buf, dst, offset, n);
}
static inline qx_status_t ctx_copy_from_host(device_context *ctx, device_buffer *buf, const void *src,
                                             int32_t offset, int32_t n) {
    return ctx_ops(ctx)->copy_from_host(ctx->device, buf, src, offset, n);
}

// A device_buffer record over memory its user owns (for example a constant
// table used in place on a host device); free_buffer leaves it alone.
static inline device_buffer device_buffer_external(void *data, uint32_t size) {
    device_buffer b;
    b.size = size;
    b.flags = DEVICE_BUFFER_EXTERNAL;
    b.data = data;
    return b;
}
