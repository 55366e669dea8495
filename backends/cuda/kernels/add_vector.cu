// Device module: row-vector addition.
#include "backends/cuda/kernels/elementwise_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe62(int rows, int cols, float *out, float *a, float *v) {
    grid_gpu g;
    add_vector_body(g, rows, cols, out, a, v);
}
