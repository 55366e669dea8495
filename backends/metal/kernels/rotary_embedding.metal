// op_rotary_embedding over [b][m][n heads][k]: thread (batch, t, i) rotates
// the pair (i, i + k/2) of every head at position + t by angle
// exp(i * rope_constant) * (position + t). An odd k leaves the last element.
#include <metal_stdlib>
using namespace metal;

kernel void taabe286(constant int &b [[buffer(0)]],
                     constant int &m [[buffer(1)]],
                     constant int &n [[buffer(2)]],
                     constant int &k [[buffer(3)]],
                     constant int &position [[buffer(4)]],
                     constant float &rope_constant [[buffer(5)]],
                     device float *output [[buffer(6)]],
                     device const float *input [[buffer(7)]],
                     uint3 gid [[thread_position_in_grid]]) {
    const int half_k = k / 2;
    if (gid.x >= uint(b) || gid.y >= uint(m) || gid.z >= uint(max(half_k, 0)) || n <= 0) return;
    const float t = float(long(position) + long(gid.y));
    const float theta = fast::exp(float(gid.z) * rope_constant) * t;
    const float s = fast::sin(theta), c = fast::cos(theta);
    const ulong row = ulong(uint(n)) * ulong(uint(k));
    const ulong base = (ulong(gid.x) * ulong(uint(m)) + gid.y) * row + gid.z;
    for (int h = 0; h < n; h++) {
        const ulong at = base + ulong(h) * ulong(uint(k));
        const float x1 = input[at], x2 = input[at + ulong(half_k)];
        output[at] = c * x1 - s * x2;
        output[at + ulong(half_k)] = x1 * s + x2 * c;
    }
}
