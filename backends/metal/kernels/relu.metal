// op_relu: max(x, 0).
#include <metal_stdlib>
using namespace metal;

kernel void taabe17(constant int &length [[buffer(0)]],
                    device float *output [[buffer(1)]],
                    device const float *input [[buffer(2)]],
                    uint i [[thread_position_in_grid]]) {
    if (i >= uint(length)) return;
    const float x = input[i];
    output[i] = x > 0.0f ? x : 0.0f;
}
