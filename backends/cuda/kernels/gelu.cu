// Device module: sigmoid-approximated GELU.
#include "backends/cuda/kernels/elementwise_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe63(int n, float *out, float *in) {
    grid_gpu g;
    gelu_body(g, n, out, in);
}
