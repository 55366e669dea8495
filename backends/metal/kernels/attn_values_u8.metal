// op_attn_values_u8: as op_attn_values with uint8 values (code * scale +
// min, one pair per stored row). Thread (x, y, z): element y * w + x of
// (b, h, q) = z, w being the grid's x extent.
#include <metal_stdlib>
using namespace metal;

kernel void taabe63(constant int &batch_size [[buffer(0)]],
                    constant int &query_size [[buffer(1)]],
                    constant int &key_value_size [[buffer(2)]],
                    constant int &max_key_value_size [[buffer(3)]],
                    constant int &num_heads [[buffer(4)]],
                    constant int &num_kv_heads [[buffer(5)]],
                    constant int &q_per_kv [[buffer(6)]],
                    constant int &head_dim [[buffer(7)]],
                    device const float *scores [[buffer(8)]],
                    device float *output [[buffer(9)]],
                    device const uchar *value [[buffer(10)]],
                    device const float *value_metas [[buffer(11)]],
                    uint3 gid [[thread_position_in_grid]],
                    uint3 grid [[threads_per_grid]]) {
    const ulong Tq = ulong(uint(query_size)), H = ulong(uint(num_heads)), D = ulong(uint(head_dim));
    const ulong C = ulong(uint(max_key_value_size)), Hkv = ulong(uint(num_kv_heads));
    const int Tk = key_value_size;
    const ulong e = ulong(gid.y) * grid.x + gid.x, z = gid.z;
    if (e >= D || z >= ulong(uint(batch_size)) * H * Tq || q_per_kv <= 0) return;
    const ulong q = z % Tq, h = (z / Tq) % H, b = z / (Tq * H);
    const ulong g = h / ulong(uint(q_per_kv));
    const ulong tk = ulong(uint(max(Tk, 0)));
    device const float *p = scores + ((b * H + h) * Tq + q) * tk;
    float o = 0.0f;
    for (int k = 0; k < Tk; k++) {
        const ulong row = b * C + ulong(k);
        const float sc = value_metas[2 * row], mn = value_metas[2 * row + 1];
        o = (float(value[(row * Hkv + g) * D + e]) * sc + mn) * p[k] + o;
    }
    output[((b * Tq + q) * H + h) * D + e] = o;
}
