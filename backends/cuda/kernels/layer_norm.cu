// Device module: layer normalisation.
#include "backends/cuda/kernels/op_kernels.h"
#include "backends/cuda/kernels/row_reduce_body.h"

__global__ void taabe101(int n, float eps, float *out, float *in, float *gamma, float *beta) {
    grid_gpu g;
    layer_norm_body(g, n, eps, out, in, gamma, beta);
}
