// op_attn_values: output[b][q][h][e] = sum over keys k of
// scores[b][h][q][k] * value[b][k][h / q_per_kv][e], keys in order; one
// thread per output element (b, h, q, e).
#include <metal_stdlib>
using namespace metal;

kernel void taabe321(constant int &batch_size [[buffer(0)]],
                     constant int &query_size [[buffer(1)]],
                     constant int &key_value_size [[buffer(2)]],
                     constant int &num_heads [[buffer(3)]],
                     constant int &num_kv_heads [[buffer(4)]],
                     constant int &q_per_kv [[buffer(5)]],
                     constant int &head_dim [[buffer(6)]],
                     device const float *scores [[buffer(7)]],
                     device float *output [[buffer(8)]],
                     device const float *value [[buffer(9)]],
                     uint2 gid [[thread_position_in_grid]]) {
    const ulong Tq = ulong(uint(query_size)), H = ulong(uint(num_heads)), D = ulong(uint(head_dim));
    const ulong Hkv = ulong(uint(num_kv_heads));
    const int Tk = key_value_size;
    const ulong i = gid.y;
    if (i >= ulong(uint(batch_size)) * H * Tq * D || q_per_kv <= 0) return;
    const ulong e = i % D, q = (i / D) % Tq, h = (i / (D * Tq)) % H, b = i / (D * Tq * H);
    const ulong g = h / ulong(uint(q_per_kv));
    const ulong tk = ulong(uint(max(Tk, 0)));
    device const float *p = scores + ((b * H + h) * Tq + q) * tk;
    float o = 0.0f;
    for (int k = 0; k < Tk; k++) o = o + p[k] * value[((b * tk + ulong(k)) * Hkv + g) * D + e];
    output[((b * Tq + q) * H + h) * D + e] = o;
}
