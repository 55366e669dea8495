// Device context: creation, reference counting, destruction, the
// scratch-buffer cache and the call that runs a chunk of work on the device.
#include <string.h>

#include <atomic>

#include "base/errors.h"
#include "runtime/ops.h"

static std::atomic<uint32_t> default_flags{0};

void device_context_set_default_flags_for_test(uint32_t flags) { default_flags.store(flags); }

// Allocates the context through the kind's own raw allocator, then runs each operator's init hook
// for this kind into op_state. On any failure the device is left alone and *out is not written, so
// the caller still owns the device and must destroy it; on success the context owns the device.
qx_status_t device_context_create(uint32_t kind, void *device, device_context **out) {
    // A kind past the table or one this build left empty is rejected before anything is allocated.
    const device_ops *ops = kind < DEVICE_KIND_SLOTS ? DEVICE_OPS[kind] : nullptr;
    if (!ops || !ops->alloc_raw) return QX_STATUS_INVALID_ARGUMENT;
    auto *ctx = (device_context *)ops->alloc_raw(device, (int32_t)sizeof(device_context));
    if (!ctx) {
        error_push(&ERR_DEVICE_ALLOC);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    // Zeroing leaves every op_state null, every cache slot empty and refcount defined before the
    // fields are set, so operators without an init hook keep a null state.
    memset(ctx, 0, sizeof *ctx);
    ctx->kind = kind;
    ctx->device = device;
    ctx->refcount = 1;
    ctx->flags = default_flags.load();
    for (int id = 0; id < OP_COUNT; id++) {
        const op_init_record *row = op_init_hooks[id];
        if (!row || !row->slot[kind]) continue;
        // Hooks run in operator id order; the unwind below relies on this to release only the
        // states made so far.
        qx_status_t r = row->slot[kind](device, &ctx->op_state[id]);
        if (r != QX_STATUS_SUCCESS) {
            // Release the states the earlier hooks made, newest first.
            for (int prev = id - 1; prev >= 0; prev--) {
                const op_deinit_record *undo = op_deinit_hooks[prev];
                if (undo && undo->slot[kind] && ctx->op_state[prev]) undo->slot[kind](device, ctx->op_state[prev]);
            }
            error_push(&ERR_OPERATOR, "init");
            ops->free_raw(device, ctx);
            return r;
        }
    }
    *out = ctx;
    return QX_STATUS_SUCCESS;
}

// Frees cached scratch buffers, runs the deinit hooks in reverse operator order, and frees the
// context memory through free_raw. Only then does it destroy the device, because free_raw still
// needs it.
void device_context_destroy(device_context *ctx) {
    if (!ctx) return;
    const device_ops *ops = DEVICE_OPS[ctx->kind];
    void *device = ctx->device;
    for (int i = 0; i < BUFFER_CACHE_SLOTS; i++) {
        if (ctx->cache[i].buffer) {
            ops->free_buffer(device, ctx->cache[i].buffer);
            ctx->cache[i].buffer = nullptr;
        }
    }
    for (int id = OP_COUNT - 1; id >= 0; id--) {
        const op_deinit_record *row = op_deinit_hooks[id];
        if (row && row->slot[ctx->kind]) row->slot[ctx->kind](device, ctx->op_state[id]);
    }
    ops->free_raw(device, ctx);
    if (ops->destroy_device) ops->destroy_device(device);
}

// Each retain must be matched by one device_context_release; the last release destroys the
// context.
void device_context_retain(device_context *ctx) { ctx->refcount++; }

// Uses the kind's chunk runner when it has one and DEVICE_CONTEXT_FORCE_GENERIC is clear.
// Otherwise fn runs directly on the calling thread, as it does for the host placeholder, which has
// no runner.
qx_status_t device_context_run_chunk(device_context *ctx, device_chunk_fn fn, void *arg) {
    const device_ops *ops = ctx->kind < DEVICE_KIND_SLOTS ? DEVICE_OPS[ctx->kind] : nullptr;
    if (ops && ops->run_chunk && !(ctx->flags & DEVICE_CONTEXT_FORCE_GENERIC))
        return ops->run_chunk(ctx->device, fn, arg);
    return fn(arg);
}

void device_context_release(device_context *ctx) {
    if (!ctx) return;
    if (--ctx->refcount <= 0) device_context_destroy(ctx);
}

// A cached buffer of exactly size is returned at once. Otherwise the smallest cached buffer at
// least size long is chosen, else a new one is made. With cached sizes 64, 256 and 128, a request
// for 100 takes the 128 buffer. The buffer may be larger than asked; its slot is emptied and the
// caller owns it until scratch_buffer_give.
device_buffer *scratch_buffer_take(device_context *ctx, int32_t size) {
    const device_ops *ops = ctx_ops(ctx);
    int32_t best = INT32_MAX;
    int chosen = -1;
    for (int i = 0; i < BUFFER_CACHE_SLOTS; i++) {
        device_buffer *buf = ctx->cache[i].buffer;
        if (!buf) continue;
        int32_t s = ops->buffer_size(ctx->device, buf);
        if (s == size) {
            ctx->cache[i].buffer = nullptr;
            return buf;
        }
        if (size <= s && s < best) {
            best = s;
            chosen = i;
        }
    }
    if (chosen >= 0) {
        device_buffer *buf = ctx->cache[chosen].buffer;
        ctx->cache[chosen].buffer = nullptr;
        return buf;
    }
    // This can return null when allocation fails; callers check for it.
    return ops->new_buffer(ctx->device, size, 0);
}

// Each give ages every cached buffer by one and frees those past BUFFER_CACHE_MAX_AGE, so a buffer
// not taken within that many gives is released. A null buffer is ignored, which lets callers give
// back a failed take.
void scratch_buffer_give(device_context *ctx, device_buffer *buf) {
    if (!buf) return;
    const device_ops *ops = ctx_ops(ctx);
    for (int i = 0; i < BUFFER_CACHE_SLOTS; i++) {
        buffer_cache_slot *slot = &ctx->cache[i];
        if (!slot->buffer) continue;
        if (++slot->age > BUFFER_CACHE_MAX_AGE) {
            ops->free_buffer(ctx->device, slot->buffer);
            slot->buffer = nullptr;
        }
    }
    int chosen = -1;
    for (int i = 0; i < BUFFER_CACHE_SLOTS; i++) {
        if (!ctx->cache[i].buffer) {
            chosen = i;
            break;
        }
    }
    // Every slot is still full, so the oldest buffer is evicted; with the strict comparison, ties
    // go to the lowest slot.
    if (chosen < 0) {
        chosen = 0;
        for (int i = 1; i < BUFFER_CACHE_SLOTS; i++)
            if (ctx->cache[i].age > ctx->cache[chosen].age) chosen = i;
        ops->free_buffer(ctx->device, ctx->cache[chosen].buffer);
    }
    ctx->cache[chosen].buffer = buf;
    ctx->cache[chosen].age = 0;
}
