// Device module of the compatibility test kernel.
#include "backends/cuda/kernels/compatibility_body.h"
#include "backends/cuda/kernels/cuda_kernels.h"

__global__ void compatibility_test_kernel(void) {
    grid_gpu g;
    compatibility_test_body(g);
}
