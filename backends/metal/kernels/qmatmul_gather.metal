// op_qmatmul, n input rows of shape1 inputs: thread (j, row) writes input
// indices[j] of the row to xx[(j / 8) * n + row][j % 8]: group by group,
// each group with the rows' 8 values (an index outside the row gives 0).
#include <metal_stdlib>
using namespace metal;

kernel void taabe12(device const float *x [[buffer(0)]],
                    device const uint *indices [[buffer(1)]],
                    constant int &n [[buffer(2)]],
                    constant int &shape1 [[buffer(3)]],
                    device float *xx [[buffer(4)]],
                    uint2 gid [[thread_position_in_grid]]) {
    const uint j = gid.x, row = gid.y, K = uint(max(shape1, 0));
    if (j >= K || row >= uint(max(n, 0))) return;
    const uint i = indices[j];
    xx[((ulong(j / 8u) * uint(n)) + row) * 8u + j % 8u] = i < K ? x[ulong(row) * K + i] : 0.0f;
}
