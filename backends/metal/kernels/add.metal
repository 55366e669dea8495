// op_add: output[i] = lhs[i] + rhs[i].
#include <metal_stdlib>
using namespace metal;

kernel void taabe153(constant int &length [[buffer(0)]],
                     device float *output [[buffer(1)]],
                     device const float *lhs [[buffer(2)]],
                     device const float *rhs [[buffer(3)]],
                     uint i [[thread_position_in_grid]]) {
    if (i < uint(length)) output[i] = lhs[i] + rhs[i];
}
