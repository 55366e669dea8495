// op_attn_scores: scores[b][h][q][k] = (key row . query row) * scale_factor,
// one thread per score; query head h reads key head h / q_per_kv.
#include <metal_stdlib>
using namespace metal;

kernel void taabe58(constant int &batch_size [[buffer(0)]],
                    constant int &query_size [[buffer(1)]],
                    constant int &key_value_size [[buffer(2)]],
                    constant int &num_heads [[buffer(3)]],
                    constant int &num_kv_heads [[buffer(4)]],
                    constant int &q_per_kv [[buffer(5)]],
                    constant int &head_dim [[buffer(6)]],
                    constant float &scale_factor [[buffer(7)]],
                    device float *scores [[buffer(8)]],
                    device const float *query [[buffer(9)]],
                    device const float *key [[buffer(10)]],
                    uint2 gid [[thread_position_in_grid]]) {
    const ulong Tq = ulong(uint(query_size)), Tk = ulong(uint(key_value_size)), H = ulong(uint(num_heads));
    const ulong Hkv = ulong(uint(num_kv_heads)), D = ulong(uint(head_dim));
    const ulong i = gid.y;
    if (i >= ulong(uint(batch_size)) * H * Tq * Tk || q_per_kv <= 0) return;
    const ulong k = i % Tk, q = (i / Tk) % Tq, h = (i / (Tk * Tq)) % H, b = i / (Tk * Tq * H);
    const ulong g = h / ulong(uint(q_per_kv));
    device const float *qv = query + ((b * Tq + q) * H + h) * D;
    device const float *kv = key + ((b * Tk + k) * Hkv + g) * D;
    float acc = 0.0f;
    for (ulong e = 0; e < D; e++) acc += kv[e] * qv[e];
    scores[i] = acc * scale_factor;
}
