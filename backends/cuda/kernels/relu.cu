// Device module: rectifier.
#include "backends/cuda/kernels/elementwise_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe210(int n, float *out, float *in) {
    grid_gpu g;
    relu_body(g, n, out, in);
}
