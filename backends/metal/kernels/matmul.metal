// op_matmul: output[r][j] = sum over i of input[r][i] * weight[j][i];
// thread (0, r, j), terms added in index order.
#include <metal_stdlib>
using namespace metal;

kernel void taabe302(constant int &m [[buffer(0)]],
                     constant int &n [[buffer(1)]],
                     constant int &k [[buffer(2)]],
                     device float *output [[buffer(3)]],
                     device const float *input [[buffer(4)]],
                     device const float *weight [[buffer(5)]],
                     uint3 gid [[thread_position_in_grid]]) {
    const uint r = gid.y, j = gid.z;
    if (r >= uint(m) || j >= uint(n)) return;
    device const float *x = input + ulong(r) * ulong(uint(max(k, 0)));
    device const float *w = weight + ulong(j) * ulong(uint(max(k, 0)));
    float s = 0.0f;
    for (int i = 0; i < k; i++) s = s + x[i] * w[i];
    output[ulong(r) * ulong(uint(n)) + j] = s;
}
