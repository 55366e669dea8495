// op_qmatmul, one input row, 2-bit groups: thread (o, c) adds groups
// 4c .. 4c + 3 of output row o into y (see qmatmul_common.h).
#include <metal_stdlib>
using namespace metal;

#include "qmatmul_common.h"

kernel void taabe10(device const float *x [[buffer(0)]],
                   device const uint *metas [[buffer(1)]],
                   device const uchar *blocks [[buffer(2)]],
                   constant int &nbc [[buffer(3)]],
                   constant int &nbr [[buffer(4)]],
                   device atomic_float *y [[buffer(5)]],
                   uint2 gid [[thread_position_in_grid]]) {
    single_row_product(2, x, metas, blocks, nbc, nbr, y, gid);
}
