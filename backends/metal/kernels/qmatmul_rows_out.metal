// op_qmatmul, n input rows: y[row][o] = yy[row][o] for shape0 outputs.
#include <metal_stdlib>
using namespace metal;

kernel void taabe61(device const float *yy [[buffer(0)]],
                    constant int &n [[buffer(1)]],
                    constant int &shape0 [[buffer(2)]],
                    device float *y [[buffer(3)]],
                    uint2 gid [[thread_position_in_grid]]) {
    if (gid.x >= uint(max(shape0, 0)) || gid.y >= uint(max(n, 0))) return;
    const ulong i = ulong(gid.y) * uint(shape0) + gid.x;
    y[i] = yy[i];
}
