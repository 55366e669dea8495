// Operator state, init and deinit hooks and kernel entries of the Metal
// device: argument indices and launch geometry per kernel.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "backends/metal/metal_device.h"
#include "backends/metal/metal_ops.h"
#include "base/errors.h"
#include "base/memory.h"
#include "runtime/op_params.h"

namespace {

// Pipelines of one operator; single-kernel operators use slot 0.
enum { QMATMUL_PIPELINES = 20, PREPARE_PIPELINES = 8 };

struct op_state {
    metal_pipeline *pipeline[QMATMUL_PIPELINES];
};

const char *const QMATMUL_FUNCTIONS[QMATMUL_PIPELINES] = {
    // single-row products of widths 1..8
    "taabe228", "taabe10", "taabe245", "taabe98", "taabe2", "taabe296", "taabe52", "taabe152",
    // batched products of widths 1..8
    "taabe273", "taabe164", "taabe72", "taabe46", "taabe269", "taabe14", "taabe186", "taabe206",
    "taabe197",  // single-row input gather
    "taabe12",   // batched input gather
    "taabe61",   // batched output copy
    "taabe310",  // clearing
};
enum { GATHER_ONE = 16, GATHER_BATCH = 17, COPY_OUT = 18, CLEAR = 19 };
// Indexed by width - 1: only the widths whose blocks are rewritten.
const char *const PREPARE_FUNCTIONS[PREPARE_PIPELINES] = {nullptr, nullptr, "taabe43",  nullptr,
                                                          "taabe30", "taabe253", "taabe94", nullptr};

void free_state(metal_device *dev, op_state *s, int count) {
    if (!s) return;
    for (int i = 0; i < count; i++) metal_free_pipeline(dev, s->pipeline[i]);
    mem_free(s);
}

// Makes the named pipelines in slot order; NULL names leave their slot empty.
qx_status_t init_state(void *device, void **slot, const char *const *names, int count, bool record) {
    auto *dev = (metal_device *)device;
    auto *s = (op_state *)mem_calloc(1, sizeof(op_state));
    if (!s) {
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    for (int i = 0; i < count; i++) {
        if (!names[i]) continue;
        qx_status_t status = metal_create_pipeline(dev, names[i], &s->pipeline[i]);
        if (status != QX_STATUS_SUCCESS) {
            if (record) error_push(&ERR_LIST_DEVICES);  // record 800, no text
            free_state(dev, s, count);
            return status;
        }
    }
    *slot = s;
    return QX_STATUS_SUCCESS;
}

uint32_t count_of(int64_t v) { return v > 0 ? (uint32_t)(v > UINT32_MAX ? UINT32_MAX : v) : 0u; }
uint32_t ceil_div(int64_t a, int64_t b) { return a > 0 ? count_of((a + b - 1) / b) : 0u; }

// One kernel's encoding: pipeline opened, then arguments by index.
struct encoding {
    metal_device *dev;
    metal_pipeline *pipe;
    op_args *args;

    encoding(void *device, metal_pipeline *p, op_args *a) : dev((metal_device *)device), pipe(p), args(a) {
        metal_begin_compute(dev, pipe);
    }
    int32_t p(int i) const { return args->params[i]; }
    encoding &tensor(int index, int t, int32_t offset = 0) {
        metal_set_buffer(dev, (metal_buffer *)args->tensors[t], offset, index);
        return *this;
    }
    encoding &buffer(int index, device_buffer *b, int32_t offset = 0) {
        metal_set_buffer(dev, (metal_buffer *)b, offset, index);
        return *this;
    }
    encoding &i32(int index, int32_t v) {
        metal_set_bytes(dev, &v, 4, index);
        return *this;
    }
    encoding &f32(int index, float v) {
        metal_set_bytes(dev, &v, 4, index);
        return *this;
    }
    uint32_t w() const { return metal_thread_execution_width(dev, pipe); }
    uint32_t max() const { return metal_max_threads_per_threadgroup(dev, pipe); }
    qx_status_t threads(uint32_t x, uint32_t y, uint32_t z) { return metal_dispatch_threads(dev, pipe, x, y, z); }
    qx_status_t groups(uint32_t tx, uint32_t ty, uint32_t tz, uint32_t gx, uint32_t gy, uint32_t gz) {
        return metal_dispatch_threadgroups(dev, pipe, tx, ty, tz, gx, gy, gz);
    }
};

metal_pipeline *pipe_of(void *state, int i = 0) { return static_cast<op_state *>(state)->pipeline[i]; }

// Operators 0 and 14: (n, offsets of out, lhs, rhs).
qx_status_t binary(void *d, void *s, op_args *a) {
    using namespace op_layout::binary;
    encoding e(d, pipe_of(s), a);
    e.i32(0, e.p(P_N)).tensor(1, T_OUT, e.p(P_OUT_OFFSET));
    e.tensor(2, T_A, e.p(P_A_OFFSET)).tensor(3, T_B, e.p(P_B_OFFSET));
    return e.threads(count_of(e.p(P_N)), 1, 1);
}

// Operators 6 and 17: (n, offsets of out, in).
qx_status_t unary(void *d, void *s, op_args *a) {
    using namespace op_layout::unary;
    encoding e(d, pipe_of(s), a);
    e.i32(0, e.p(P_N)).tensor(1, T_OUT, e.p(P_OUT_OFFSET)).tensor(2, T_IN, e.p(P_IN_OFFSET));
    return e.threads(count_of(e.p(P_N)), 1, 1);
}

// Operators 1, 3 and 30: (rows, row length, offsets of out, lhs, vector).
qx_status_t row_vector(void *d, void *s, op_args *a) {
    using namespace op_layout::row_vector;
    encoding e(d, pipe_of(s), a);
    e.i32(0, e.p(P_ROWS)).i32(1, e.p(P_COLS));
    e.tensor(2, T_OUT, e.p(P_OUT_OFFSET)).tensor(3, T_A, e.p(P_A_OFFSET)).tensor(4, T_V, e.p(P_V_OFFSET));
    return e.threads(count_of(e.p(P_ROWS)), count_of(e.p(P_COLS)), 1);
}

// Operators 4 and 5: (rows, outputs, inputs, offsets of out, in).
qx_status_t linear(void *d, void *s, op_args *a) {
    using namespace op_layout::linear_i8;
    encoding e(d, pipe_of(s), a);
    e.i32(0, e.p(P_OUTPUTS)).i32(1, e.p(P_INPUTS)).tensor(2, T_OUT, e.p(P_OUT_OFFSET)).tensor(3, T_X, e.p(P_X_OFFSET));
    e.tensor(4, T_WEIGHTS).tensor(5, T_BIAS);
    return e.groups(e.w(), 16, 1, ceil_div(e.p(P_OUTPUTS), 16), count_of(e.p(P_ROWS)), 1);
}

// Operators 21 to 24: heads per key/value head, from the host.
int32_t q_per_kv(int32_t heads, int32_t kv_heads) { return kv_heads > 0 ? heads / kv_heads : 0; }

}  // namespace

#define QX_DEFINE_HOOKS(op, name, function)                                                     \
    qx_status_t name##_metal_init(void *device, void **slot) {                                \
        static const char *const names[1] = {function};                                     \
        return init_state(device, slot, names, 1,                                            \
                          strcmp(#name, "op_lstm_cell_i16") && strcmp(#name, "op_normalize_i16")); \
    }                                                                                         \
    void name##_metal_deinit(void *device, void *state) {                                     \
        free_state((metal_device *)device, (op_state *)state, 1);                            \
    }
QX_METAL_SINGLE_KERNEL_OPS(QX_DEFINE_HOOKS)
#undef QX_DEFINE_HOOKS

qx_status_t op_qmatmul_metal_init(void *device, void **slot) {
    return init_state(device, slot, QMATMUL_FUNCTIONS, QMATMUL_PIPELINES, true);
}
void op_qmatmul_metal_deinit(void *device, void *state) {
    free_state((metal_device *)device, (op_state *)state, QMATMUL_PIPELINES);
}
qx_status_t op_prepare_qweights_metal_init(void *device, void **slot) {
    return init_state(device, slot, PREPARE_FUNCTIONS, PREPARE_PIPELINES, true);
}
void op_prepare_qweights_metal_deinit(void *device, void *state) {
    free_state((metal_device *)device, (op_state *)state, PREPARE_PIPELINES);
}

qx_status_t op_add_metal(void *d, void *s, op_args *a) { return binary(d, s, a); }
qx_status_t op_mul_metal(void *d, void *s, op_args *a) { return binary(d, s, a); }
qx_status_t op_gelu_metal(void *d, void *s, op_args *a) { return unary(d, s, a); }
qx_status_t op_relu_metal(void *d, void *s, op_args *a) { return unary(d, s, a); }
qx_status_t op_add_vector_metal(void *d, void *s, op_args *a) { return row_vector(d, s, a); }
qx_status_t op_div_vector_metal(void *d, void *s, op_args *a) { return row_vector(d, s, a); }
qx_status_t op_sub_vector_metal(void *d, void *s, op_args *a) { return row_vector(d, s, a); }
qx_status_t op_linear_i8_accumulate_metal(void *d, void *s, op_args *a) { return linear(d, s, a); }
qx_status_t op_linear_i8_metal(void *d, void *s, op_args *a) { return linear(d, s, a); }

// Input at index 1, output at index 2.
qx_status_t op_silu_metal(void *d, void *s, op_args *a) {
    using namespace op_silu;
    encoding e(d, pipe_of(s), a);
    e.i32(0, e.p(P_N)).tensor(1, T_IN, e.p(P_IN_OFFSET)).tensor(2, T_OUT, e.p(P_OUT_OFFSET));
    return e.threads(count_of(e.p(P_N)), 1, 1);
}

// (factor, n, offsets of out, in).
qx_status_t op_scale_metal(void *d, void *s, op_args *a) {
    using namespace op_scale;
    encoding e(d, pipe_of(s), a);
    e.i32(0, e.p(P_N)).f32(1, op_param_f32(a, P_S));
    e.tensor(2, T_OUT, e.p(P_OUT_OFFSET)).tensor(3, T_IN, e.p(P_IN_OFFSET));
    return e.threads(count_of(e.p(P_N)), 1, 1);
}

// The nine parameters at their own indices; one group per output position
// and (batch, channel), each reducing its products with SIMD sums.
qx_status_t op_conv2d_metal(void *d, void *s, op_args *a) {
    using namespace op_conv2d;
    encoding e(d, pipe_of(s), a);
    for (int i = 0; i < PARAMS; i++) e.i32(i, e.p(i));
    e.tensor(9, T_OUT).tensor(10, T_IN).tensor(11, T_WEIGHTS);
    const int64_t stride = e.p(P_STRIDE), pad = e.p(P_PAD);
    const int64_t kh = e.p(P_KERNEL_HEIGHT), kw = e.p(P_KERNEL_WIDTH);
    // A stride below 1 has no output size: nothing is dispatched.
    const int64_t out_h = stride > 0 ? (e.p(P_HEIGHT) + 2 * pad - kh) / stride + 1 : 0;
    const int64_t out_w = stride > 0 ? (e.p(P_WIDTH) + 2 * pad - kw) / stride + 1 : 0;
    int64_t group = (int64_t)e.p(P_IN_CHANNELS) * kh * kw;
    group = std::min<int64_t>(group, 8 * (int64_t)e.w());
    group = std::min<int64_t>(group, e.max());
    return e.groups(count_of(group), 1, 1, 1, count_of((int64_t)e.p(P_BATCHES) * e.p(P_OUT_CHANNELS)),
                    out_h > 0 && out_w > 0 ? count_of(out_h * out_w) : 0);
}

// (row count, row bytes); no offsets. The table's row count goes along at
// index 5, so a kernel can write zeros for an index past the table (as the
// generic operator does) instead of reading beyond it.
qx_status_t op_gather_rows_metal(void *d, void *s, op_args *a) {
    using namespace op_gather_rows;
    encoding e(d, pipe_of(s), a);
    const int32_t row_bytes = e.p(P_ROW_BYTES);
    const int32_t table_rows = row_bytes > 0 ? ((metal_buffer *)a->tensors[T_TABLE])->length / row_bytes : 0;
    e.i32(0, e.p(P_COUNT)).i32(1, row_bytes);
    e.tensor(2, T_OUT).tensor(3, T_TABLE).tensor(4, T_INDICES).i32(5, table_rows);
    return e.threads(count_of(e.p(P_COUNT)), 1, 1);
}

// (eps, rows, row length, offsets of out, in, weight, bias): one SIMD group per row.
qx_status_t op_layer_norm_metal(void *d, void *s, op_args *a) {
    using namespace op_layer_norm;
    encoding e(d, pipe_of(s), a);
    e.i32(0, e.p(P_ROWS)).i32(1, e.p(P_COLS)).f32(2, op_param_f32(a, P_EPS));
    e.tensor(3, T_OUT, e.p(P_OUT_OFFSET)).tensor(4, T_X, e.p(P_X_OFFSET));
    e.tensor(5, T_GAMMA, e.p(P_GAMMA_OFFSET)).tensor(6, T_BETA, e.p(P_BETA_OFFSET));
    return e.threads(count_of((int64_t)e.w() * e.p(P_ROWS)), 1, 1);
}

// (n, offsets of h, c, gates).
qx_status_t op_lstm_cell_i16_metal(void *d, void *s, op_args *a) {
    using namespace op_lstm_cell_i16;
    encoding e(d, pipe_of(s), a);
    e.i32(0, e.p(P_N)).tensor(1, T_H, e.p(P_H_OFFSET)).tensor(2, T_C, e.p(P_C_OFFSET));
    e.tensor(3, T_GATES, e.p(P_GATES_OFFSET));
    return e.threads(count_of(e.p(P_N)), 1, 1);
}

// (rows, outputs, inputs, offsets of out, in, weight).
qx_status_t op_matmul_metal(void *d, void *s, op_args *a) {
    using namespace op_matmul;
    encoding e(d, pipe_of(s), a);
    e.i32(0, e.p(P_ROWS)).i32(1, e.p(P_OUTPUTS)).i32(2, e.p(P_INPUTS));
    e.tensor(3, T_OUT, e.p(P_OUT_OFFSET)).tensor(4, T_X, e.p(P_X_OFFSET)).tensor(5, T_WEIGHTS, e.p(P_WEIGHTS_OFFSET));
    return e.threads(1, count_of(e.p(P_ROWS)), count_of(e.p(P_OUTPUTS)));
}

// (rows, row bytes, shift).
qx_status_t op_shift_rows_metal(void *d, void *s, op_args *a) {
    using namespace op_shift_rows;
    encoding e(d, pipe_of(s), a);
    e.i32(0, e.p(P_ROW_BYTES)).i32(1, e.p(P_SHIFT)).tensor(2, T_BUF);
    return e.threads(count_of(e.p(P_ROWS)), 1, 1);
}

// The kernel takes (groups, rows per group, cols, group stride, first row);
// the source at the operator's one offset.
qx_status_t op_quantize_rows_u8_metal(void *d, void *s, op_args *a) {
    using namespace op_quantize_rows_u8;
    encoding e(d, pipe_of(s), a);
    e.i32(0, e.p(P_GROUPS)).i32(1, e.p(P_ROWS_PER_GROUP)).i32(2, e.p(P_COLS));
    e.i32(3, e.p(P_GROUP_STRIDE)).i32(4, e.p(P_FIRST_ROW));
    e.tensor(5, T_CODES).tensor(6, T_PAIRS).tensor(7, T_SRC, e.p(P_SRC_OFFSET));
    return e.threads(count_of(e.p(P_GROUPS)), count_of(e.p(P_ROWS_PER_GROUP)), 1);
}

// (batches, rows, heads, head size, first position, frequency step) at
// their own indices.
qx_status_t op_rotary_embedding_metal(void *d, void *s, op_args *a) {
    using namespace op_rotary_embedding;
    encoding e(d, pipe_of(s), a);
    for (int i = P_N; i <= P_FIRST; i++) e.i32(i, e.p(i));
    e.f32(5, op_param_f32(a, P_STEP)).tensor(6, T_OUT).tensor(7, T_IN);
    return e.threads(count_of(e.p(P_N)), count_of(e.p(P_T)), count_of(e.p(P_D) / 2));
}

// (batch, queries, keys, heads, kv heads, head size) at their own indices:
// groups of up to eight SIMD groups over 32 queries each, with head_dim * 128
// bytes of group memory.
qx_status_t op_attention_fused_metal(void *d, void *s, op_args *a) {
    using namespace op_attention_fused;
    encoding e(d, pipe_of(s), a);
    for (int i = P_B; i <= P_D; i++) e.i32(i, e.p(i));
    const uint32_t w = e.w(), group_size = std::min<uint32_t>(e.max() / w, 8);
    e.i32(6, (int32_t)group_size).tensor(7, T_O).tensor(8, T_Q).tensor(9, T_K).tensor(10, T_V);
    metal_set_threadgroup_memory(e.dev, (int32_t)count_of((int64_t)e.p(P_D) * 128), 0);
    return e.groups(w * group_size, 1, 1, 1, ceil_div(e.p(P_TQ), 32), count_of((int64_t)e.p(P_H) * e.p(P_B)));
}

// The parameters up to the kv heads at their own indices, then the heads
// per kv head and the head size. Scores at index 7, output at index 8.
qx_status_t op_attn_values_metal(void *d, void *s, op_args *a) {
    using namespace op_attn_values;
    encoding e(d, pipe_of(s), a);
    for (int i = P_B; i <= P_HKV; i++) e.i32(i, e.p(i));
    e.i32(5, q_per_kv(e.p(P_H), e.p(P_HKV))).i32(6, e.p(P_D)).tensor(7, T_P).tensor(8, T_O).tensor(9, T_V);
    return e.threads(1, count_of((int64_t)e.p(P_B) * e.p(P_H) * e.p(P_TQ) * e.p(P_D)), 1);
}

qx_status_t op_attn_values_u8_metal(void *d, void *s, op_args *a) {
    using namespace op_attn_values_u8;
    encoding e(d, pipe_of(s), a);
    for (int i = P_B; i <= P_HKV; i++) e.i32(i, e.p(i));
    e.i32(6, q_per_kv(e.p(P_H), e.p(P_HKV))).i32(7, e.p(P_D));
    e.tensor(8, T_P).tensor(9, T_O).tensor(10, T_V_CODES).tensor(11, T_V_PAIRS);
    return e.threads(e.w(), ceil_div(e.p(P_D), e.w()), count_of((int64_t)e.p(P_B) * e.p(P_H) * e.p(P_TQ)));
}

qx_status_t op_attn_scores_metal(void *d, void *s, op_args *a) {
    using namespace op_attn_scores;
    encoding e(d, pipe_of(s), a);
    for (int i = P_B; i <= P_HKV; i++) e.i32(i, e.p(i));
    e.i32(5, q_per_kv(e.p(P_H), e.p(P_HKV))).i32(6, e.p(P_D)).f32(7, 1.0f / sqrtf((float)e.p(P_D)));
    e.tensor(8, T_S).tensor(9, T_Q).tensor(10, T_K);
    return e.threads(1, count_of((int64_t)e.p(P_B) * e.p(P_H) * e.p(P_TQ) * e.p(P_TK)), 1);
}

qx_status_t op_attn_scores_u8_metal(void *d, void *s, op_args *a) {
    using namespace op_attn_scores_u8;
    encoding e(d, pipe_of(s), a);
    for (int i = P_B; i <= P_HKV; i++) e.i32(i, e.p(i));
    e.i32(6, q_per_kv(e.p(P_H), e.p(P_HKV))).i32(7, e.p(P_D)).f32(8, 1.0f / sqrtf((float)e.p(P_D)));
    e.tensor(9, T_S).tensor(10, T_Q).tensor(11, T_K_CODES).tensor(12, T_K_PAIRS);
    return e.threads(1, count_of((int64_t)e.p(P_B) * e.p(P_H) * e.p(P_TQ) * e.p(P_TK)), 1);
}

// (rows, row length, offsets of out, in): one SIMD group per row.
qx_status_t op_softmax_metal(void *d, void *s, op_args *a) {
    using namespace op_softmax;
    encoding e(d, pipe_of(s), a);
    e.i32(0, e.p(P_COLS)).tensor(1, T_OUT, e.p(P_OUT_OFFSET)).tensor(2, T_IN, e.p(P_IN_OFFSET));
    return e.threads(e.w(), count_of(e.p(P_ROWS)), 1);
}

// One group per row of min(max, row length) threads.
qx_status_t op_softmax_i16_metal(void *d, void *s, op_args *a) {
    using namespace op_softmax_i16;
    encoding e(d, pipe_of(s), a);
    e.i32(0, e.p(P_COLS)).tensor(1, T_OUT, e.p(P_OUT_OFFSET)).tensor(2, T_IN, e.p(P_IN_OFFSET));
    return e.groups(std::min<uint32_t>(e.max(), count_of(e.p(P_COLS))), 1, 1, count_of(e.p(P_ROWS)), 1, 1);
}

// (frames, features, offsets of out, in).
qx_status_t op_normalize_i16_metal(void *d, void *s, op_args *a) {
    using namespace op_normalize_i16;
    encoding e(d, pipe_of(s), a);
    e.i32(0, e.p(P_ROWS)).i32(1, e.p(P_COLS)).tensor(2, T_OUT, e.p(P_OUT_OFFSET)).tensor(3, T_IN, e.p(P_IN_OFFSET));
    e.tensor(4, T_MEAN).tensor(5, T_SCALE);
    return e.threads(count_of(e.p(P_COLS)), count_of(e.p(P_ROWS)), 1);
}

// (batches, rows, columns, element bytes, offsets of out, in).
qx_status_t op_transpose_metal(void *d, void *s, op_args *a) {
    using namespace op_transpose;
    encoding e(d, pipe_of(s), a);
    e.i32(0, e.p(P_BATCHES)).i32(1, e.p(P_COLS)).i32(2, e.p(P_ROWS)).i32(3, e.p(P_ELEM_BYTES));
    e.tensor(4, T_OUT, e.p(P_OUT_OFFSET)).tensor(5, T_IN, e.p(P_IN_OFFSET));
    return e.threads(count_of(e.p(P_BATCHES)), count_of(e.p(P_COLS)), count_of(e.p(P_ROWS)));
}

// Blits: n bytes from the source to the destination; n zeros.
qx_status_t op_copy_bytes_metal(void *device, void *, op_args *a) {
    using namespace op_copy_bytes;
    auto *dev = (metal_device *)device;
    metal_begin_blit(dev);
    if (a->params[P_N] > 0)
        mtl_blit_copy(metal_blit_encoder(dev), ((metal_buffer *)a->tensors[T_SRC])->buffer,
                      (uint32_t)a->params[P_SRC_OFFSET], ((metal_buffer *)a->tensors[T_DST])->buffer,
                      (uint32_t)a->params[P_DST_OFFSET], (uint32_t)a->params[P_N]);
    return metal_end_blit(dev);
}

qx_status_t op_zero_fill_metal(void *device, void *, op_args *a) {
    using namespace op_zero_fill;
    auto *dev = (metal_device *)device;
    metal_begin_blit(dev);
    if (a->params[P_N] > 0)
        mtl_blit_fill(metal_blit_encoder(dev), ((metal_buffer *)a->tensors[T_BUF])->buffer,
                      (uint32_t)a->params[P_OFFSET], (uint32_t)a->params[P_N], 0);
    return metal_end_blit(dev);
}

// Quantised product y = W x over (n, nbr, k1..k8, y offset, x offset).
qx_status_t op_qmatmul_metal(void *device, void *state, op_args *a) {
    using namespace op_qmatmul;
    auto *dev = (metal_device *)device;
    const int32_t *p = a->params;
    const int32_t n = p[P_ROWS], nbr = p[P_BLOCKS];
    const int32_t *k = p + P_GROUPS;
    int64_t groups = 0;
    for (int w = 0; w < 8; w++) groups += k[w] > 0 ? k[w] : 0;
    const int64_t K = 8 * groups, N = 16 * (int64_t)nbr;
    if (n < 1 || nbr < 1 || K == 0) return QX_STATUS_SUCCESS;
    const int64_t x_bytes = (int64_t)n * K * 4, y_bytes = (int64_t)n * N * 4;

    device_buffer *x_scratch = nullptr, *y_scratch = nullptr;
    auto release = [&] {
        if (x_scratch) METAL_DEVICE_OPS.free_buffer(dev, x_scratch);
        if (y_scratch) METAL_DEVICE_OPS.free_buffer(dev, y_scratch);
    };
    auto make = [&](int64_t bytes) -> device_buffer * {
        return bytes <= INT32_MAX ? METAL_DEVICE_OPS.new_buffer(dev, (int32_t)bytes, 0) : nullptr;
    };
    qx_status_t first = QX_STATUS_SUCCESS;
    auto note = [&](qx_status_t s) {
        if (first == QX_STATUS_SUCCESS) first = s;
    };

    x_scratch = make(x_bytes);
    if (!x_scratch) {
        error_push(&ERR_BUFFER_ALLOC);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    {
        encoding e(dev, pipe_of(state, n == 1 ? GATHER_ONE : GATHER_BATCH), a);
        e.tensor(0, T_X, p[P_IN_OFFSET]).tensor(1, T_PERM);
        if (n == 1) {
            e.i32(2, (int32_t)K).buffer(3, x_scratch);
            note(e.threads(count_of(K), 1, 1));
        } else {
            e.i32(2, n).i32(3, (int32_t)K).buffer(4, x_scratch);
            note(e.threads(count_of(K), count_of(n), 1));
        }
    }
    if (n > 1) {
        y_scratch = make(y_bytes);
        if (!y_scratch) {
            release();
            error_push(&ERR_BUFFER_ALLOC);
            return QX_STATUS_OUT_OF_MEMORY;
        }
    }
    {
        encoding e(dev, pipe_of(state, CLEAR), a);
        if (n == 1) {
            e.tensor(0, T_Y, p[P_OUT_OFFSET]).i32(1, (int32_t)N);
            note(e.threads(ceil_div(N, 16), 1, 1));
        } else {
            e.buffer(0, y_scratch).i32(1, (int32_t)(N * n));
            note(e.threads(ceil_div(N * n, 16), 1, 1));
        }
    }
    int64_t groups_before = 0, blocks_before = 0, bytes_before = 0;
    for (int w = 1; w <= 8; w++) {
        const int64_t kw = k[w - 1] > 0 ? k[w - 1] : 0;
        if (kw > 0) {
            encoding e(dev, pipe_of(state, n == 1 ? w - 1 : 8 + w - 1), a);
            e.buffer(0, x_scratch, (int32_t)(groups_before * 32 * (n == 1 ? 1 : n)));
            e.tensor(1, T_PAIRS, (int32_t)(blocks_before * 4)).tensor(2, T_CODES, (int32_t)bytes_before);
            e.i32(3, (int32_t)kw).i32(4, nbr);
            if (n == 1) {
                e.tensor(5, T_Y, p[P_OUT_OFFSET]);
                note(e.threads(count_of(N), ceil_div(kw, 4), 1));
            } else {
                e.i32(5, n).buffer(6, y_scratch);
                note(e.groups(256, 1, 1, ceil_div(nbr, 16), ceil_div(n, 32), 1));
            }
        }
        groups_before += kw;
        blocks_before += (int64_t)nbr * kw;
        bytes_before += (int64_t)nbr * kw * 16 * w;
    }
    if (n > 1) {
        encoding e(dev, pipe_of(state, COPY_OUT), a);
        e.buffer(0, y_scratch).i32(1, n).i32(2, (int32_t)N).tensor(3, T_Y, p[P_OUT_OFFSET]);
        note(e.threads(count_of(N), count_of(n), 1));
    }
    // The command buffers keep the scratch buffers alive until they run.
    release();
    return first;
}

// Rewrites the 3-, 5-, 6- and 7-bit blocks in place for the product kernels:
// (nbr, k1..k8).
qx_status_t op_prepare_qweights_metal(void *device, void *state, op_args *a) {
    using namespace op_prepare_qweights;
    const int32_t nbr = a->params[P_BLOCKS];
    qx_status_t first = QX_STATUS_SUCCESS;
    int64_t offset = 0;
    for (int w = 1; w <= 8; w++) {
        const int32_t kw = a->params[P_GROUPS + w - 1];
        metal_pipeline *pipe = pipe_of(state, w - 1);
        if (pipe && kw > 0 && nbr > 0) {
            encoding e(device, pipe, a);
            e.tensor(0, T_CODES).i32(1, (int32_t)offset).i32(2, kw).i32(3, nbr);
            qx_status_t s = e.threads(count_of(nbr), count_of(kw), 1);
            if (first == QX_STATUS_SUCCESS) first = s;
        }
        offset += (int64_t)nbr * (kw > 0 ? kw : 0) * 16 * w;
    }
    return first;
}
