// op_softmax: one SIMD group per row (grid x across the lanes, y the rows):
// SIMD maximum, exponentials, SIMD sum, then the division.
#include <metal_stdlib>
using namespace metal;

kernel void taabe155(constant int &length [[buffer(0)]],
                     device float *output [[buffer(1)]],
                     device const float *input [[buffer(2)]],
                     uint2 gid [[thread_position_in_grid]],
                     uint lane [[thread_index_in_simdgroup]],
                     uint width [[threads_per_simdgroup]]) {
    const int n = length;
    if (n <= 0) return;
    device const float *x = input + ulong(gid.y) * ulong(uint(n));
    device float *y = output + ulong(gid.y) * ulong(uint(n));
    float mx = -FLT_MAX;  // not -INFINITY: fast math, the library's default, assumes no infinities
    for (uint j = lane; j < uint(n); j += width) mx = max(mx, x[j]);
    mx = simd_max(mx);
    float s = 0.0f;
    for (uint j = lane; j < uint(n); j += width) {
        const float e = fast::exp(x[j] - mx);
        y[j] = e;
        s += e;
    }
    s = simd_sum(s);
    const float inv = 1.0f / s;
    for (uint j = lane; j < uint(n); j += width) y[j] = y[j] * inv;
}
