// op_div_vector: out[r][c] = lhs[r][c] / rhs[c]; thread (r, c).
#include <metal_stdlib>
using namespace metal;

kernel void taabe19(constant int &m [[buffer(0)]],
                  constant int &n [[buffer(1)]],
                  device float *output [[buffer(2)]],
                  device const float *lhs [[buffer(3)]],
                  device const float *rhs [[buffer(4)]],
                  uint2 gid [[thread_position_in_grid]]) {
    if (gid.x >= uint(m) || gid.y >= uint(n)) return;
    const ulong i = ulong(gid.x) * ulong(uint(n)) + gid.y;
    output[i] = lhs[i] / rhs[gid.y];
}
