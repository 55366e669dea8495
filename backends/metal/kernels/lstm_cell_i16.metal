// op_lstm_cell_i16: one unit per thread. The gate area (input) holds the
// update gate, the candidate and the output gate, n values each; it is read
// only. cell and output (h) are updated.
#include <metal_stdlib>
using namespace metal;

#include "fixed_point.h"

kernel void taabe249(constant int &length [[buffer(0)]],
                     device short *output [[buffer(1)]],
                     device short *cell [[buffer(2)]],
                     device const short *input [[buffer(3)]],
                     uint i [[thread_position_in_grid]]) {
    const uint n = uint(length);
    if (i >= n) return;
    const int z = qx_sigmoid_q15(input[i]);
    const int cand = qx_tanh_q15(input[n + i]);
    const int o = qx_sigmoid_q15(input[2 * n + i]);
    const int c = qx_sat16(long((int(cell[i]) * (32767 - z) + 16384) >> 15) + long((cand * z + 524288) >> 20));
    cell[i] = short(c);
    const int t = qx_tanh_q15(c);
    output[i] = short(qx_sat16((long(short(t)) * long(short(o)) + 524288) >> 20));
}
