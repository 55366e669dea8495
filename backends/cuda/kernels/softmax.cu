// Device module: softmax.
#include "backends/cuda/kernels/op_kernels.h"
#include "backends/cuda/kernels/row_reduce_body.h"

__global__ void taabe114(int n, float *out, float *in) {
    grid_gpu g;
    softmax_body(g, n, out, in);
}
