// op_gelu: x * sigmoid(1.702 x), the exponential kept from overflowing.
#include <metal_stdlib>
using namespace metal;

kernel void taabe251(constant int &length [[buffer(0)]],
                     device float *output [[buffer(1)]],
                     device const float *input [[buffer(2)]],
                     uint i [[thread_position_in_grid]]) {
    if (i >= uint(length)) return;
    const float x = input[i];
    const float u = 1.702f * x;
    if (u >= 0.0f) {
        output[i] = x / (exp(-u) + 1.0f);
    } else {
        const float e = exp(u);
        output[i] = (e / (1.0f + e)) * x;
    }
}
