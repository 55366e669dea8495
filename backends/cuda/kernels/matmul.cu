// Device module: float matrix product with transposed weights.
#include "backends/cuda/kernels/elementwise_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe113(float *out, const float *x, const float *w, int rows, int n, int k) {
    grid_gpu g;
    matmul_body(g, out, x, w, rows, n, k);
}
