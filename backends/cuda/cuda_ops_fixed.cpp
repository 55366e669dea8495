// Launchers of the fixed-point operators: int8 linear layers, recurrent cell
// and softmax.
#include <stdint.h>

#include "backends/cuda/cuda_launch.h"
#include "backends/cuda/cuda_ops.h"
#include "backends/cuda/kernels/op_kernels.h"
#include "runtime/op_params.h"

using namespace qx_cuda;

namespace {

typedef void (*linear_plain)(short *, short *, signed char *, signed char *, int, int, int);
typedef void (*linear_packed)(short *, short2x2 *, char4 *, signed char *, int, int, int);

// (rows, outputs, inputs, offset of out, offset of x). The packed kernel reads
// the inputs 8 bytes and the weights 4 bytes at a time: it needs the input
// length to be a multiple of 4 and, since the GPU faults on misaligned vector
// loads, input and weight rows that start on such units.
qx_status_t linear(linear_plain plain, linear_packed packed, bool use_packed, op_args *a) {
    using namespace op_layout::linear_i8;
    const int32_t *p = a->params;
    short *out = dev<short>(a, T_OUT, p[P_OUT_OFFSET]);
    short *x = dev<short>(a, T_X, p[P_X_OFFSET]);
    signed char *w = dev<signed char>(a, T_WEIGHTS), *bias = dev<signed char>(a, T_BIAS);
    const int32_t rows = p[P_ROWS], outputs = p[P_OUTPUTS], inputs = p[P_INPUTS];
    const dim3 grid = d3(ceil_div(outputs, 16), rows), block = d3(32, 16);
    const bool aligned = (uintptr_t(x) & 7u) == 0 && (uintptr_t(w) & 3u) == 0;
    if (use_packed && inputs % 4 == 0 && aligned)
        return launch(packed, grid, block, out, reinterpret_cast<short2x2 *>(x), reinterpret_cast<char4 *>(w), bias,
                      rows, outputs, inputs / 4);
    return launch(plain, grid, block, out, x, w, bias, rows, outputs, inputs);
}

}  // namespace

// The accumulating layer takes its packed kernel only from 1024 outputs on.
qx_status_t op_linear_i8_accumulate_cuda(void *, void *, op_args *a) {
    return linear(taabe196, taabe337, a->params[op_linear_i8_accumulate::P_OUTPUTS] >= 1024, a);
}

qx_status_t op_linear_i8_cuda(void *, void *, op_args *a) { return linear(taabe177, taabe59, true, a); }

// (n, offsets of h, c, gates). The gate area holds three segments of n int16:
// the second starts n elements (2n bytes) and the third 2n elements after it.
qx_status_t op_lstm_cell_i16_cuda(void *, void *, op_args *a) {
    using namespace op_lstm_cell_i16;
    const int32_t *p = a->params;
    short *g = dev<short>(a, T_GATES, p[P_GATES_OFFSET]);
    const size_t n = size_t(uint32_t(p[P_N]));
    return launch(taabe335, d3(ceil_div(p[P_N], 256)), d3(256), p[P_N], dev<short>(a, T_H, p[P_H_OFFSET]), g,
                  dev<short>(a, T_C, p[P_C_OFFSET]), g, g + n, g + 2 * n);
}

qx_status_t op_softmax_i16_cuda(void *, void *, op_args *a) {
    using namespace op_softmax_i16;
    const int32_t *p = a->params;
    return launch(taabe69, d3(p[P_ROWS]), d3(256), p[P_COLS], dev<int>(a, T_OUT, p[P_OUT_OFFSET]),
                  dev<short>(a, T_IN, p[P_IN_OFFSET]));
}
