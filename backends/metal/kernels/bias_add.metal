// Bias add: y[i] += bias[i % dimension] for i < n. Present in the library,
// never loaded by an operator.
#include <metal_stdlib>
using namespace metal;

kernel void taabe166(device const float *bias [[buffer(0)]],
                     constant int &n [[buffer(1)]],
                     constant int &dimension [[buffer(2)]],
                     device float *y [[buffer(3)]],
                     uint i [[thread_position_in_grid]]) {
    if (i >= uint(max(n, 0)) || dimension <= 0) return;
    y[i] = y[i] + bias[i % uint(dimension)];
}
