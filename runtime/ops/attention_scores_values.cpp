// Operators 21 to 24, generic implementations: attention scores Q.K^T / sqrt(D)
// and probability-weighted value sums, with float or uint8 keys and values.
#include "kernels/attention/attention.h"
#include "runtime/op_params.h"
#include "runtime/ops/op_map.h"

using qx_ops::operand_maps;

namespace {

// Operators 21 and 23; the capacity is Tk.
attn_dims dims_without_capacity(const op_args *args) {
    using namespace op_layout::attention;
    const int32_t *p = args->params;
    // These operators have no capacity parameter, so the P_C position of attn_dims is filled with
    // Tk.
    attn_dims d = {p[P_B], p[P_TQ], p[P_TK], p[P_TK], p[P_H], p[P_HKV], p[P_D]};
    return d;
}

// Operators 22 and 24.
attn_dims dims_with_capacity(const op_args *args) {
    using namespace op_layout::attention_u8;
    const int32_t *p = args->params;
    // Capacity comes from P_C and may differ from Tk.
    attn_dims d = {p[P_B], p[P_TQ], p[P_TK], p[P_C], p[P_H], p[P_HKV], p[P_D]};
    return d;
}

}  // namespace

// Each (sequence, head) pair is computed over all Tq queries. D is not checked here, only the
// dimensions that would make the score matrix empty.
qx_status_t op_attn_scores_generic(device_context *ctx, op_args *args) {
    const attn_dims d = dims_without_capacity(args);
    if (d.B <= 0 || d.H <= 0 || d.Tq <= 0 || d.Tk <= 0) return QX_STATUS_SUCCESS;
    using namespace op_attn_scores;
    device_buffer *s_buf = args->tensors[T_S], *q_buf = args->tensors[T_Q], *k_buf = args->tensors[T_K];
    operand_maps maps(ctx);
    // S is mapped only as an output, since every score is written and none is read.
    float *S = (float *)maps.out(s_buf);
    const float *Q = (const float *)maps.in(q_buf);
    const float *K = (const float *)maps.in(k_buf);
    if (!maps.ok()) return maps.failure();
    // The scale is computed once from D and used for every pair.
    const float scale = attn_scale_for(d.D);
    for (int32_t b = 0; b < d.B; b++)
        for (int32_t h = 0; h < d.H; h++) attn_scores_f32_rule(&d, S, Q, K, scale, b, h, 0, d.Tq, 0);
    return maps.unmap_all();
}

qx_status_t op_attn_scores_u8_generic(device_context *ctx, op_args *args) {
    const attn_dims d = dims_with_capacity(args);
    // The same emptiness test as the float scores; Tk must be positive, but D is not checked.
    if (d.B <= 0 || d.Tq <= 0 || d.Tk <= 0 || d.H <= 0) return QX_STATUS_SUCCESS;
    using namespace op_attn_scores_u8;
    device_buffer *s_buf = args->tensors[T_S], *q_buf = args->tensors[T_Q];
    device_buffer *c_buf = args->tensors[T_K_CODES], *p_buf = args->tensors[T_K_PAIRS];
    operand_maps maps(ctx);
    float *S = (float *)maps.out(s_buf);
    const float *Q = (const float *)maps.in(q_buf);
    const uint8_t *codes = (const uint8_t *)maps.in(c_buf);
    const float *pairs = (const float *)maps.in(p_buf);
    if (!maps.ok()) return maps.failure();
    const float scale = attn_scale_for(d.D);
    // The uint8 rule is called with no query range, once per (sequence, head) pair.
    for (int32_t b = 0; b < d.B; b++)
        for (int32_t h = 0; h < d.H; h++) attn_scores_u8_rule(&d, S, Q, codes, pairs, scale, b, h);
    return maps.unmap_all();
}

qx_status_t op_attn_values_generic(device_context *ctx, op_args *args) {
    const attn_dims d = dims_without_capacity(args);
    // The values operators test D instead of Tk, because D is the width of each output row.
    if (d.B <= 0 || d.H <= 0 || d.Tq <= 0 || d.D <= 0) return QX_STATUS_SUCCESS;
    using namespace op_attn_values;
    device_buffer *o_buf = args->tensors[T_O], *p_buf = args->tensors[T_P], *v_buf = args->tensors[T_V];
    operand_maps maps(ctx);
    float *O = (float *)maps.out(o_buf);
    const float *P = (const float *)maps.in(p_buf);
    const float *V = (const float *)maps.in(v_buf);
    if (!maps.ok()) return maps.failure();
    // The whole query range 0..Tq is passed per pair, as in the float scores.
    for (int32_t b = 0; b < d.B; b++)
        for (int32_t h = 0; h < d.H; h++) attn_values_f32_rule(&d, O, P, V, b, h, 0, d.Tq, 0);
    return maps.unmap_all();
}

qx_status_t op_attn_values_u8_generic(device_context *ctx, op_args *args) {
    const attn_dims d = dims_with_capacity(args);
    if (d.B <= 0 || d.Tq <= 0 || d.H <= 0 || d.D <= 0) return QX_STATUS_SUCCESS;
    using namespace op_attn_values_u8;
    device_buffer *o_buf = args->tensors[T_O], *p_buf = args->tensors[T_P];
    device_buffer *c_buf = args->tensors[T_V_CODES], *r_buf = args->tensors[T_V_PAIRS];
    operand_maps maps(ctx);
    float *O = (float *)maps.out(o_buf);
    const float *P = (const float *)maps.in(p_buf);
    const uint8_t *codes = (const uint8_t *)maps.in(c_buf);
    const float *pairs = (const float *)maps.in(r_buf);
    if (!maps.ok()) return maps.failure();
    // Unlike the float values, the uint8 rule runs one query at a time.
    for (int32_t b = 0; b < d.B; b++)
        for (int32_t h = 0; h < d.H; h++)
            for (int32_t q = 0; q < d.Tq; q++) attn_values_u8_rule(&d, O, P, codes, pairs, b, h, q, 0);
    return maps.unmap_all();
}
