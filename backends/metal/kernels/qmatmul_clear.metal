// op_qmatmul: clears y[16i .. 16i + 15] (below n) before the products add
// into it.
#include <metal_stdlib>
using namespace metal;

kernel void taabe310(device float *y [[buffer(0)]],
                     constant int &n [[buffer(1)]],
                     uint i [[thread_position_in_grid]]) {
    const uint count = uint(max(n, 0));
    if (i >= (count + 15u) / 16u) return;
    const uint first = i * 16u, end = count - first < 16u ? count : first + 16u;
    for (uint j = first; j < end; j++) y[j] = 0.0f;
}
