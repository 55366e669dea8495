// Device module: element-wise product.
#include "backends/cuda/kernels/elementwise_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe64(int n, float *out, float *a, float *b) {
    grid_gpu g;
    mul_body(g, n, out, a, b);
}
