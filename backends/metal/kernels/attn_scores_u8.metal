// op_attn_scores_u8: as op_attn_scores with uint8 keys: key row k of
// sequence b is code * scale + min with the row's (scale, min) pair; the
// rows are max_key_value_size apart per sequence.
#include <metal_stdlib>
using namespace metal;

kernel void taabe285(constant int &batch_size [[buffer(0)]],
                     constant int &query_size [[buffer(1)]],
                     constant int &key_value_size [[buffer(2)]],
                     constant int &max_key_value_size [[buffer(3)]],
                     constant int &num_heads [[buffer(4)]],
                     constant int &num_kv_heads [[buffer(5)]],
                     constant int &q_per_kv [[buffer(6)]],
                     constant int &head_dim [[buffer(7)]],
                     constant float &scale_factor [[buffer(8)]],
                     device float *scores [[buffer(9)]],
                     device const float *query [[buffer(10)]],
                     device const uchar *key [[buffer(11)]],
                     device const float *key_metas [[buffer(12)]],
                     uint2 gid [[thread_position_in_grid]]) {
    const ulong Tq = ulong(uint(query_size)), Tk = ulong(uint(key_value_size)), H = ulong(uint(num_heads));
    const ulong C = ulong(uint(max_key_value_size)), Hkv = ulong(uint(num_kv_heads)), D = ulong(uint(head_dim));
    const ulong i = gid.y;
    if (i >= ulong(uint(batch_size)) * H * Tq * Tk || q_per_kv <= 0) return;
    const ulong k = i % Tk, q = (i / Tk) % Tq, h = (i / (Tk * Tq)) % H, b = i / (Tk * Tq * H);
    const ulong g = h / ulong(uint(q_per_kv));
    device const float *qv = query + ((b * Tq + q) * H + h) * D;
    device const uchar *c = key + ((b * C + k) * Hkv + g) * D;
    const float sc = key_metas[2 * (b * C + k)], mn = key_metas[2 * (b * C + k) + 1];
    float acc = 0.0f;
    for (ulong e = 0; e < D; e++) acc += (float(c[e]) * sc + mn) * qv[e];
    scores[i] = acc * scale_factor;
}
