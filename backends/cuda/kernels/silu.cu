// Device module: SiLU.
#include "backends/cuda/kernels/elementwise_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe301(int n, float *out, float *in) {
    grid_gpu g;
    silu_body(g, n, out, in);
}
