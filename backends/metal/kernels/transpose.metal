// op_transpose: per batch, output [m][n] of k-byte elements from input
// [n][m]; thread (batch, i, j) moves element (i, j).
#include <metal_stdlib>
using namespace metal;

kernel void taabe165(constant int &b [[buffer(0)]],
                     constant int &m [[buffer(1)]],
                     constant int &n [[buffer(2)]],
                     constant int &k [[buffer(3)]],
                     device uchar *output [[buffer(4)]],
                     device const uchar *input [[buffer(5)]],
                     uint3 gid [[thread_position_in_grid]]) {
    if (gid.x >= uint(b) || gid.y >= uint(m) || gid.z >= uint(n) || k <= 0) return;
    const ulong e = ulong(uint(k));
    const ulong plane = ulong(uint(m)) * ulong(uint(n)) * e;
    device uchar *dst = output + ulong(gid.x) * plane + (ulong(gid.y) * ulong(uint(n)) + gid.z) * e;
    device const uchar *src = input + ulong(gid.x) * plane + (ulong(gid.z) * ulong(uint(m)) + gid.y) * e;
    for (ulong t = 0; t < e; t++) dst[t] = src[t];
}
