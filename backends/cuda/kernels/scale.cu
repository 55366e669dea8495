// Device module: scaling by a factor.
#include "backends/cuda/kernels/elementwise_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe179(int n, float *out, float factor, float *in) {
    grid_gpu g;
    scale_body(g, n, out, factor, in);
}
