// Operator 20, generic implementation: attention with a running softmax over
// blocks of 256 queries x 256 keys, never holding more than one score tile.
#include <math.h>

#include "base/errors.h"
#include "kernels/attention/attention.h"
#include "runtime/op_params.h"
#include "runtime/ops/op_map.h"

// The computation over the mapped operands, with one score tile in tile_buf.
static qx_status_t attend(device_context *ctx, op_args *args, device_buffer *tile_buf) {
    using namespace op_attention_fused;
    // Only B, H and Tq were checked by the caller; a Tk of zero or below runs no key tiles.
    const int32_t B = args->params[P_B], Tq = args->params[P_TQ], Tk = args->params[P_TK];
    const int32_t H = args->params[P_H], Hkv = args->params[P_HKV], D = args->params[P_D];
    qx_ops::operand_maps maps(ctx);
    float *S = (float *)maps.map(tile_buf, false, false);
    device_buffer *o_buf = args->tensors[T_O], *q_buf = args->tensors[T_Q];
    device_buffer *k_buf = args->tensors[T_K], *v_buf = args->tensors[T_V];
    const float *Q = (const float *)maps.in(q_buf);
    const float *K = (const float *)maps.in(k_buf);
    const float *V = (const float *)maps.in(v_buf);
    float *O = (float *)maps.inout(o_buf);
    if (!maps.ok()) return maps.failure();

    const float scale = attn_scale_for(D);
    const size_t q_stride = (size_t)H * (size_t)D;
    // Stack arrays sized for one query block. L[i] is the divisor applied to output row i once
    // every key tile of the block has run.
    float M[ATTN_TILE], L[ATTN_TILE];
    for (int32_t b = 0; b < B; b++) {
        const float *Qb = Q + (size_t)b * (size_t)Tq * q_stride;
        float *Ob = O + (size_t)b * (size_t)Tq * q_stride;
        // Start of sequence b in K and V, which hold Tk*Hkv*D floats per sequence. A negative Tk
        // counts as zero.
        const size_t kv_seq = (size_t)b * (size_t)(Tk > 0 ? Tk : 0) * (size_t)Hkv * (size_t)D;
        for (int32_t h = 0; h < H; h++) {
            // Query heads share key/value heads in runs of H/Hkv, which must be at least 1. For
            // example, H=32 and Hkv=8 map heads 0..3 to 0 and heads 28..31 to 7.
            const int32_t g = h / (H / Hkv);
            for (int32_t q0 = 0; q0 < Tq; q0 += ATTN_TILE) {
                // The last block may be shorter: Tq=600 gives blocks of 256, 256 and 88.
                const int32_t nq = Tq - q0 < ATTN_TILE ? Tq - q0 : ATTN_TILE;
                attention_block_start(Ob, q_stride, q0, nq, h, D, M, L);
                for (int32_t k0 = 0; k0 < Tk; k0 += ATTN_TILE) {
                    const int32_t nk = Tk - k0 < ATTN_TILE ? Tk - k0 : ATTN_TILE;
                    attention_tile_f32_portable(Qb, K + kv_seq, V + kv_seq, Ob, S, M, scale, L, nq, nk, q0, k0, H,
                                                Hkv, h, g, D);
                }
                // Without keys the outputs stay zero instead of 0 / 0.
                if (Tk <= 0) continue;
                // This runs only after every key tile of the block has been added, so each row is
                // divided by its final L.
                for (int32_t i = 0; i < nq; i++) {
                    float *o = Ob + (size_t)(q0 + i) * q_stride + (size_t)h * (size_t)D;
                    for (int32_t e = 0; e < D; e++) o[e] = o[e] / L[i];
                }
            }
        }
    }
    return maps.unmap_all();
}

// With no sequences, heads or queries the output is left untouched. One tile buffer is made per
// call, reused for every block, and freed whatever attend returns.
qx_status_t op_attention_fused_generic(device_context *ctx, op_args *args) {
    using namespace op_attention_fused;
    const int32_t B = args->params[P_B], Tq = args->params[P_TQ], H = args->params[P_H];
    if (B <= 0 || H <= 0 || Tq <= 0) return QX_STATUS_SUCCESS;
    device_buffer *tile_buf = ctx_new_buffer(ctx, ATTN_TILE * ATTN_TILE * (int32_t)sizeof(float));
    if (!tile_buf) {
        error_push(&ERR_BUFFER_ALLOC);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    const qx_status_t status = attend(ctx, args, tile_buf);
    ctx_free_buffer(ctx, tile_buf);
    return status;
}
