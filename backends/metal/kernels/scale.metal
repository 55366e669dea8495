// op_scale: output[i] = input[i] * scalar.
#include <metal_stdlib>
using namespace metal;

kernel void taabe327(constant int &length [[buffer(0)]],
                     constant float &scalar [[buffer(1)]],
                     device float *output [[buffer(2)]],
                     device const float *input [[buffer(3)]],
                     uint i [[thread_position_in_grid]]) {
    if (i < uint(length)) output[i] = input[i] * scalar;
}
