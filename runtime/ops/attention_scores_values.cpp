// Operators 21 to 24, generic implementations: attention scores Q.K^T / sqrt(D)
// and probability-weighted value sums, with float or uint8 keys and values.
#include "runtime/cpu/attention/attention_kernels.h"
#include "runtime/ops.h"

namespace {

attn_dims dims_without_capacity(const op_args *args) {
    // B, Tq, Tk, H, Hkv, D
    attn_dims d = {args->params[0], args->params[1], args->params[2], args->params[2],
                   args->params[3], args->params[4], args->params[5]};
    return d;
}

attn_dims dims_with_capacity(const op_args *args) {
    // B, Tq, Tk, C, H, Hkv, D
    attn_dims d = {args->params[0], args->params[1], args->params[2], args->params[3],
                   args->params[4], args->params[5], args->params[6]};
    return d;
}

}  // namespace

extern "C" {

qx_status_t op_attn_scores_generic(device_context *ctx, op_args *args) {
    const attn_dims d = dims_without_capacity(args);
    if (d.B <= 0 || d.H <= 0 || d.Tq <= 0 || d.Tk <= 0) return QX_STATUS_SUCCESS;
    device_buffer *s_buf = args->tensors[0], *q_buf = args->tensors[1], *k_buf = args->tensors[2];
    float *S = (float *)ctx_map(ctx, s_buf, false);
    const float *Q = (const float *)ctx_map(ctx, q_buf, true);
    const float *K = (const float *)ctx_map(ctx, k_buf, true);
    const float scale = attn_scale_for(d.D);
    for (int32_t b = 0; b < d.B; b++)
        for (int32_t h = 0; h < d.H; h++) attn_scores_f32_rule(&d, S, Q, K, scale, b, h, 0, d.Tq, 0);
    ctx_unmap(ctx, k_buf, false);
    ctx_unmap(ctx, q_buf, false);
    ctx_unmap(ctx, s_buf, true);
    return QX_STATUS_SUCCESS;
}

qx_status_t op_attn_scores_u8_generic(device_context *ctx, op_args *args) {
    const attn_dims d = dims_with_capacity(args);
    if (d.B <= 0 || d.Tq <= 0 || d.Tk <= 0 || d.H <= 0) return QX_STATUS_SUCCESS;
    device_buffer *s_buf = args->tensors[0], *q_buf = args->tensors[1];
    device_buffer *c_buf = args->tensors[2], *p_buf = args->tensors[3];
    float *S = (float *)ctx_map(ctx, s_buf, false);
    const float *Q = (const float *)ctx_map(ctx, q_buf, true);
    const uint8_t *codes = (const uint8_t *)ctx_map(ctx, c_buf, true);
    const float *pairs = (const float *)ctx_map(ctx, p_buf, true);
    const float scale = attn_scale_for(d.D);
    for (int32_t b = 0; b < d.B; b++)
        for (int32_t h = 0; h < d.H; h++) attn_scores_u8_rule(&d, S, Q, codes, pairs, scale, b, h);
    ctx_unmap(ctx, p_buf, false);
    ctx_unmap(ctx, c_buf, false);
    ctx_unmap(ctx, q_buf, false);
    ctx_unmap(ctx, s_buf, true);
    return QX_STATUS_SUCCESS;
}

qx_status_t op_attn_values_generic(device_context *ctx, op_args *args) {
    const attn_dims d = dims_without_capacity(args);
    if (d.B <= 0 || d.H <= 0 || d.Tq <= 0 || d.D <= 0) return QX_STATUS_SUCCESS;
    device_buffer *o_buf = args->tensors[0], *p_buf = args->tensors[1], *v_buf = args->tensors[2];
    float *O = (float *)ctx_map(ctx, o_buf, false);
    const float *P = (const float *)ctx_map(ctx, p_buf, true);
    const float *V = (const float *)ctx_map(ctx, v_buf, true);
    for (int32_t b = 0; b < d.B; b++)
        for (int32_t h = 0; h < d.H; h++) attn_values_f32_rule(&d, O, P, V, b, h, 0, d.Tq, 0);
    ctx_unmap(ctx, v_buf, false);
    ctx_unmap(ctx, p_buf, false);
    ctx_unmap(ctx, o_buf, true);
    return QX_STATUS_SUCCESS;
}

qx_status_t op_attn_values_u8_generic(device_context *ctx, op_args *args) {
    const attn_dims d = dims_with_capacity(args);
    if (d.B <= 0 || d.Tq <= 0 || d.H <= 0 || d.D <= 0) return QX_STATUS_SUCCESS;
    device_buffer *o_buf = args->tensors[0], *p_buf = args->tensors[1];
    device_buffer *c_buf = args->tensors[2], *r_buf = args->tensors[3];
    float *O = (float *)ctx_map(ctx, o_buf, false);
    const float *P = (const float *)ctx_map(ctx, p_buf, true);
    const uint8_t *codes = (const uint8_t *)ctx_map(ctx, c_buf, true);
    const float *pairs = (const float *)ctx_map(ctx, r_buf, true);
    for (int32_t b = 0; b < d.B; b++)
        for (int32_t h = 0; h < d.H; h++)
            for (int32_t q = 0; q < d.Tq; q++) attn_values_u8_rule(&d, O, P, codes, pairs, b, h, q, 0);
    ctx_unmap(ctx, r_buf, false);
    ctx_unmap(ctx, c_buf, false);
    ctx_unmap(ctx, p_buf, false);
    ctx_unmap(ctx, o_buf, true);
    return QX_STATUS_SUCCESS;
}

}  // extern "C"
