// Device module: row-vector division.
#include "backends/cuda/kernels/elementwise_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe6(int rows, int cols, float *out, float *a, float *v) {
    grid_gpu g;
    div_vector_body(g, rows, cols, out, a, v);
}
