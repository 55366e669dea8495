// Mapping helpers shared by the generic operator implementations: operands
// are mapped before the computation and unmapped in reverse order after it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/ops.h"

namespace qx_ops {

// Host view of an operand: the mapped start plus a sign-extended byte offset.
template <typename T>
static inline T *at(void *base, int32_t byte_offset) {
    return (T *)((char *)base + (ptrdiff_t)byte_offset);
}

static inline void *map_in(device_context *ctx, device_buffer *buf) { return ctx_map(ctx, buf, true); }
static inline void *map_out(device_context *ctx, device_buffer *buf) { return ctx_map(ctx, buf, false); }
static inline void unmap_in(device_context *ctx, device_buffer *buf) { ctx_unmap(ctx, buf, false); }
static inline void unmap_out(device_context *ctx, device_buffer *buf) { ctx_unmap(ctx, buf, true); }

}  // namespace qx_ops
