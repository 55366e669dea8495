// op_qmatmul, one input row: xx[j] = x[indices[j]], the input in group
// order (an index outside the row gives 0).
#include <metal_stdlib>
using namespace metal;

kernel void taabe197(device const float *x [[buffer(0)]],
                     device const uint *indices [[buffer(1)]],
                     constant int &n [[buffer(2)]],
                     device float *xx [[buffer(3)]],
                     uint j [[thread_position_in_grid]]) {
    if (j >= uint(n)) return;
    const uint i = indices[j];
    xx[j] = i < uint(n) ? x[i] : 0.0f;
}
