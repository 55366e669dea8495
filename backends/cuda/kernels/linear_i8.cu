// Device module: int8 linear layer.
#include "backends/cuda/kernels/fixed_point_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe177(short *out, short *x, signed char *w, signed char *bias, int rows, int outputs, int n) {
    grid_gpu g;
    linear_i8_plain_body(g, out, x, w, bias, rows, outputs, n);
}
__global__ void taabe59(short *out, short2x2 *x, char4 *w, signed char *bias, int rows, int outputs, int n4) {
    grid_gpu g;
    linear_i8_packed_body(g, out, x, w, bias, rows, outputs, n4);
}
