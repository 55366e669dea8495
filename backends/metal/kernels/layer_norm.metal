// op_layer_norm: one SIMD group per row: mean, then the mean square
// deviation, then (x - mean) / sqrt(var + eps) * weight + bias.
#include <metal_stdlib>
using namespace metal;

kernel void taabe54(constant int &m [[buffer(0)]],
                    constant int &n [[buffer(1)]],
                    constant float &eps [[buffer(2)]],
                    device float *output [[buffer(3)]],
                    device const float *input [[buffer(4)]],
                    device const float *weight [[buffer(5)]],
                    device const float *bias [[buffer(6)]],
                    uint gid [[thread_position_in_grid]],
                    uint lane [[thread_index_in_simdgroup]],
                    uint width [[threads_per_simdgroup]]) {
    const uint row = gid / width;
    if (row >= uint(m) || n <= 0) return;  // the whole SIMD group: its lanes share the row
    device const float *x = input + ulong(row) * ulong(uint(n));
    device float *y = output + ulong(row) * ulong(uint(n));
    float s = 0.0f;
    for (uint j = lane; j < uint(n); j += width) s += x[j];
    const float mean = simd_sum(s) / float(n);
    float q = 0.0f;
    for (uint j = lane; j < uint(n); j += width) {
        const float d = x[j] - mean;
        q += d * d;
    }
    const float var = simd_sum(q) / float(n);
    const float inv = 1.0f / fast::sqrt(var + eps);
    for (uint j = lane; j < uint(n); j += width) y[j] = (x[j] - mean) * inv * weight[j] + bias[j];
}
