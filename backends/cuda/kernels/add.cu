// Device module: element-wise addition.
#include "backends/cuda/kernels/elementwise_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe340(int n, float *out, float *a, float *b) {
    grid_gpu g;
    add_body(g, n, out, a, b);
}
