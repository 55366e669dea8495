// Device module: fixed-point softmax.
#include "backends/cuda/kernels/op_kernels.h"
#include "backends/cuda/kernels/softmax_i16_body.h"

__global__ void taabe69(int n, int *out, short *in) {
    grid_gpu g;
    softmax_i16_body(g, n, out, in);
}
