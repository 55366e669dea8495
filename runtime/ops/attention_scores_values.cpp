// Operators 21 to 24, generic implementations: attention scores Q.K^T / sqrt(D)
// and probability-weighted value sums, with float or uint8 keys and values.
#include "kernels/attention/attention.h"
#include "runtime/ops/op_map.h"

using qx_ops::operand_maps;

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
    operand_maps maps(ctx);
    float *S = (float *)maps.out(s_buf);
    const float *Q = (const float *)maps.in(q_buf);
    const float *K = (const float *)maps.in(k_buf);
    if (!maps.ok()) return maps.failure();
    const float scale = attn_scale_for(d.D);
    for (int32_t b = 0; b < d.B; b++)
        for (int32_t h = 0; h < d.H; h++) attn_scores_f32_rule(&d, S, Q, K, scale, b, h, 0, d.Tq, 0);
    return maps.unmap_all();
}

qx_status_t op_attn_scores_u8_generic(device_context *ctx, op_args *args) {
    const attn_dims d = dims_with_capacity(args);
    if (d.B <= 0 || d.Tq <= 0 || d.Tk <= 0 || d.H <= 0) return QX_STATUS_SUCCESS;
    device_buffer *s_buf = args->tensors[0], *q_buf = args->tensors[1];
    device_buffer *c_buf = args->tensors[2], *p_buf = args->tensors[3];
    operand_maps maps(ctx);
    float *S = (float *)maps.out(s_buf);
    const float *Q = (const float *)maps.in(q_buf);
    const uint8_t *codes = (const uint8_t *)maps.in(c_buf);
    const float *pairs = (const float *)maps.in(p_buf);
    if (!maps.ok()) return maps.failure();
    const float scale = attn_scale_for(d.D);
    for (int32_t b = 0; b < d.B; b++)
        for (int32_t h = 0; h < d.H; h++) attn_scores_u8_rule(&d, S, Q, codes, pairs, scale, b, h);
    return maps.unmap_all();
}

qx_status_t op_attn_values_generic(device_context *ctx, op_args *args) {
    const attn_dims d = dims_without_capacity(args);
    if (d.B <= 0 || d.H <= 0 || d.Tq <= 0 || d.D <= 0) return QX_STATUS_SUCCESS;
    device_buffer *o_buf = args->tensors[0], *p_buf = args->tensors[1], *v_buf = args->tensors[2];
    operand_maps maps(ctx);
    float *O = (float *)maps.out(o_buf);
    const float *P = (const float *)maps.in(p_buf);
    const float *V = (const float *)maps.in(v_buf);
    if (!maps.ok()) return maps.failure();
    for (int32_t b = 0; b < d.B; b++)
        for (int32_t h = 0; h < d.H; h++) attn_values_f32_rule(&d, O, P, V, b, h, 0, d.Tq, 0);
    return maps.unmap_all();
}

qx_status_t op_attn_values_u8_generic(device_context *ctx, op_args *args) {
    const attn_dims d = dims_with_capacity(args);
    if (d.B <= 0 || d.Tq <= 0 || d.H <= 0 || d.D <= 0) return QX_STATUS_SUCCESS;
    device_buffer *o_buf = args->tensors[0], *p_buf = args->tensors[1];
    device_buffer *c_buf = args->tensors[2], *r_buf = args->tensors[3];
    operand_maps maps(ctx);
    float *O = (float *)maps.out(o_buf);
    const float *P = (const float *)maps.in(p_buf);
    const uint8_t *codes = (const uint8_t *)maps.in(c_buf);
    const float *pairs = (const float *)maps.in(r_buf);
    if (!maps.ok()) return maps.failure();
    for (int32_t b = 0; b < d.B; b++)
        for (int32_t h = 0; h < d.H; h++)
            for (int32_t q = 0; q < d.Tq; q++) attn_values_u8_rule(&d, O, P, codes, pairs, b, h, q, 0);
    return maps.unmap_all();
}

}  // extern "C"
